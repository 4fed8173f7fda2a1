// The file-type list of an open channel through a real `tavlen --serve`: a list the page sends
// changes what the tree lists (one sent along with a listing changes that listing alone), a bad
// list is refused and changes nothing, and the executable-note commands read and set the file's
// execute bit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

const entry = (by, match, kind = 'text', group = 'custom') => ({ by, match, kind, executable: false, group });

describe('file types over the serve door', () => {
  let server;
  let channel;
  const ok = async (command, args) => {
    const answer = await server.call(command, { ...args, expectedEpoch: channel.epoch });
    assert.equal(answer.status, 200, `${command}: ${answer.text}`);
    return answer.json;
  };
  const refused = async (command, args) => {
    const answer = await server.call(command, args);
    assert.equal(answer.status, 400, `${command} was not refused`);
    return answer.text;
  };
  const listed = async () => (await ok('list_children', { path: '' })).map((n) => n.path);

  before(async () => {
    server = await startServe();
    const parent = path.join(server.home, 'Documents');
    fs.mkdirSync(parent, { recursive: true });
    const created = await server.call('create_vault', { parent, name: 'Typed' });
    assert.equal(created.status, 200, created.text);
    channel = created.json;
    fs.writeFileSync(path.join(channel.path, 'Makefile'), 'all:\n');
    fs.writeFileSync(path.join(channel.path, 'notes.md'), '# Notes\n');
    fs.writeFileSync(path.join(channel.path, 'sketch.PSD'), 'x');
  });
  after(async () => { await server?.stop(); });

  test('a list sent for the channel decides what the tree lists', async () => {
    assert.deepEqual(await listed(), ['notes.md']);
    const list = { version: 7, entries: [entry('name', 'Makefile'), entry('extension', 'MD', 'text', 'notes')],
                   off: [{ by: 'extension', match: 'psd' }] };
    assert.equal(await ok('set_file_types', { list, vault: channel.key }), 7);
    assert.deepEqual(await listed(), ['Makefile', 'notes.md']);

    const bad = { version: 8, entries: [entry('name', 'Makefile'), entry('name', 'a:b')] };
    assert.equal(await refused('set_file_types', { list: bad }), 'not a file type: "a:b"');
    assert.match(await refused('set_file_types', { list: { version: 8 } }),
      /^not a list of file types: missing field `entries` at line 1 column \d+$/);
    assert.match(await refused('set_file_types', { list: JSON.stringify(list) }), /^not a list of file types: invalid type: string/);
    assert.match(await refused('set_file_types', { list, expectedEpoch: channel.epoch + 1 }), /^vault-mismatch: /);
    assert.deepEqual(await listed(), ['Makefile', 'notes.md']);

    assert.equal(await ok('set_file_types', { list: [9, [entry('extension', 'psd', 'file', 'pictures')]] }), 9);
    assert.deepEqual(await listed(), ['sketch.PSD']);
  });

  test('a list sent along with a listing is what that listing goes by, and only it', async () => {
    const registered = await listed();
    const sentAlong = { version: 10, entries: [entry('name', 'Makefile'), entry('extension', 'md', 'text', 'notes')] };
    const along = async (fileTypes) => (await ok('list_children', { path: '', fileTypes })).map((n) => n.path);
    assert.deepEqual(await along(sentAlong), ['Makefile', 'notes.md']);
    assert.deepEqual(await listed(), registered, 'the list is not taken for the channel');
    assert.deepEqual(await along({ version: 11, entries: [entry('name', 'a:b')] }), registered,
      'a list the host would refuse leaves the listing to the channel\'s own');
  });

  test("executable notes: the mark is the file's execute bit", async () => {
    const mode = () => fs.statSync(path.join(channel.path, 'Makefile')).mode & 0o111;
    assert.deepEqual(await ok('note_executable_states', { rels: ['notes.md', 'Makefile', 'gone.sh'] }),
      { 'notes.md': false, Makefile: false });
    assert.equal(await ok('set_note_executable', { relPath: 'Makefile', executable: true }), true);
    assert.notEqual(mode(), 0);
    assert.deepEqual(await ok('note_executable_states', { rels: ['Makefile'] }), { Makefile: true });
    assert.equal(await ok('set_note_executable', { relPath: 'Makefile', executable: false }), true);
    assert.equal(mode(), 0);
    assert.equal(await ok('set_note_executable', { relPath: 'gone.sh', executable: true }), false);
    assert.equal(await refused('note_executable_states', {}),
      'invalid args `rels` for command `note_executable_states`: command note_executable_states missing required key rels');
    assert.match(await refused('set_note_executable', { relPath: 'notes.md', executable: true, expectedEpoch: channel.epoch + 1 }),
      /^vault-mismatch: /);
  });
});
