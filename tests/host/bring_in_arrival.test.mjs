// Bringing a folder in over the serve door, and the host killed with SIGKILL after every step of a
// move in and of a copy in: at the next start the folder is whole at its old place or its new
// one, never both and never half, a cut-off copy has left its marked staging folder, and a folder
// that was already renamed can be moved back by the record entry or by the link; the next start
// sweeps a marked staging folder and keeps an unmarked one. A copy passes over pipes, sockets,
// devices and links, which the census lists apart from the notes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { giveToUnprivileged, homeFolders, runsAsRoot, startServe, startServeUnprivileged, testProgram } from './support.mjs';

const key = { server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName: 'Acme' };
const MARKER = 'this-folder-is-an-unfinished-copy.txt';


// The files below a folder with their text, "/" between names.
function tree(folder) {
  const out = {};
  const stack = [''];
  while (stack.length) {
    const at = stack.pop();
    for (const entry of fs.readdirSync(path.join(folder, at), { withFileTypes: true })) {
      const relative = at ? `${at}/${entry.name}` : entry.name;
      if (entry.isDirectory()) stack.push(relative);
      else if (entry.isFile()) out[relative] = fs.readFileSync(path.join(folder, relative), 'utf8');
    }
  }
  return out;
}

function prepare(home, { git }) {
  const work = path.join(home, 'Work');
  fs.mkdirSync(path.join(work, 'Acme'), { recursive: true });
  const from = path.join(home, 'Outside', 'Notes');
  fs.mkdirSync(path.join(from, 'Sub'), { recursive: true });
  fs.writeFileSync(path.join(from, 'a.md'), 'alpha');
  fs.writeFileSync(path.join(from, 'Sub', 'b.md'), 'beta');
  if (git) fs.writeFileSync(path.join(from, '.git'), 'gitdir: elsewhere');
  return { workspace: path.join(fs.realpathSync(work), 'Acme'), from: path.join(fs.realpathSync(path.join(home, 'Outside')), 'Notes') };
}

describe('bring_in_arrive', () => {
  test('moves a folder in, answers refusals as objects, and moves it back', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-arrive-'));
    const server = await startServe({ env: homeFolders(home) });
    try {
      const { workspace, from } = prepare(home, { git: false });
      await server.ok('set_workspace_folder', { key, path: workspace });
      const to = path.join(workspace, 'Notes');
      const refused = await server.call('bring_in_arrive', { from, to: path.join(workspace, 'a', 'b'), workspace, known: [] });
      assert.notEqual(refused.status, 200);
      assert.match(refused.text, /A channel's folder goes directly inside the workspace's folder\./);
      assert.equal(await server.ok('bring_in_arrive', { from, to, workspace, known: [], leftOut: null }), 'moved');
      assert.equal(fs.realpathSync(path.join(path.dirname(from), 'Notes (moved to Tavlen)')), fs.realpathSync(to));
      assert.equal(await server.ok('bring_in_move_back', { from, to }), null);
      assert.deepEqual(tree(from), { 'a.md': 'alpha', 'Sub/b.md': 'beta' });
      const hashes = await server.ok('folder_note_hashes', { path: from });
      assert.deepEqual(hashes.map((row) => `${row.path} ${row.kind} ${row.bytes}`), ['Sub folder 0', 'Sub/b.md note 4', 'a.md note 5']);
      assert.deepEqual(await server.ok('unsynced_files', { path: from }), []);
    } finally {
      await server.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  for (const [way, steps] of [['move', [1, 2, 3]], ['copy', [11, 12, 13, 14]]]) {
    test(`a ${way} in killed after each step leaves the folder whole in one place`, async () => {
      for (const step of steps) {
        const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-arrive-crash-'));
        try {
          const env = homeFolders(home);
          const { workspace, from } = prepare(home, { git: way === 'copy' });
          const to = path.join(workspace, 'Notes');
          const doomed = await startServe({ binary: testProgram('bring_in_serve_door'), args: [], env: { ...env, TAVLEN_TEST_BRING_IN_KILL_AT: String(step) } });
          await doomed.ok('set_workspace_folder', { key, path: workspace });
          await assert.rejects(doomed.call('bring_in_arrive', { from, to, workspace, known: [] }), `step ${step}: the call was answered`);
          assert.equal((await doomed.exited).signal, 'SIGKILL', `step ${step}`);

          const whole = { 'a.md': 'alpha', 'Sub/b.md': 'beta', ...(way === 'copy' ? { '.git': 'gitdir: elsewhere' } : {}) };
          const atOld = fs.existsSync(from);
          const atNew = fs.existsSync(to);
          if (way === 'move') {
            assert.notEqual(atOld, atNew, `step ${step}: the folder is at both places or at none`);
            assert.deepEqual(tree(atOld ? from : to), whole, `step ${step}`);
          } else {
            assert.deepEqual(tree(from), whole, `step ${step}: a copy leaves its folder`);
            assert.equal(atNew, step === 14, `step ${step}`);
            if (atNew) assert.deepEqual(tree(to), whole, `step ${step}`);
            const staging = fs.readdirSync(workspace).filter((name) => name.startsWith('.Notes.partial-'));
            assert.equal(staging.length, step === 14 ? 0 : 1, `step ${step}: ${staging}`);
            if (step <= 12) assert.ok(fs.existsSync(path.join(workspace, staging[0], MARKER)), `step ${step}: the staging folder is marked`);
          }

          const again = await startServe({ env });
          try {
            if (way === 'copy') {
              // The first settings load of a run sweeps stopped copies that are still marked.
              await again.ok('bring_in_check', { path: from, known: [] });
              const left = fs.readdirSync(workspace).filter((name) => name.startsWith('.Notes.partial-'));
              assert.equal(left.length, step === 13 ? 1 : 0, `step ${step}: ${left}`);
            }
            if (way === 'move' && atNew) {
              assert.equal(await again.ok('bring_in_move_back', { from, to }), null, `step ${step}: move back`);
              assert.deepEqual(tree(from), whole);
              assert.equal(fs.existsSync(path.join(path.dirname(from), 'Notes (moved to Tavlen)')), false);
            } else if (way === 'move') {
              // The entry written before the cut-off rename is pruned by the next move.
              assert.equal(await again.ok('bring_in_arrive', { from, to, workspace, known: [] }), 'moved', `step ${step}`);
              const record = JSON.parse(fs.readFileSync(path.join(env.XDG_CONFIG_HOME, 'com.orvek.tavlen', 'moved-folders.json'), 'utf8'));
              assert.equal(record.moves.length, 1, `step ${step}`);
            }
          } finally {
            await again.stop();
          }
        } finally {
          fs.rmSync(home, { recursive: true, force: true });
        }
      }
    });
  }

  test('a copy passes over pipes, sockets, devices and links, and the census lists them', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-arrive-special-'));
    const server = await startServeUnprivileged({ home, env: homeFolders(home) });
    try {
      const { workspace, from } = prepare(home, { git: true });
      giveToUnprivileged(home);
      await server.ok('set_workspace_folder', { key, path: workspace });
      execFileSync('mkfifo', [path.join(from, 'pipe.md')]);
      execFileSync('python3', ['-c', 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])', path.join(from, 'Sub', 'socket.md')]);
      const special = ['Sub/socket.md', 'pipe.md'];
      try {
        execFileSync('mknod', [path.join(from, 'zero-device.md'), 'c', '1', '5'], { stdio: 'ignore' });
        special.push('zero-device.md');
      } catch {
        // Making a device needs the right to (CAP_MKNOD); the pipe and the socket stand in.
      }
      fs.symlinkSync('/dev/zero', path.join(from, 'zero.md'));
      fs.symlinkSync('loop', path.join(from, 'loop'));
      giveToUnprivileged(home);

      const check = await server.ok('bring_in_check', { path: from, known: [] });
      assert.equal(check.census.notes, 2);
      const group = (kind) => check.census.leftOut.find((g) => g.kind === kind);
      assert.deepEqual(group('special files').files.map((f) => f.path), special);
      assert.deepEqual(group('links').files.map((f) => f.path), ['loop', 'zero.md']);

      const to = path.join(workspace, 'Notes');
      const arrive = (leftOut) => server.call('bring_in_arrive', { from, to, workspace, known: [], leftOut });
      // A file the host may not read stops the copy with its name; nothing is left behind.
      fs.writeFileSync(path.join(from, 'shut.md'), 'shut');
      fs.chmodSync(path.join(from, 'shut.md'), 0o000);
      giveToUnprivileged(home);
      const refused = await arrive(null);
      assert.equal(refused.status, 400);
      assert.equal(JSON.parse(refused.text).file, 'shut.md');
      assert.deepEqual(fs.readdirSync(workspace), []);
      let timer;
      const bound = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('the copy did not end within 30 s')), 30_000); });
      const copied = await Promise.race([arrive(['shut.md']), bound]).finally(() => clearTimeout(timer));
      assert.equal(copied.status, 200, copied.text);
      assert.equal(copied.json, 'copied');
      assert.deepEqual(tree(to), { 'a.md': 'alpha', 'Sub/b.md': 'beta', '.git': 'gitdir: elsewhere' });
      assert.deepEqual(fs.readdirSync(to).sort(), ['.git', 'Sub', 'a.md']);
      assert.deepEqual(fs.readdirSync(path.join(to, 'Sub')), ['b.md']);
      assert.deepEqual(fs.readdirSync(workspace), ['Notes']);
    } finally {
      await server.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  // Were the guard to fail, the move must still find nothing it may move: the host runs as an
  // unprivileged user (as root, dropped to nobody through setpriv), never as root against /etc.
  test('refuses the system folders and another user\'s folder before it writes anything', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-arrive-system-'));
    const env = homeFolders(home);
    const { workspace } = prepare(home, { git: false });
    const theirs = path.join(path.dirname(workspace), 'Theirs');
    const server = await startServeUnprivileged({ home, env: homeFolders(home) });
    if (runsAsRoot) {
      fs.mkdirSync(path.join(theirs, 'Notes'), { recursive: true });  // root's, in a folder nobody may write
      fs.writeFileSync(path.join(theirs, 'Notes', 'a.md'), 'theirs');
    }
    try {
      await server.ok('set_workspace_folder', { key, path: workspace });
      const settings = path.join(env.XDG_CONFIG_HOME, 'com.orvek.tavlen');
      const before = tree(settings);
      const tail = "), so it can't be turned into a channel.";
      const cases = [
        ['/etc', `That is one of the system's own folders (/etc${tail}`],
        ['/usr', `That is one of the system's own folders (/usr${tail}`],
        ['/usr/share', `That is inside one of the system's own folders (/usr${tail}`],
        ['/', "This folder holds the folder where Tavlen keeps its own settings, so it can't be a channel's folder. Choose a folder inside it, or another folder."],
        ...(runsAsRoot ? [[theirs, "That folder belongs to another user of this computer, so it can't be turned into a channel."]] : []),
      ];
      for (const [from, refusal] of cases) {
        const check = await server.ok('bring_in_check', { path: from, known: [] });
        assert.equal(check.refusal, refusal, from);
        const answer = await server.call('bring_in_arrive', { from, to: path.join(workspace, 'Notes'), workspace, known: [] });
        assert.equal(answer.status, 400, `${from}: ${answer.text}`);
        assert.equal(JSON.parse(answer.text).message, refusal, from);
      }
      assert.deepEqual(tree(settings), before, 'the settings folder changed');
      assert.deepEqual(fs.readdirSync(workspace), []);
      if (runsAsRoot) assert.deepEqual(tree(theirs), { 'Notes/a.md': 'theirs' });
    } finally {
      await server.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});
