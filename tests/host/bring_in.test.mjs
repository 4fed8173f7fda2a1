// The bring-in commands end to end: checking a folder, the brought-in mark, subfolder listings,
// folder sizes and free space, over the serve door with a home folder of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

describe('bring-in over the serve door', () => {
  let server;
  let home;
  before(async () => {
    server = await startServe();
    home = fs.realpathSync(server.home);
  });
  after(async () => { await server.stop(); });

  test('bring_in_check answers the check in its JSON form', async () => {
    const folder = path.join(home, 'Outside');
    fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'a.md'), 'hello');
    fs.writeFileSync(path.join(folder, 'sub', 'clip.heic'), 'xyz');
    fs.mkdirSync(path.join(folder, '.git'));
    let answer = await server.call('bring_in_check', { path: folder, known: [], acceptVault: null, list: null });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.text, JSON.stringify({
      path: folder, refusal: null,
      census: { notes: 1, pictures: 0, bytes: 5, leftOut: [{ kind: '.heic', count: 1, files: [{ path: 'sub/clip.heic', bytes: 3 }] }], skippedFolders: ['.git'] },
      ceiling: null, syncTool: 'git',
    }));

    // A list decides what counts: heic as pictures.
    const list = { version: 1, entries: [{ by: 'extension', match: 'heic', kind: 'file', group: 'p', executable: false }], off: [] };
    answer = await server.call('bring_in_check', { path: folder, known: [], list });
    assert.equal(answer.json.census.pictures, 1);
    assert.equal(answer.json.census.notes, 0);

    const inner = path.join(folder, 'inner');
    fs.mkdirSync(path.join(inner, '.context'), { recursive: true });
    fs.writeFileSync(path.join(inner, '.context', 'config.json'), '{"serverVaultId":"v9"}');
    answer = await server.call('bring_in_check', { path: folder, known: [] });
    assert.deepEqual(answer.json, {
      path: folder, refusal: `Another channel's folder is inside it: ${inner}.`, census: null, ceiling: null,
      syncTool: null, inTheWay: [{ path: inner, live: true }],
    });

    // The home folder holds the settings folder: the program's own folders are judged first.
    answer = await server.call('bring_in_check', { path: home, known: [] });
    assert.match(answer.json.refusal, /^This folder holds the folder where Tavlen keeps its own settings/);
    assert.equal('inTheWay' in answer.json, false);
    answer = await server.call('bring_in_check', { path: path.join(home, '.config', 'com.orvek.tavlen'), known: [] });
    assert.match(answer.json.refusal, /^This is the folder where Tavlen keeps its own settings/);
  });

  test('bring_in_check refuses bad arguments before it checks', async () => {
    const cases = [
      [{ known: [] }, 'invalid args `path` for command `bring_in_check`: command bring_in_check missing required key path'],
      [{ path: home }, 'invalid args `known` for command `bring_in_check`: command bring_in_check missing required key known'],
      [{ path: home, known: [], list: '{"version":1,"entries":[]}' }, /^not a list of file types: /],
      [{ path: home, known: [], list: { version: 1, entries: [{ by: 'extension', match: 'a/b', kind: 'text', group: 'g', executable: false }] } }, /^not a file type: /],
    ];
    for (const [args, expected] of cases) {
      const answer = await server.call('bring_in_check', args);
      assert.equal(answer.status, 400, JSON.stringify(args));
      if (expected instanceof RegExp) assert.match(answer.text, expected); else assert.equal(answer.text, expected);
    }
  });

  test('the brought-in mark is set once and read back', async () => {
    const folder = path.join(home, 'Marked');
    fs.mkdirSync(path.join(folder, '.context'), { recursive: true });
    assert.equal((await server.call('brought_in_state', { path: folder })).json, 'free');
    assert.equal((await server.call('mark_brought_in', { path: folder, vaultId: 'c1' })).json, true);
    assert.equal(fs.readFileSync(path.join(folder, '.context', 'config.json'), 'utf8'), '{"broughtIn":"c1"}');
    assert.equal((await server.call('brought_in_state', { path: folder })).json, 'own');
    assert.equal((await server.call('mark_brought_in', { path: path.join(home, 'nowhere'), vaultId: 'c1' })).json, false);
    fs.writeFileSync(path.join(folder, '.context', 'config.json'), '{');
    const refused = await server.call('mark_brought_in', { path: folder, vaultId: 'c1' });
    assert.equal(refused.status, 400);
    assert.match(refused.text, /^Couldn't read the channel config .*config\.json: /);
  });

  test('list_subfolders, copy_size and free_space', async () => {
    const folder = path.join(home, 'Listed');
    fs.mkdirSync(path.join(folder, 'Beta'), { recursive: true });
    fs.mkdirSync(path.join(folder, 'alpha'));
    fs.mkdirSync(path.join(folder, '.obsidian'));
    fs.writeFileSync(path.join(folder, 'n.md'), '123');
    fs.writeFileSync(path.join(folder, '.obsidian', 'app.json'), '12');
    let answer = await server.call('list_subfolders', { path: folder });
    assert.deepEqual(answer.json, {
      path: folder, obsidian: true, looseNotes: 1,
      folders: [{ name: 'alpha', path: path.join(folder, 'alpha') }, { name: 'Beta', path: path.join(folder, 'Beta') }],
      more: false,
    });
    answer = await server.call('list_subfolders', { path: path.join(folder, 'n.md') });
    assert.equal(answer.status, 400);
    assert.equal(answer.text, "Couldn't read the folder: Not a directory (os error 20)");

    assert.equal((await server.call('copy_size', { path: folder })).text, '5');
    assert.equal((await server.call('copy_size', { path: path.join(home, 'nowhere') })).text, '0');
    const free = await server.call('free_space', { path: folder });
    assert.equal(free.status, 200);
    assert.match(free.text, /^\d+$/);
    assert.equal((await server.call('free_space', { path: path.join(home, 'nowhere', 'deeper') })).text, 'null');
  });
});
