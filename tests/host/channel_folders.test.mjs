// Renaming and moving channel folders, finding a folder moved outside the program and tidying
// `current` links, through a real `tavlen --serve` on real folders.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventLog, startServe, writeNote } from './support.mjs';

const APP = 'com.orvek.tavlen';

async function serveWith(settings) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-moves-'));
  const settingsFile = path.join(home, '.config', APP, 'config.json');
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  fs.writeFileSync(settingsFile, JSON.stringify(settings(home)));
  const server = await startServe({ home });
  return Object.assign(server, { settingsFile });
}

const settingsOf = (server) => JSON.parse(fs.readFileSync(server.settingsFile, 'utf8'));

function folder(...parts) {
  const made = path.join(...parts);
  fs.mkdirSync(made, { recursive: true });
  return made;
}

// A channel folder whose identity record names `vaultId`.
function channel(vaultId, ...parts) {
  const made = folder(...parts);
  folder(made, '.context');
  fs.writeFileSync(path.join(made, '.context', 'config.json'), JSON.stringify({ serverVaultId: vaultId }));
  return made;
}

function sqlite(folderPath, sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(folderPath, '.context', 'index.sqlite'), sql],
    { encoding: 'utf8' }).split('\n').filter((line) => line !== '');
}

const row = (p) => ({ path: p, name: path.basename(p), openedAt: 1 });

describe('channel folders', () => {
  let server;
  let log;
  let vaults;
  const call = async (name, args) => server.call(name, args);
  async function ok(name, args) {
    const answer = await call(name, args);
    assert.equal(answer.status, 200, `${name}: ${answer.text}`);
    return answer.json;
  }

  before(async () => {
    server = await serveWith((home) => ({
      vaults_root: path.join(home, 'Vaults'),
      recent_vaults: [row(path.join(home, 'Vaults', 'Old')), row(path.join(home, 'Vaults', 'Older'))],
      last_vault: path.join(home, 'Vaults', 'Old', 'Sub'),
    }));
    vaults = folder(server.home, 'Vaults');
    log = await eventLog(server);
  });
  after(async () => {
    log?.close();
    await server?.stop();
  });

  test('the refusals of a rename and a move, each in its place in the checks', async () => {
    const old = channel('v1', vaults, 'Old');
    folder(old, 'Inner');
    folder(vaults, 'Taken');
    folder(server.home, '.hidden', 'In');
    const full = folder(server.home, 'Full');
    for (const name of ['Old', ...Array.from({ length: 98 }, (_, i) => `Old ${i + 2}`)]) folder(full, name);
    const args = { path: old, vaultId: 'v1' };
    const renameCases = [
      [{ newPath: path.join(vaults, 'CON') }, { reason: "CON cannot be used as a folder's name." }],
      [{ newPath: path.join(vaults, 'Current') }, { reason: "Current cannot be used as a folder's name." }],
      [{ newPath: path.join(vaults, 'con.txt') }, { error: 'Windows keeps that name for itself.' }],
      [{ newPath: path.join(server.home, 'Elsewhere', 'New') }, { error: "a channel's folder is renamed in place" }],
      [{ newPath: path.join(vaults, 'Taken') }, { reason: 'There is already a folder named Taken beside it.' }],
      [{ newPath: path.join(vaults, 'New'), vaultId: 'other' }, { reason: 'This folder no longer belongs to the channel.' }],
      [{ newPath: old }, { reason: null }],
    ];
    for (const [given, outcome] of renameCases) {
      const answer = await call('rename_vault_folder', { ...args, ...given });
      if (outcome.error) {
        assert.equal(answer.status, 400, JSON.stringify(given));
        assert.equal(answer.text, outcome.error);
      } else {
        assert.deepEqual(answer.json, { renamed: false, path: old, reason: outcome.reason }, JSON.stringify(given));
      }
    }
    const moveCases = [
      ['Somewhere', "The folder you chose is not a plain path for a channel's folder."],
      [`${server.home}/x/../Full`, "The folder you chose is not a plain path for a channel's folder."],
      [path.join(server.home, 'Missing'), 'The folder you chose is not there.'],
      [path.join(old, 'Inner'), "A channel's folder can't go inside itself."],
      [path.join(server.home, '.hidden', 'In'), "A channel's folder can't go inside a hidden folder, one whose name starts with a dot."],
    ];
    for (const [newParent, reason] of moveCases) {
      assert.deepEqual(await ok('move_vault_folder_check', { ...args, newParent }), { unchanged: false, reason }, newParent);
      assert.deepEqual(await ok('move_vault_folder', { ...args, newParent }), { moved: false, path: old, reason, note: null }, newParent);
    }
    assert.deepEqual(await ok('move_vault_folder_check', { ...args, newParent: vaults }), { unchanged: true, reason: null });
    assert.deepEqual(await ok('move_vault_folder', { ...args, newParent: vaults }), { moved: false, path: old, reason: null, note: null });
    // Every numbered name taken: the dry run lets it go, the move cannot, and the folder stays.
    assert.deepEqual(await ok('move_vault_folder_check', { ...args, newParent: full }), { unchanged: false, reason: null });
    assert.deepEqual(await ok('move_vault_folder', { ...args, newParent: full }), {
      moved: false, path: old, reason: 'There are too many folders with this name there. Choose another folder.', note: null,
    });
    assert.ok(fs.existsSync(path.join(old, '.context', 'config.json')));
    assert.deepEqual(fs.readdirSync(path.join(full, 'Old')), []);
    assert.deepEqual(settingsOf(server).recent_vaults.map((r) => r.path), [old, path.join(vaults, 'Older')]);
  });

  test('a rename and a move bring the recent rows and the last channel along', async () => {
    const old = channel('v1', vaults, 'Old');
    const renamed = path.join(vaults, 'New');
    assert.deepEqual(await ok('rename_vault_folder', { path: old, newPath: renamed, vaultId: 'v1' }),
      { renamed: true, path: renamed, reason: null });
    assert.ok(!fs.existsSync(old));
    assert.ok(fs.existsSync(path.join(renamed, '.context', 'config.json')));
    let settings = settingsOf(server);
    assert.deepEqual(settings.recent_vaults.map((r) => [r.path, r.name]),
      [[renamed, 'New'], [path.join(vaults, 'Older'), 'Older']]);
    assert.equal(settings.last_vault, path.join(renamed, 'Sub'));

    // Into a folder that already holds a "New": the folder takes the next free number.
    const dest = folder(server.home, 'Dest');
    folder(dest, 'New');
    const moved = path.join(dest, 'New 2');
    assert.deepEqual(await ok('move_vault_folder', { path: renamed, newParent: dest, vaultId: 'v1', others: null }), {
      moved: true, path: moved, reason: null, note: 'There was already a folder called New there, so this one is called New 2.',
    });
    assert.ok(fs.existsSync(path.join(moved, '.context', 'config.json')));
    settings = settingsOf(server);
    assert.deepEqual(settings.recent_vaults.map((r) => [r.path, r.name]),
      [[moved, 'New 2'], [path.join(vaults, 'Older'), 'Older']]);
    assert.equal(settings.last_vault, path.join(moved, 'Sub'));
    // A folder holding a known channel's folder is not moved.
    const holder = channel('v2', server.home, 'Holder');
    channel('v3', holder, 'Sub');
    assert.deepEqual(await ok('move_vault_folder', { path: holder, newParent: dest, vaultId: 'v2', others: [path.join(holder, 'Sub')] }),
      { moved: false, path: holder, reason: "Another channel's folder is inside it.", note: null });
  });

  test('a move to another disk passes the dry run and is refused by the move', { skip: !fs.existsSync('/dev/shm') && 'no /dev/shm here' }, async (t) => {
    if (fs.statSync('/dev/shm').dev === fs.statSync(server.home).dev) return t.skip('/dev/shm is on the same disk as the temporary folder');
    const other = fs.mkdtempSync('/dev/shm/tavlen-moves-');
    try {
      const far = channel('v4', vaults, 'Far');
      const args = { path: far, newParent: other, vaultId: 'v4' };
      assert.deepEqual(await ok('move_vault_folder_check', args), { unchanged: false, reason: null });
      assert.deepEqual(await ok('move_vault_folder', args), {
        moved: false, path: far,
        reason: "That folder is on another disk. A channel's folder can only be moved to a folder on the same disk.", note: null,
      });
      assert.ok(fs.existsSync(path.join(far, '.context', 'config.json')));
      assert.deepEqual(fs.readdirSync(other), []);
    } finally {
      fs.rmSync(other, { recursive: true, force: true });
    }
  });

  test('renaming the open channel closes it; the new path opens on the index as it was', async () => {
    const live = channel('v5', vaults, 'Live');
    writeNote(live, 'a.md', '# Alpha\nwrenfinch one');
    writeNote(live, 'dir/b.md', 'wrenfinch two');
    await ok('note_session', { note: { server: 'https://s.example/', signedIn: true, held: [], folders: {} }, seq: 1 });
    const opened = await ok('open_vault', { path: live });
    await log.waitFor((e) => e.name === 'index-ready' && e.data.path === live && e.data.epoch === opened.epoch);
    const hits = (await ok('search_notes', { query: 'wrenfinch' })).map((h) => h.path).sort();
    assert.deepEqual(hits, ['a.md', 'dir/b.md']);

    const lively = path.join(vaults, 'Lively');
    assert.deepEqual(await ok('rename_vault_folder', { path: live, newPath: lively, vaultId: 'v5' }),
      { renamed: true, path: lively, reason: null });
    const stale = await call('list_property_keys', { expectedEpoch: opened.epoch });
    assert.equal(stale.status, 400, stale.text);
    // A mark in the kept index that a re-index of the note would overwrite.
    sqlite(lively, "UPDATE notes SET title = 'kept mark' WHERE path = 'a.md'");
    const reopened = await ok('open_vault', { path: lively });
    assert.ok(reopened.epoch > opened.epoch);
    const ready = await log.waitFor((e) => e.name === 'index-ready' && e.data.path === lively && e.data.epoch === reopened.epoch);
    assert.equal(ready.ok, true);
    assert.deepEqual((await ok('search_notes', { query: 'wrenfinch' })).map((h) => h.path).sort(), hits);
    assert.deepEqual(sqlite(lively, "SELECT title FROM notes WHERE path = 'a.md'"), ['kept mark']);
    assert.ok(settingsOf(server).recent_vaults.some((r) => r.path === lively && r.name === 'Lively'));
  });

  test('a folder moved by another program is found by its record, one level deep, only when it is the one', async () => {
    const notes = folder(server.home, 'Notes');
    const alpha = channel('v6', notes, 'Alpha');
    const beta = path.join(notes, 'Beta');
    fs.renameSync(alpha, beta);
    const find = (args) => ok('find_moved_vault_folder', { oldPath: alpha, vaultId: 'v6', ...args });
    assert.equal(await find({}), beta);
    assert.equal(await find({ vaultId: 'V6' }), null);
    assert.equal(await find({ others: [beta] }), null);
    assert.equal(await find({ accountUserId: 'someone' }), beta);
    fs.writeFileSync(path.join(beta, '.context', 'config.json'), JSON.stringify({ serverVaultId: 'v6', accountUserId: 'else' }));
    assert.equal(await find({ accountUserId: 'someone' }), null);
    assert.equal(await find({ accountUserId: 'else' }), beta);
    // A copy beside it makes the answer unsure; a copy one level deeper or hidden is not looked at.
    channel('v6', notes, 'Deeper', 'Gamma');
    channel('v6', notes, '.copy');
    fs.symlinkSync(beta, path.join(notes, 'Link'));
    assert.equal(await find({}), beta);
    channel('v6', notes, 'Copy');
    assert.equal(await find({}), null);
    // The vaults root is searched as well, and the parents of the bound folders.
    const far = folder(server.home, 'Far');
    fs.renameSync(path.join(notes, 'Copy'), path.join(vaults, 'Copy'));
    fs.renameSync(beta, path.join(far, 'Beta'));
    assert.equal(await find({}), path.join(vaults, 'Copy'));
    fs.rmSync(path.join(vaults, 'Copy'), { recursive: true });
    assert.equal(await find({}), null);
    assert.equal(await find({ bound: [path.join(far, 'Other')] }), path.join(far, 'Beta'));
    assert.match((await call('find_moved_vault_folder', { vaultId: 'v6' })).text, /missing required key oldPath/);
  });
});

test('remove_current_links removes the links a root or a known channel allows, and nothing else', async () => {
  const server = await serveWith((home) => ({
    vaults_root: path.join(home, 'Vaults'),
    previous_vaults_roots: [path.join(home, 'Earlier')],
    workspace_folders: [{ server: 's', org_id: 'o', account_user_id: 'u', path: path.join(home, 'Work'), org_name: 'Acme' }],
  }));
  try {
    const vaults = folder(server.home, 'Vaults');
    const earlier = folder(server.home, 'Earlier');
    const known = channel('k', server.home, 'Work', 'Team', 'Known');
    const plain = folder(server.home, 'Plain');
    fs.symlinkSync(path.join(server.home, 'nowhere'), path.join(vaults, 'current'));
    fs.symlinkSync(known, path.join(earlier, 'current'));
    fs.symlinkSync(known, path.join(server.home, 'Work', 'Team', 'current'));
    fs.symlinkSync(plain, path.join(server.home, 'Work', 'current'));
    folder(vaults, 'Sub');
    fs.symlinkSync(path.join(server.home, 'nowhere'), path.join(vaults, 'Sub', 'current'));
    folder(earlier, 'Real', 'current');
    writeNote(earlier, 'Real/current/keep.md', 'kept');

    const answer = await server.call('remove_current_links', { known: [known] });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json, 3);
    const present = (p) => { try { fs.lstatSync(p); return true; } catch { return false; } };
    assert.deepEqual([
      path.join(vaults, 'current'), path.join(earlier, 'current'), path.join(server.home, 'Work', 'Team', 'current'),
      path.join(server.home, 'Work', 'current'), path.join(vaults, 'Sub', 'current'), path.join(earlier, 'Real', 'current', 'keep.md'),
    ].map(present), [false, false, false, true, true, true]);
    assert.ok(fs.existsSync(path.join(known, '.context', 'config.json')));
    assert.equal((await server.call('remove_current_links', { known: [] })).json, 0);
    assert.equal((await server.call('remove_current_links', {})).status, 400);
  } finally {
    await server.stop();
  }
});
