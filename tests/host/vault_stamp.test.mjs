// peek_vault_stamp end to end: any folder, no open channel, the stamp's six keys or null.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

describe('peek_vault_stamp over the serve door', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server.stop(); });

  test('answers the stamp, null, or the reader fault', async () => {
    const folder = path.join(server.home, 'Stamped');
    fs.mkdirSync(path.join(folder, '.context'), { recursive: true });
    const config = path.join(folder, '.context', 'config.json');
    fs.writeFileSync(config, '{"serverVaultId":"v1","detachedFrom":[1],"unknown":{"x":1}}');
    let answer = await server.call('peek_vault_stamp', { path: folder });
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.json, {
      organizationId: null, serverVaultId: 'v1', accountUserId: null, server: null, detachedFrom: [1], broughtIn: null,
    });

    answer = await server.call('peek_vault_stamp', { path: path.join(server.home, 'nowhere') });
    assert.equal(answer.status, 200);
    assert.equal(answer.json, null);

    fs.writeFileSync(config, '{"server":"a","server":"b"}');
    answer = await server.call('peek_vault_stamp', { path: folder });
    assert.equal(answer.status, 400);
    assert.equal(answer.text, `Couldn't read the channel config ${config}: duplicate field \`server\` at line 1 column 22`);

    answer = await server.call('peek_vault_stamp', {});
    assert.equal(answer.status, 400);
    assert.equal(answer.text, 'invalid args `path` for command `peek_vault_stamp`: command peek_vault_stamp missing required key path');
  });
});
