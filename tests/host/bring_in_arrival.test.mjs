// Bringing a folder in over the serve door, and the host killed with SIGKILL after every step of a
// move in and of a copy in: at the next start the folder is whole at its old place or its new
// one, never both and never half, a cut-off copy has left its marked staging folder, and a folder
// that was already renamed can be moved back by the record entry or by the link.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

const key = { server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName: 'Acme' };
const MARKER = 'this-folder-is-an-unfinished-copy.txt';

const folders = (home) => ({
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_DATA_HOME: path.join(home, '.local', 'share'),
  XDG_CACHE_HOME: path.join(home, '.cache'),
  XDG_STATE_HOME: path.join(home, '.local', 'state'),
});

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
    const server = await startServe({ env: folders(home) });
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
          const env = folders(home);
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
});
