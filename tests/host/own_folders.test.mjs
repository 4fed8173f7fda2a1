// The program's own folders (settings, data) and a workspace's folder, spelled every way a path can
// lead to them, against every command that takes a folder, through a real `tavlen --serve`: each
// call is refused and the folders are as they were afterwards.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

const APP = 'com.orvek.tavlen';
const key = { server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName: 'Acme' };
const otherKey = { ...key, orgId: 'org2', orgName: 'Other' };

// Every entry below `root` (null when there is no `root`) with a digest of each file's bytes; the log files the running server
// appends to are named but not read.
function snapshot(root) {
  if (!fs.existsSync(root)) return null;
  const out = {};
  const walk = (folder, rel) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const at = path.join(folder, entry.name);
      const name = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        out[name + '/'] = '';
        walk(at, name);
      } else if (/^context(\.\d+)?\.log$/.test(entry.name)) {
        out[name] = 'log';
      } else {
        out[name] = createHash('sha256').update(fs.readFileSync(at)).digest('hex');
      }
    }
  };
  walk(root, '');
  return out;
}

// The same folder as `folder`: with `.`, with `..`, with a doubled slash, with a trailing slash,
// and through a link to it.
function spellings(folder, links) {
  const parent = path.dirname(folder);
  const base = path.basename(folder);
  const link = path.join(links, `to-${base}-${path.basename(parent)}`);
  if (!fs.lstatSync(link, { throwIfNoEntry: false })) fs.symlinkSync(folder, link);
  return [
    ['dot', `${parent}/./${base}`],
    ['dot-dot', `${folder}/../${base}`],
    ['double slash', `${parent}//${base}`],
    ['trailing slash', `${folder}/`],
    ['link', link],
  ];
}

// The refusal's text: an error answer's, the reason of an answer that says no, or "nothing" from
// a command that answers whether (false) or how much (0) it did.
function refusalOf(answer) {
  if (answer.status === 400) return answer.text;
  if (answer.json === false || answer.json === 0) return 'nothing';
  const json = answer.json ?? {};
  if (typeof json.refusal === 'string') return json.refusal;
  if ((json.moved === false || json.renamed === false) && typeof json.reason === 'string') return json.reason;
  return null;
}

describe('the program\'s own folders and a workspace folder under any spelling', () => {
  let server;
  let folders;
  let links;

  before(async () => {
    server = await startServe();
    const home = server.home;
    links = path.join(home, 'links');
    fs.mkdirSync(links);
    fs.mkdirSync(path.join(home, 'Places'));
    const made = await server.ok('create_local_workspace', { parent: path.join(home, 'Places'), name: 'Team', channel: 'Notes' });
    const serverWorkspace = path.join(home, 'Server', 'Acme');
    fs.mkdirSync(serverWorkspace, { recursive: true });
    await server.ok('set_workspace_folder', { key, path: serverWorkspace });
    folders = {
      settings: path.join(home, '.config', APP),
      data: path.join(home, '.local', 'share', APP),
      cache: path.join(home, '.cache', APP),
      workspace: made.path,
      serverWorkspace,
    };
    for (const folder of [folders.settings, folders.data]) assert.ok(fs.statSync(folder).isDirectory(), folder);
    // The cache folder is guarded before it exists: nothing may be made where it will be.
    assert.equal(fs.existsSync(folders.cache), false);
    assert.ok(fs.existsSync(path.join(folders.settings, 'config.json')));
  });
  after(() => server?.stop());

  // Each command with its arguments for a spelled folder, and which folders it is tried with: the
  // program's own ("app"), the cache folder that is not there yet ("missing", for the commands
  // that make folders) and the workspaces' ("workspace"). A folder a channel is made in is a
  // workspace folder's purpose, so those commands meet only the program's own. The rename, the move
  // and the rest act only on a folder with a channel's record or a workspace's mark, so they run
  // last, once the program's folders hold both, as a channel or workspace made there before would
  // have left.
  const commands = [
    ['delete_vault', (p) => ({ path: p }), ['app', 'workspace']],
    ['open_vault', (p) => ({ path: p }), ['app', 'workspace']],
    ['open_background_vault', (p) => ({ path: p }), ['app', 'workspace']],
    ['bring_in_check', (p) => ({ path: p, known: [] }), ['app', 'workspace']],
    ['create_local_workspace', (p) => ({ parent: p, name: 'Inner', channel: 'Notes' }), ['app', 'workspace']],
    ['set_workspace_folder', (p) => ({ key: otherKey, path: p }), ['app', 'missing', 'workspace']],
    ['create_vault', (p) => ({ parent: p, name: 'New' }), ['app', 'missing']],
    ['open_vault_in_root', (p) => ({ path: `${p}/New`, create: true }), ['app', 'missing']],
    ['set_vaults_root', (p) => ({ path: p }), ['app', 'missing']],
    ['bring_in_arrive', (p) => ({ from: p, to: path.join(folders.serverWorkspace, 'Arrived'), workspace: folders.serverWorkspace, known: [] }), ['app']],
  ];
  const withRecord = [
    ['rename_vault_folder', (p) => ({ path: p, newPath: `${p.replace(/\/+$/, '')} Renamed`, vaultId: 'v1' }), ['app', 'workspace']],
    ['move_vault_folder', (p, home) => ({ path: p, newParent: path.join(home, 'Elsewhere'), vaultId: 'v1' }), ['app', 'workspace']],
    ['bin_vault_context', (p) => ({ path: p, vaultId: 'v1' }), ['app', 'workspace']],
    ['discard_new_vault_folder', (p) => ({ path: p }), ['app', 'workspace']],
    ['discard_brought_in_context', (p) => ({ path: p }), ['app', 'workspace']],
    ['clear_bring_in_leftovers', (p) => ({ path: p, known: [] }), ['app', 'workspace']],
    ['add_local_channel', (p) => ({ workspace: p, name: 'More' }), ['app']],
  ];

  // Runs each command on each spelling of each folder it meets; every call must be refused and
  // leave every folder as it was.
  async function refuseAll(list) {
    const targets = [['settings', 'app'], ['data', 'app'], ['cache', 'missing'], ['workspace', 'workspace'],
      ['serverWorkspace', 'workspace']];
    const before = Object.fromEntries(Object.entries(folders).map(([name, folder]) => [name, snapshot(folder)]));
    const elsewhere = path.join(server.home, 'Elsewhere');
    fs.mkdirSync(elsewhere, { recursive: true });
    for (const [target, kind] of targets) {
      for (const [spelling, spelled] of spellings(folders[target], links)) {
        for (const [name, args, kinds] of list) {
          if (!kinds.includes(kind)) continue;
          const label = `${name} on the ${target} folder (${spelling})`;
          const answer = await server.call(name, args(spelled, server.home));
          const refusal = refusalOf(answer);
          assert.ok(refusal, `${label} answered ${answer.status}: ${answer.text}`);
          // The program's folders are refused by their own guard, or earlier by a rule about how
          // the path is written (two dots, a link where a plain folder is asked for).
          if (kind === 'app' && refusal !== 'nothing') assert.match(refusal, /keeps its own settings|not a plain path|is a link, not a folder|go up with two dots/, label);
          for (const [other, folder] of Object.entries(folders)) {
            assert.deepEqual(snapshot(folder), before[other], `${label} changed the ${other} folder`);
          }
          assert.deepEqual(fs.readdirSync(elsewhere), [], label);
        }
      }
    }
  }

  test('every command refuses every spelling and leaves the folders as they were', async () => {
    await refuseAll(commands);
    for (const folder of [folders.settings, folders.data]) {
      fs.mkdirSync(path.join(folder, '.context'));
      fs.writeFileSync(path.join(folder, '.context', 'config.json'), JSON.stringify({ serverVaultId: 'v1' }));
      fs.writeFileSync(path.join(folder, '.context', 'workspace.json'), JSON.stringify({ keptOnThisComputer: true, name: 'X' }));
    }
    await refuseAll(withRecord);
    // Still the program's settings: nothing was binned or recorded as a channel.
    const settings = JSON.parse(fs.readFileSync(path.join(folders.settings, 'config.json'), 'utf8'));
    assert.deepEqual(settings.recent_vaults ?? [], []);
    for (const file of ['config.json', 'lifecycle.json', 'log-pseudonym.key']) {
      assert.ok(fs.existsSync(path.join(folders.settings, file)), file);
    }
  });
});
