// Import and export through a real `tavlen --serve` on a channel it opened: free names, what a
// folder import passes over, imported notes answered by search at once, copies that would go into
// themselves, and an export that copies a folder byte for byte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { answers, openForeground, serveForSuite, writeNote } from './support.mjs';

describe('import and export', () => {
  const live = serveForSuite();
  let root;
  let outside;

  const { ok, refused } = answers(live);

  before(async () => {
    root = path.join(live.server.home, 'Documents', 'Channel');
    outside = path.join(live.server.home, 'Outside');
    writeNote(root, 'Inbox/Plan.md', '# Plan\n');
    await openForeground(live, root);
  });

  const searchPaths = async (query) => (await ok('search_notes', { query })).map((hit) => hit.path).sort();

  test('a file whose name is taken arrives under the next free name', async () => {
    writeNote(outside, 'Plan.md', '# Imported plan\n');
    assert.deepEqual(await ok('import_paths', { dest: 'Inbox', sources: [path.join(outside, 'Plan.md')] }),
      { imported: ['Inbox/Plan 2.md'], files: 1, skipped: 0 });
    assert.equal(fs.readFileSync(path.join(root, 'Inbox/Plan 2.md'), 'utf8'), '# Imported plan\n');
    assert.equal(fs.readFileSync(path.join(root, 'Inbox/Plan.md'), 'utf8'), '# Plan\n');
  });

  test('a folder import passes over .git and links, and search finds its notes right after', async () => {
    const source = path.join(outside, 'Field notes');
    writeNote(source, 'heron.md', 'a grey heronwatch by the river\n');
    writeNote(source, 'Deep/kestrel.txt', 'a kestrel heronwatch at dusk\n');
    writeNote(source, '.git/HEAD', 'ref: refs/heads/main\n');
    fs.symlinkSync(path.join(root, 'Inbox/Plan.md'), path.join(source, 'linked.md'));
    assert.deepEqual(await ok('import_paths', { dest: '', sources: [source] }),
      { imported: ['Field notes'], files: 2, skipped: 2 });
    assert.deepEqual(await searchPaths('heronwatch'), ['Field notes/Deep/kestrel.md', 'Field notes/heron.md']);
  });

  test('missing sources and copies into themselves are skipped; the call still succeeds', async () => {
    const answer = await ok('import_paths', {
      dest: 'Inbox',
      sources: [path.join(outside, 'nothing here.md'), root, path.dirname(root)],
      vault: 'ignored',
    });
    assert.deepEqual(answer, { imported: [], files: 0, skipped: 3 });
    assert.equal(await refused('import_paths', { dest: '.git', sources: [] }),
      '\u2068.git\u2069 is inside a folder the app leaves alone, so it was not changed.');
  });

  test('a note the index cannot take is reported on standard error and still counts', async () => {
    const bad = path.join(outside, 'Broken.md');
    fs.writeFileSync(bad, Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x0a]));
    writeNote(outside, 'Fine.md', 'a fine fieldfare\n');
    assert.deepEqual(await ok('import_paths', { dest: 'Mixed', sources: [bad, path.join(outside, 'Fine.md')] }),
      { imported: ['Mixed/Broken.md', 'Mixed/Fine.md'], files: 2, skipped: 0 });
    assert.match(live.server.stderr, /\[import\] index failed for .*: stream did not contain valid UTF-8/);
    assert.deepEqual(await searchPaths('fieldfare'), ['Mixed/Fine.md']);
  });

  test('an export copies a folder byte for byte and never into itself', async () => {
    writeNote(root, 'Export me/a.md', '# A\n\u00e9\r\nmixed line ends\n');
    writeNote(root, 'Export me/Sub/b.md', 'b');
    fs.writeFileSync(path.join(root, 'Export me/Sub/raw.bin'), Buffer.from([0, 1, 2, 255]));
    writeNote(root, 'Export me/node_modules/x.js', 'x');
    writeNote(root, 'Export me/.hidden/secret.md', 's');
    fs.symlinkSync(path.join(root, 'Inbox'), path.join(root, 'Export me/linked'));
    const dest = path.join(outside, 'exports');
    assert.equal(await ok('export_path', { rel: 'Export me', dest }), null);
    execFileSync('diff', ['-r', '-x', '.*', '-x', 'node_modules', '-x', 'linked',
      path.join(root, 'Export me'), path.join(dest, 'Export me')]);
    assert.deepEqual(fs.readdirSync(path.join(dest, 'Export me')).sort(), ['Sub', 'a.md']);

    const inside = 'The copy can\'t go inside what it copies. Choose a place outside it.';
    assert.equal(await refused('export_path', { rel: 'Inbox/Plan.md', dest: path.join(root, 'Inbox/Plan.md') }), inside);
    assert.equal(await refused('export_path', { rel: 'Export me', dest: path.join(root, 'Export me/Sub') }), inside);
    assert.equal(await refused('export_path', { rel: '', dest: path.join(root, 'Backup') }), inside);
    assert.equal(await refused('export_path', { rel: 'Gone.md', dest: path.join(outside, 'g.md') }), 'source path does not exist');
    // One folder of the channel may be exported to another place in it.
    assert.equal(await ok('export_path', { rel: 'Export me/Sub', dest: path.join(root, 'Copies') }), null);
    assert.equal(fs.readFileSync(path.join(root, 'Copies/Sub/b.md'), 'utf8'), 'b');
  });
});
