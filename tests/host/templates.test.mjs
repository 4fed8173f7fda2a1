// Template files through a real `tavlen --serve`: a whole set into the foreground channel, indexed
// at once, and the refusals that leave the channel as it was; one file into a channel folder by path.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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

  test('notes the index does not take are counted in notIndexed and stay on disk', async () => {
    // A trigger in the channel's own index refuses the notes it names, as a damaged or full index would.
    const index = path.join(root, '.context', 'index.sqlite');
    const sqlite = (sql) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', index, sql], { encoding: 'utf8' });
    for (const [name, refuses, files, notIndexed] of [
      ['some', "NEW.path LIKE 'Refused/%'", [
        { path: 'Refused/One.md', content: 'heronquill one' },
        { path: 'Refused/Two.md', content: 'heronquill two' },
        { path: 'Taken.md', content: 'heronquill taken' },
        { path: '.obsidian/app.json', content: '{}' },
      ], 2],
      ['all', '1', [
        { path: 'Shut/A.md', content: 'kitewhistle a' },
        { path: 'Shut/B.md', content: 'kitewhistle b' },
      ], 2],
    ]) {
      sqlite(`CREATE TRIGGER refuse_${name} BEFORE INSERT ON notes WHEN ${refuses} BEGIN SELECT RAISE(ABORT, 'refused'); END;`);
      try {
        assert.deepEqual(await ok('write_template_files', { files, expectedEpoch: epoch }),
          { written: files.length, notIndexed }, name);
      } finally {
        sqlite(`DROP TRIGGER refuse_${name};`);
      }
      for (const file of files) assert.equal(fs.readFileSync(path.join(root, file.path), 'utf8'), file.content);
    }
    const found = (await ok('search_notes', { query: 'heronquill' })).map((h) => h.path);
    assert.deepEqual(found, ['Taken.md']);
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
