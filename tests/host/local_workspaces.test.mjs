// Workspaces kept on this computer, end to end through a real serve door: creating one, adding
// channels, listing them with their counts while a sync target is marked, releasing it, what the
// opening of channels makes of kept channels and workspace folders, and keeping the folder of a
// workspace that ended, with the roll-back when a channel's record cannot be written.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

const key = { server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName: 'Acme' };

function writeRecord(folder, record) {
  fs.mkdirSync(path.join(folder, '.context'), { recursive: true });
  fs.writeFileSync(path.join(folder, '.context', 'config.json'), typeof record === 'string' ? record : JSON.stringify(record));
}

const readRecord = (folder, file = 'config.json') => fs.readFileSync(path.join(folder, '.context', file), 'utf8');
const settingsFile = (server) => path.join(server.home, '.config', 'com.orvek.tavlen', 'config.json');

// A server workspace's folder with three synced channels, recorded in the settings for `key`.
async function endedWorkspace(server, ok) {
  const folder = path.join(server.home, 'Work', 'Acme');
  const records = {};
  for (const name of ['One', 'Two', 'Three']) {
    records[name] = JSON.stringify({ organizationId: 'org1', serverVaultId: `v-${name}`, accountUserId: 'u1', server: 'https://sync.example', docs: { 'a.md': {} } });
    writeRecord(path.join(folder, name), records[name]);
  }
  assert.equal(await ok('set_workspace_folder', { key, path: folder }), null);
  return { folder: fs.realpathSync(folder), records };
}

describe('local workspaces', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  const ok = (command, args) => server.ok(command, args);

  test('create, add two channels, list with counts, mark and clear syncing, release', async () => {
    const parent = path.join(server.home, 'Work');
    fs.mkdirSync(parent);
    const team = path.join(parent, 'Team');
    const made = await ok('create_local_workspace', { parent, name: ' Team ', channel: 'Notes' });
    assert.deepEqual(made, { name: 'Team', path: team, channels: [{ name: 'Notes', path: path.join(team, 'Notes') }] });
    assert.equal(readRecord(team, 'workspace.json'), '{"keptOnThisComputer":true,"name":"Team"}');
    assert.deepEqual(await ok('add_local_channel', { workspace: team, name: 'Plans' }), { name: 'Plans', path: path.join(team, 'Plans') });
    assert.deepEqual(await ok('add_local_channel', { workspace: team, name: 'Notes' }), { name: 'Notes 2', path: path.join(team, 'Notes 2') });
    assert.equal(readRecord(path.join(team, 'Plans')), '{"docs":{},"keptOnThisComputer":true}');
    assert.equal(await ok('channel_kept_here', { path: path.join(team, 'Plans') }), true);

    // One channel synced meanwhile, one on its way.
    writeRecord(path.join(team, 'Synced'), { organizationId: 'org1', serverVaultId: 'v1' });
    writeRecord(path.join(team, 'Halfway'), { organizationId: 'org1', serverVaultId: '' });
    assert.equal(await ok('channel_kept_here', { path: path.join(team, 'Synced') }), false);
    assert.equal(await ok('mark_local_workspace_syncing', { workspace: team, server: 'https://sync.example', orgId: 'org1' }), null);
    const channels = ['Notes', 'Notes 2', 'Plans'].map((name) => ({ name, path: path.join(team, name) }));
    assert.deepEqual(await ok('list_local_workspaces'), [{
      name: 'Team', path: team, channels, syncingTo: { server: 'https://sync.example', orgId: 'org1' }, syncedChannels: 1, unsettledChannels: 1,
    }]);
    assert.equal(await ok('clear_local_workspace_syncing', { workspace: team }), null);
    assert.deepEqual(await ok('list_local_workspaces'), [{ name: 'Team', path: team, channels, unsettledChannels: 2 }]);

    const refused = await server.call('add_local_channel', { workspace: path.join(team, 'Plans'), name: 'X' });
    assert.equal(refused.status, 400);
    assert.equal(refused.text, 'That folder is not a workspace kept on this computer.');

    assert.equal(await ok('release_local_workspace', { workspace: team }), null);
    assert.deepEqual(await ok('list_local_workspaces'), []);
    assert.equal(fs.existsSync(path.join(team, '.context')), false);
    assert.equal(readRecord(path.join(team, 'Plans')), '{"docs":{},"keptOnThisComputer":true}');
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile(server), 'utf8')).local_workspaces, []);
  });

  test('signed out, a kept channel opens and the workspace folder itself is refused as a channel', async () => {
    const parent = path.join(server.home, 'Kept');
    fs.mkdirSync(parent);
    const made = await ok('create_local_workspace', { parent, name: 'Home Notes', channel: 'Diary' });
    assert.equal((await server.call('note_session', { note: { server: 'https://sync.example/', signedIn: false, held: [], folders: {} }, seq: 1 })).status, 200);
    const opened = await server.call('open_vault', { path: made.channels[0].path });
    assert.equal(opened.status, 200, opened.text);
    const itself = await server.call('open_vault', { path: made.path });
    assert.equal(itself.status, 400);
    assert.equal(itself.text, 'This is the folder for the workspace Home Notes. Choose a folder inside it, or another folder.');
    const synced = path.join(parent, 'Synced');
    writeRecord(synced, { organizationId: 'org1', serverVaultId: 'v1', accountUserId: 'u1', server: 'https://sync.example' });
    assert.match((await server.call('open_vault', { path: synced })).text, /Sign in to open this channel\.$/);
  });

  test('keep_ended_workspace keeps a folder of three channels and closes the one open', async () => {
    const { folder } = await endedWorkspace(server, ok);
    const channels = ['One', 'Two', 'Three'].map((name) => path.join(folder, name));
    await ok('note_session', { note: { server: 'https://sync.example/', signedIn: true, held: [], folders: {} }, seq: 2 });
    const opened = await ok('open_vault', { path: channels[1] });
    const kept = await ok('keep_ended_workspace', { key, workspace: folder, channels: [...channels, path.join(server.home, 'Elsewhere')] });
    assert.deepEqual(kept, {
      workspace: { name: 'Acme', path: folder, channels: ['One', 'Three', 'Two'].map((name) => ({ name, path: path.join(folder, name) })) },
      left: [path.join(server.home, 'Elsewhere')],
    });
    for (const channel of channels) assert.equal(readRecord(channel), '{"docs":{},"keptOnThisComputer":true}');
    assert.equal(readRecord(folder, 'workspace.json'), '{"endedFrom":{"orgId":"org1","server":"https://sync.example"},"keptOnThisComputer":true,"name":"Acme"}');
    const settings = JSON.parse(fs.readFileSync(settingsFile(server), 'utf8'));
    assert.deepEqual(settings.workspace_folders, []);
    assert.ok(settings.local_workspaces.some((record) => record.path === folder));
    assert.equal(await ok('get_workspace_folder', { key }), null);
    assert.equal(await ok('get_vault_epoch'), opened.epoch + 1);
    assert.match((await server.call('read_note', { path: 'a.md' })).text, /no channel is open/);
  });
});

describe('keep_ended_workspace when the third record cannot be written', () => {
  let server;
  before(async () => {
    server = await startServe({ binary: testProgram('local_workspaces_serve_door'), args: [],
      env: { TAVLEN_TEST_FAIL_STEP: 'write-kept-record', TAVLEN_TEST_FAIL_AT: '3' } });
  });
  after(async () => { await server?.stop(); });

  test('puts every record and the settings back and writes no mark', async () => {
    const ok = (command, args) => server.ok(command, args);
    const { folder, records } = await endedWorkspace(server, ok);
    const settings = fs.readFileSync(settingsFile(server), 'utf8');
    const channels = ['One', 'Two', 'Three'].map((name) => path.join(folder, name));
    const failed = await server.call('keep_ended_workspace', { key, workspace: folder, channels });
    assert.equal(failed.status, 400);
    assert.equal(failed.text, `Couldn't write the file ${path.join(folder, 'Three', '.context', 'config.json')}: Permission denied (os error 13)`);
    for (const name of ['One', 'Two', 'Three']) assert.equal(readRecord(path.join(folder, name)), records[name], name);
    assert.equal(fs.readFileSync(settingsFile(server), 'utf8'), settings);
    assert.equal(fs.existsSync(path.join(folder, '.context', 'workspace.json')), false);
    assert.equal(await ok('get_workspace_folder', { key }), folder);
    assert.deepEqual(await ok('list_local_workspaces'), []);
  });
});
