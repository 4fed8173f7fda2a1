// Template files through a real `tavlen --serve`: a whole set into the foreground channel, indexed
// at once, and the refusals that leave the channel as it was; one file into a channel folder by path.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { answers, openForeground, serveForSuite, writeNote } from './support.mjs';

// Every file and folder below `folder`, as sorted relative paths.
function snapshot(folder) {
  return fs.readdirSync(folder, { recursive: true }).map(String).sort();
}

describe('template files', () => {
  const live = serveForSuite();
  let root;
  let epoch;

  const { ok, refused } = answers(live);

  before(async () => {
    root = path.join(live.server.home, 'Documents', 'Templated');
    writeNote(root, 'Existing.md', 'mine');
    ({ epoch } = await openForeground(live, root));
  });

  test('a set is written and its notes are found by search at once', async () => {
    const files = [
      { path: 'Daily/2024-01-01.md', content: '# Day one\nwrenfinch' },
      { path: 'Projects/Plan.md', content: 'wrenfinch plan' },
      { path: 'Home.MD', content: 'home' },
      { path: '.obsidian/templates.json', content: '{"folder":"Templates"}' },
    ];
    assert.deepEqual(await ok('write_template_files', { files, expectedEpoch: epoch }), { written: 4, notIndexed: 0 });
    const hits = (await ok('search_notes', { query: 'wrenfinch' })).map((h) => h.path).sort();
    assert.deepEqual(hits, ['Daily/2024-01-01.md', 'Projects/Plan.md']);
    assert.equal(fs.readFileSync(path.join(root, '.obsidian/templates.json'), 'utf8'), '{"folder":"Templates"}');
  });

  test('refused sets write nothing', async () => {
    const before = snapshot(root);
    const many = Array.from({ length: 501 }, (_, i) => ({ path: `Many/n${i}.md`, content: 'x' }));
    for (const [files, message] of [
      [many, 'the template has 501 files; the most is 500'],
      [[{ path: 'New.md', content: 'n' }, { path: 'Existing.md', content: 'x' }],
        'Existing.md already exists; the template overwrites nothing'],
      [[{ path: 'a/./b.md', content: 'x' }], 'the template may not write a/./b.md: dot segment'],
    ]) {
      assert.equal(await refused('write_template_files', { files, expectedEpoch: epoch }), message);
      assert.deepEqual(snapshot(root), before);
    }
    assert.match(await refused('write_template_files', { files: [{ path: 'x.md', content: '' }], expectedEpoch: epoch + 1 }),
      /^vault-mismatch/);
    assert.deepEqual(snapshot(root), before);
    assert.equal(fs.readFileSync(path.join(root, 'Existing.md'), 'utf8'), 'mine');
  });

  test('one file goes into a channel folder named by its path, never over another', async () => {
    const file = { path: 'Inbox/Start.md', content: '# Start' };
    assert.equal(await ok('add_template_file', { folder: root, file }), true);
    assert.equal(await ok('template_file_exists', { folder: root, path: 'Inbox/Start.md' }), true);
    assert.equal(await ok('add_template_file', { folder: root, file: { ...file, content: 'other' } }), false);
    assert.equal(fs.readFileSync(path.join(root, 'Inbox/Start.md'), 'utf8'), '# Start');
    const plain = path.join(live.server.home, 'Plain');
    fs.mkdirSync(plain, { recursive: true });
    assert.equal(await refused('add_template_file', { folder: plain, file }), 'that folder is not a channel');
    assert.equal(await refused('template_file_exists', { folder: root, path: 'CON.md' }),
      'the template may not write CON.md: reserved name');
  });
});
