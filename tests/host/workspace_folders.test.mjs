// The workspace-folder commands end to end through a real serve door: choosing, listing and
// asking for a workspace's folder with the refusals that protect system folders, the home folder
// and channels, renaming it, and a rename killed with SIGKILL after every one of its steps, after
// which the next start must find the folder and the settings in agreement.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { homeFolders, startServe, testProgram } from './support.mjs';

const key = (orgName = 'Acme') => ({ server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName });

describe('workspace-folder commands', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  const ok = async (command, args) => {
    const answer = await server.call(command, args);
    assert.equal(answer.status, 200, `${command}: ${answer.text}`);
    return answer.json;
  };

  test('home_dir answers the home folder', async () => {
    assert.equal(await ok('home_dir'), server.home);
  });

  test('a chosen folder is made, recorded, listed and answered', async () => {
    assert.deepEqual(await ok('list_workspace_folders'), []);
    assert.equal(await ok('get_workspace_folder', { key: key() }), null);
    const chosen = path.join(server.home, 'Work', 'Acme');
    fs.mkdirSync(path.dirname(chosen));
    assert.equal(await ok('set_workspace_folder', { key: { ...key(), server: ' https://Sync.Example/ ' }, path: chosen }), null);
    assert.ok(fs.statSync(chosen).isDirectory());
    const recorded = fs.realpathSync(chosen);
    assert.deepEqual(await ok('list_workspace_folders'), [recorded]);
    assert.equal(await ok('get_workspace_folder', { key: key(null) }), recorded);
    assert.equal(await ok('get_workspace_folder_name', { key: key(null) }), 'Acme');
    assert.equal(await ok('get_workspace_folder', { key: { ...key(), accountUserId: 'u2' } }), null);
    const settings = JSON.parse(fs.readFileSync(path.join(server.home, '.config', 'com.orvek.tavlen', 'config.json'), 'utf8'));
    assert.deepEqual(settings.workspace_folders,
      [{ server: 'https://Sync.Example', org_id: 'org1', account_user_id: 'u1', path: recorded, org_name: 'Acme' }]);
  });

  test('system folders, the home folder and channels are refused and nothing changes', async () => {
    const before = await ok('list_workspace_folders');
    const channel = path.join(server.home, 'Channel');
    fs.mkdirSync(path.join(channel, '.context'), { recursive: true });
    fs.writeFileSync(path.join(channel, '.context', 'config.json'), '{}');
    const cases = [
      ['/usr/local/notes', "That is a system folder. Choose a folder of your own."],
      ['/home', "That is a system folder. Choose a folder inside it, or one of your own."],
      ['/', "That is the top of a disk. Choose a folder inside it."],
      [server.home, "That is your home folder. Choose a folder inside it."],
      [channel, "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one."],
      [path.join(channel, 'Inside', 'Deeper'), "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one."],
      [path.join(server.home, 'gone', 'x'), "The folder it would go in is not there. Choose a folder that is, or connect the disk."],
      ['relative/path', "Choose a folder by its full path."],
    ];
    for (const [chosen, refusal] of cases) {
      const answer = await server.call('set_workspace_folder', { key: { ...key(), orgId: 'org2' }, path: chosen });
      assert.equal(answer.status, 400, chosen);
      assert.equal(answer.text, refusal, chosen);
    }
    const incomplete = await server.call('set_workspace_folder', { key: { ...key(), accountUserId: '  ' }, path: path.join(server.home, 'Free') });
    assert.equal(incomplete.text, "Couldn't tell which workspace this folder is for.");
    const missing = await server.call('set_workspace_folder', { path: '/x' });
    assert.equal(missing.text, 'invalid args `key` for command `set_workspace_folder`: command set_workspace_folder missing required key key');
    assert.deepEqual(await ok('list_workspace_folders'), before);
    assert.equal(fs.existsSync(path.join(server.home, 'gone')), false);
    assert.equal(fs.existsSync(path.join(channel, 'Inside')), false);
  });

  test('the folder follows the workspace name', async () => {
    const recorded = await ok('get_workspace_folder', { key: key() });
    const renamed = await ok('rename_workspace_folder', { key: key('Acme Corp'), newName: 'Acme Corp' });
    const target = path.join(path.dirname(recorded), 'Acme Corp');
    assert.deepEqual(renamed, { renamed: true, path: target, reason: null });
    assert.ok(fs.statSync(target).isDirectory());
    assert.equal(await ok('get_workspace_folder', { key: key() }), target);
    assert.equal(await ok('get_workspace_folder_name', { key: key() }), 'Acme Corp');
    const refused = await ok('rename_workspace_folder', { key: key('Acme Corp'), newName: 'x/y' });
    assert.deepEqual(refused, { renamed: false, path: target, reason: "A workspace's folder is renamed where it is, never moved." });
  });
});

describe('a rename killed after any of its steps', () => {
  // Both runs share one home; each startServe call is handed the same HOME and XDG folders.

  test('leaves the folder and the settings in agreement at the next start', async () => {
    let renamedRounds = 0;
    // The steps a rename whose save succeeds runs through (step 25 puts a folder back after a failed save).
    const steps = [...Array.from({ length: 24 }, (_, i) => i + 1), 26];
    for (const step of steps) {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-rename-crash-'));
      try {
        const env = homeFolders(home);
        const work = path.join(home, 'Work');
        fs.mkdirSync(path.join(work, 'Acme', 'Notes'), { recursive: true });
        const doomed = await startServe({ binary: testProgram('workspace_folders_serve_door'), args: [], env: { ...env, TAVLEN_TEST_RENAME_KILL_AT: String(step) } });
        const set = await doomed.call('set_workspace_folder', { key: key(), path: path.join(work, 'Acme') });
        assert.equal(set.status, 200, set.text);
        const from = fs.realpathSync(path.join(work, 'Acme'));
        const to = path.join(path.dirname(from), 'Acme 2');
        await assert.rejects(doomed.call('rename_workspace_folder', { key: key(), newName: 'Acme 2' }), `step ${step}: the call was answered`);
        const end = await doomed.exited;
        assert.equal(end.signal, 'SIGKILL', `step ${step}`);

        const again = await startServe({ env });
        try {
          const recorded = (await again.call('get_workspace_folder', { key: key() })).json;
          assert.ok(recorded === from || recorded === to, `step ${step}: the record names ${recorded}`);
          const other = recorded === from ? to : from;
          assert.ok(fs.statSync(path.join(recorded, 'Notes')).isDirectory(), `step ${step}: the recorded folder is not there`);
          assert.equal(fs.existsSync(other), false, `step ${step}: both names are on disk`);
          assert.equal(fs.existsSync(path.join(env.XDG_CONFIG_HOME, 'com.orvek.tavlen', 'workspace-rename.pending.json')), false, `step ${step}: the journal was left`);
          if (recorded === to) renamedRounds++;
          // The settled state takes a rename again.
          const next = recorded === to ? 'Acme 3' : 'Acme 2';
          const renamed = (await again.call('rename_workspace_folder', { key: key(), newName: next })).json;
          assert.equal(renamed.renamed, true, `step ${step}: ${renamed.reason}`);
        } finally {
          await again.stop();
        }
      } finally {
        fs.rmSync(home, { recursive: true, force: true });
      }
    }
    // Kills after the rename on disk (steps 23, 24 and 26) end with the new name.
    assert.equal(renamedRounds, 3);
  });
});
