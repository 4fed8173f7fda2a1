// The channels folder, the recent list, the folder checks and sending channels to the Trash,
// through a real `tavlen --serve` whose HOME and XDG folders lie in a temporary folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventLog, startServe, testProgram } from './support.mjs';

const APP = 'com.orvek.tavlen';

// A server whose settings file holds `settings(home)` before the start (none: no file).
async function serveWith(settings, options = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-roots-'));
  const settingsFile = path.join(home, '.config', APP, 'config.json');
  if (settings) {
    fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
    fs.writeFileSync(settingsFile, JSON.stringify(settings(home)));
  }
  const server = await startServe({ ...options, home });
  return Object.assign(server, { settingsFile, trash: path.join(home, '.local', 'share', 'Trash') });
}

async function ok(server, name, args) {
  const answer = await server.call(name, args);
  assert.equal(answer.status, 200, `${name}: ${answer.text}`);
  return answer.json;
}

function folder(...parts) {
  const made = path.join(...parts);
  fs.mkdirSync(made, { recursive: true });
  return made;
}

// A folder the channel walk counts as a channel: its `.context` holds an index file.
function channel(...parts) {
  const made = folder(...parts);
  fs.mkdirSync(path.join(made, '.context'), { recursive: true });
  fs.writeFileSync(path.join(made, '.context', 'index.sqlite'), 'SQLite format 3\0');
  return made;
}

const settingsOf = (server) => JSON.parse(fs.readFileSync(server.settingsFile, 'utf8'));

describe('the channels folder', () => {
  let server;
  before(async () => { server = await serveWith(null, { binary: testProgram('dialog_serve_door'), args: [] }); });
  after(async () => { await server?.stop(); });

  test('peek names the default without making it; get settles and makes it; set refuses what is no plain path', async () => {
    const fallback = path.join(server.home, 'tavlen Vaults');
    assert.equal(await ok(server, 'peek_vaults_root'), fallback);
    assert.equal(fs.existsSync(fallback), false);
    assert.equal(await ok(server, 'get_vaults_root'), fallback);
    assert.ok(fs.statSync(fallback).isDirectory());
    assert.equal(settingsOf(server).vaults_root, fallback);
    assert.equal(await ok(server, 'get_vaults_root'), fallback);

    const plain = 'The folder you chose is not a plain path for the workspaces folder.';
    const file = path.join(server.home, 'a file');
    fs.writeFileSync(file, 'x');
    for (const [given, text] of [
      ['Vaults', plain],
      [`${server.home}/x/../Vaults`, plain],
      [`${server.home}/./Vaults`, plain],
      [file, `Couldn't create the workspaces folder ${file}: `],
      [path.join(file, 'below'), `Couldn't create the workspaces folder ${path.join(file, 'below')}: `],
    ]) {
      const answer = await server.call('set_vaults_root', { path: given });
      assert.equal(answer.status, 400, given);
      assert.ok(answer.text.startsWith(text), `${given}: ${answer.text}`);
    }
    assert.equal(fs.existsSync(path.join(server.home, 'Vaults')), false);
    assert.equal(settingsOf(server).vaults_root, fallback);

    const chosen = path.join(server.home, 'New', 'Root');
    assert.equal(await ok(server, 'set_vaults_root', { path: chosen }), null);
    assert.ok(fs.statSync(chosen).isDirectory());
    assert.equal(await ok(server, 'peek_vaults_root'), chosen);
    assert.equal(await ok(server, 'get_vaults_root'), chosen);
    const settings = settingsOf(server);
    assert.equal(settings.vaults_root_chosen, true);
    assert.deepEqual(settings.previous_vaults_roots, [fallback]);
    // Back to the first: it leaves the earlier roots and the other one joins them.
    await ok(server, 'set_vaults_root', { path: fallback });
    assert.deepEqual(settingsOf(server).previous_vaults_roots, [chosen]);
  });

  test('pick_vaults_root makes and stores the chosen folder; the shipped program answers cancelled', async () => {
    const picked = path.join(os.tmpdir(), `tavlen-picked-${process.pid}`, 'Root');
    const door = await serveWith(null, { binary: testProgram('dialog_serve_door'), args: [], env: { TAVLEN_TEST_FOLDER_PICK: picked } });
    const shipped = await serveWith(null, { env: { TAVLEN_TEST_FOLDER_PICK: picked } });
    try {
      assert.equal(await ok(door, 'pick_vaults_root'), picked);
      assert.ok(fs.statSync(picked).isDirectory());
      assert.equal(settingsOf(door).vaults_root, picked);
      assert.equal(await ok(shipped, 'pick_vaults_root'), null);
      assert.notEqual(fs.existsSync(shipped.settingsFile) ? settingsOf(shipped).vaults_root : null, picked);
      assert.equal(await ok(server, 'pick_vaults_root'), null);  // no answer set: cancelled
    } finally {
      await Promise.all([door.stop(), shipped.stop()]);
      fs.rmSync(path.dirname(picked), { recursive: true, force: true });
    }
  });
});

test('list_vaults_root_dirs lists the real folders directly in every root, each once', async () => {
  const server = await serveWith((home) => ({
    vaults_root: path.join(home, 'Root'),
    previous_vaults_roots: [path.join(home, 'Gone'), `${path.join(home, 'Root')}/`],
    workspace_folders: [{ server: 's', org_id: 'o', account_user_id: 'u', path: path.join(home, 'Work'), org_name: 'Acme' }],
  }));
  try {
    const root = folder(server.home, 'Root');
    folder(root, 'Alpha');
    folder(root, '.trash');
    fs.writeFileSync(path.join(root, 'notes.txt'), 'x');
    fs.symlinkSync(path.join(root, 'Alpha'), path.join(root, 'Link'));
    folder(server.home, 'Work', 'Team');
    assert.deepEqual(await ok(server, 'list_vaults_root_dirs'),
      [path.join(root, 'Alpha'), path.join(server.home, 'Work', 'Team')]);
  } finally {
    await server.stop();
  }
});

test('recent rows: gone folders are forgotten, rows on a missing disk are kept but not answered', async () => {
  const server = await serveWith(null);
  try {
    const [kept, deleted, nowFile, offDisk] = ['Kept', 'Deleted', 'NowFile', 'Disk/OffDisk'].map((n) => folder(server.home, 'Notes', n));
    for (const p of [offDisk, nowFile, deleted, kept]) await ok(server, 'open_vault', { path: p });
    fs.rmSync(deleted, { recursive: true });
    fs.rmSync(nowFile, { recursive: true });
    fs.writeFileSync(nowFile, 'x');
    fs.rmSync(path.dirname(offDisk), { recursive: true });
    const rows = await ok(server, 'get_recent_vaults');
    assert.deepEqual(rows.map((r) => r.path), [kept]);
    assert.deepEqual(Object.keys(rows[0]), ['path', 'name', 'openedAt']);
    assert.equal(rows[0].name, 'Kept');
    assert.deepEqual(settingsOf(server).recent_vaults.map((r) => r.path), [kept, offDisk]);

    const last = await ok(server, 'get_last_vault');
    assert.equal(last.path, kept);
    assert.equal(last.epoch, await ok(server, 'get_vault_epoch'));
    assert.equal(last.timing, undefined);
    await ok(server, 'remove_recent_vault', { path: kept.toUpperCase() });  // another spelling: nothing goes
    assert.equal(settingsOf(server).recent_vaults.length, 2);
    await ok(server, 'remove_recent_vault', { path: kept });
    assert.deepEqual(settingsOf(server).recent_vaults.map((r) => r.path), [offDisk]);
    assert.equal(settingsOf(server).last_vault, null);
    assert.equal(await ok(server, 'get_last_vault'), null);
  } finally {
    await server.stop();
  }
});

test('vault_bin_refusal answers each refusal in its order, and null for a plain channel folder', async () => {
  const work = (home) => path.join(home, 'Work', 'Acme');
  const withWorkspace = await serveWith((home) => ({
    workspace_folders: [{ server: 's', org_id: 'o', account_user_id: 'u', path: work(home), org_name: 'Acme' }],
  }));
  const plain = await serveWith((home) => ({ vaults_root: path.join(home, 'Vaults') }));
  try {
    folder(work(withWorkspace.home));
    const home = plain.home;
    const vaults = folder(home, 'Vaults');
    const holder = folder(home, 'Holder');
    channel(holder, 'deep', 'Inner');
    const other = folder(home, 'Other');
    const notes = folder(home, 'Notes', 'Plain');
    fs.writeFileSync(path.join(notes, 'a.md'), '# a');
    const cases = [
      [withWorkspace, work(withWorkspace.home), [], 'This is the folder for the workspace Acme. Choose a folder inside it, or another folder.'],
      [withWorkspace, path.join(withWorkspace.home, 'Work'), [],
        'This folder holds the folder for the workspace Acme. Choose a folder inside it, or another folder.'],
      [plain, '/', [], 'It is the top of a disk.'],
      [plain, home, [], 'It is your home folder, or holds it.'],
      [plain, vaults, [], 'It is the folder your workspaces live in, or holds it.'],
      [plain, path.join(home, 'Missing'), [], 'This folder is too large to check for other channels inside it.'],
      [plain, holder, [], "Another channel's folder is inside it."],
      [plain, folder(other, 'Sub'), [other], "It is inside another channel's folder."],
      [plain, notes, [notes], null],
    ];
    for (const [server, given, others, text] of cases) {
      assert.equal(await ok(server, 'vault_bin_refusal', { path: given, others }), text, given);
    }
    const refused = await plain.call('vault_bin_refusal', { path: notes, others: null });
    assert.match(refused.text, /^invalid args `others` for command `vault_bin_refusal`/);
  } finally {
    await Promise.all([withWorkspace.stop(), plain.stop()]);
  }
});

describe('sending a channel to the Trash', () => {
  let server;
  let log;
  before(async () => {
    server = await serveWith(null);
    log = await eventLog(server);
  });
  after(async () => {
    log?.close();
    await server?.stop();
  });

  test('delete_vault closes the channel, moves its folder to the Trash and forgets it', async () => {
    const doomed = folder(server.home, 'Notes', 'Doomed');
    fs.writeFileSync(path.join(doomed, 'a.md'), '# a');
    const opened = await ok(server, 'open_vault', { path: doomed });
    assert.equal(await ok(server, 'delete_vault', { path: doomed, others: null }), null);
    assert.equal(fs.existsSync(doomed), false);
    assert.equal(fs.readFileSync(path.join(server.trash, 'files', 'Doomed', 'a.md'), 'utf8'), '# a');
    const info = fs.readFileSync(path.join(server.trash, 'info', 'Doomed.trashinfo'), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=.*Doomed\nDeletionDate=/);
    const gone = await log.waitFor((e) => e.name === 'vault-folder-gone');
    assert.deepEqual(gone, { vault: opened.key, path: doomed });
    assert.match((await server.call('read_note', { path: 'a.md' })).text, /no channel is open/);
    assert.deepEqual(settingsOf(server).recent_vaults, []);
    assert.equal(settingsOf(server).last_vault, null);
  });

  test('delete_vault refuses what is no channel folder and leaves it in place', async () => {
    const settingsFolder = path.dirname(server.settingsFile);
    const brought = folder(server.home, 'Brought');
    folder(brought, '.context');
    fs.writeFileSync(path.join(brought, '.context', 'config.json'), JSON.stringify({ broughtIn: 'v1' }));
    const cases = [
      [{ path: path.join(server.home, 'Missing') }, 'selected path is not a folder'],
      [{ path: brought }, 'This folder was not moved to the Bin. This is your own folder that you brought in.'],
      [{ path: settingsFolder, goAhead: true },
        "This is the folder where Tavlen keeps its own settings, so it can't be a channel's folder. Choose another folder."],
      [{ path: server.home }, 'This folder was not moved to the Bin. It is your home folder, or holds it.'],
    ];
    for (const [args, text] of cases) {
      const answer = await server.call('delete_vault', args);
      assert.equal(answer.status, 400, JSON.stringify(args));
      assert.equal(answer.text, text);
    }
    assert.ok(fs.existsSync(server.settingsFile));
    assert.ok(fs.existsSync(brought));
    // The person's go-ahead passes the record's refusal, and nothing else.
    assert.equal(await ok(server, 'delete_vault', { path: brought, goAhead: true }), null);
    assert.equal(fs.existsSync(brought), false);
  });

  test('bin_vault_context moves only the .context of the named channel', async () => {
    const detached = folder(server.home, 'Detached');
    folder(detached, '.context');
    fs.writeFileSync(path.join(detached, 'keep.md'), 'kept');
    const record = (id) => JSON.stringify({ serverVaultId: id, detachedFrom: { vaultId: 'v1' } });
    fs.writeFileSync(path.join(detached, '.context', 'config.json'), record('other'));
    assert.equal(await ok(server, 'bin_vault_context', { path: detached, vaultId: 'v1' }), false);
    fs.writeFileSync(path.join(detached, '.context', 'config.json'), record(''));
    const linked = folder(server.home, 'Linked');
    fs.symlinkSync(path.join(detached, '.context'), path.join(linked, '.context'));
    assert.equal(await ok(server, 'bin_vault_context', { path: linked, vaultId: 'v1' }), false);
    assert.equal(await ok(server, 'bin_vault_context', { path: detached, vaultId: 'v1' }), true);
    assert.equal(fs.existsSync(path.join(detached, '.context')), false);
    assert.equal(fs.readFileSync(path.join(detached, 'keep.md'), 'utf8'), 'kept');
    assert.ok(fs.readdirSync(path.join(server.trash, 'files')).some((n) => n.startsWith('.context')));
  });

  test('discard_new_vault_folder takes back only a folder that holds nothing of the person', async () => {
    const empty = folder(server.home, 'Fresh');
    folder(empty, '.context');
    fs.writeFileSync(path.join(empty, '.DS_Store'), '');
    const used = folder(server.home, 'Used');
    folder(used, '.context');
    fs.writeFileSync(path.join(used, 'a.md'), '# a');
    await ok(server, 'open_vault', { path: empty });
    assert.equal(await ok(server, 'discard_new_vault_folder', { path: used }), false);
    assert.equal(await ok(server, 'discard_new_vault_folder', { path: path.join(server.home, 'Missing') }), false);
    assert.equal(await ok(server, 'discard_new_vault_folder', { path: empty }), true);
    assert.equal(fs.existsSync(empty), false);
    assert.ok(fs.existsSync(path.join(used, 'a.md')));
    assert.deepEqual(settingsOf(server).recent_vaults, []);
    assert.match((await server.call('read_note', { path: 'x.md' })).text, /no channel is open/);
  });
});

test('folder checks: what a folder holds, and whether it is there', async () => {
  const work = (home) => path.join(home, 'Work');
  const server = await serveWith((home) => ({
    workspace_folders: [{ server: 's', org_id: 'o', account_user_id: 'u', path: work(home), org_name: null }],
  }));
  try {
    const home = server.home;
    const fresh = folder(work(home), 'Fresh');
    folder(fresh, '.context');
    fs.writeFileSync(path.join(fresh, 'Thumbs.db'), '');
    fs.writeFileSync(path.join(fresh, 'Icon\r'), '');
    const withFolder = folder(work(home), 'WithFolder');
    folder(withFolder, '.DS_Store');
    fs.symlinkSync(fresh, path.join(work(home), 'Link'));
    const deep = folder(work(home), 'Team', 'Deep');
    for (const [given, answer] of [
      [fresh, true],
      [withFolder, false],
      [path.join(work(home), 'Link'), "This channel's folder is a link to another folder, so it was not set up here."],
      [deep, "Only a channel's folder in a workspace's folder is looked at here."],
      [path.join(work(home), 'Missing'), 'No such file or directory (os error 2)'],
    ]) {
      const got = await server.call('folder_holds_nothing', { path: given });
      assert.deepEqual(typeof answer === 'boolean' ? got.json : got.text, answer, given);
    }

    const file = path.join(home, 'file.md');
    fs.writeFileSync(file, 'x');
    fs.symlinkSync(fresh, path.join(home, 'to-fresh'));
    for (const [given, presence] of [
      [fresh, 'present'],
      [path.join(home, 'to-fresh'), 'present'],
      [file, 'missing'],
      [path.join(home, 'Gone'), 'missing'],
      [path.join(home, 'Gone', 'Sub'), 'unknown'],
      [path.join(file, 'Sub'), 'unknown'],
    ]) {
      assert.equal(await ok(server, 'folder_presence', { path: given }), presence, given);
      assert.equal(await ok(server, 'folder_exists', { path: given }), presence === 'present', given);
    }
  } finally {
    await server.stop();
  }
});
