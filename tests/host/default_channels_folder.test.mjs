// The default folder for channels (~/tavlen Vaults) is made when a workspace is first put in it,
// through a workspace's folder and a workspace kept on this computer; any other missing folder is
// still refused and nothing is made for it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

const key = { server: 'https://sync.example', orgId: 'org1', accountUserId: 'u1', orgName: 'Acme' };
const NO_PARENT = 'The folder it would go in is not there. Choose a folder that is, or connect the disk.';

describe('the default folder for channels', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  const fresh = () => fs.rmSync(path.join(server.home, 'tavlen Vaults'), { recursive: true, force: true });

  for (const [command, args, made] of [
    ['set_workspace_folder', (root) => ({ key, path: path.join(root, 'Acme') }), 'Acme'],
    ['create_local_workspace', (root) => ({ parent: root, name: 'Team', channel: 'Notes' }), 'Team/Notes'],
  ]) {
    test(`${command} makes it on first use, and only it`, async () => {
      fresh();
      const root = await server.ok('peek_vaults_root');
      assert.equal(root, path.join(server.home, 'tavlen Vaults'));
      assert.equal(fs.existsSync(root), false);
      await server.ok(command, args(root));
      assert.ok(fs.statSync(path.join(root, made)).isDirectory());

      const elsewhere = path.join(server.home, 'Elsewhere');
      const refused = await server.call(command, args(elsewhere));
      assert.equal(refused.status, 400);
      assert.equal(refused.text, NO_PARENT);
      assert.equal(fs.existsSync(elsewhere), false);
    });
  }
});
