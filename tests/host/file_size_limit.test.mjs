// Under a file-size limit (`ulimit -f`), a save larger than the limit fails with the system's
// "File too large" and the host keeps serving; without that the system ends the host with SIGXFSZ.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { binaryPath, startServe } from './support.mjs';

// 4096 blocks: 2 MiB where a block is 512 bytes (dash), 4 MiB where it is 1024.
const LIMIT_BLOCKS = 4096;

describe('the host under a file-size limit', () => {
  let server;
  before(async () => {
    server = await startServe({
      binary: '/bin/sh',
      args: ['-c', `ulimit -f ${LIMIT_BLOCKS} && exec "$0" --serve`, binaryPath()],
    });
  });
  after(async () => {
    const { code, signal } = await server.stop();
    assert.equal(code, 0, `the host ended with ${code ?? signal}; stderr: ${server.stderr}`);
  });

  test('a note over the limit is refused with the error and the host keeps running', async () => {
    const parent = path.join(server.home, 'Documents');
    fs.mkdirSync(parent, { recursive: true });
    const created = await server.call('create_vault', { parent, name: 'Big' });
    assert.equal(created.status, 200, created.text);
    const { epoch, path: root } = created.json;

    const large = 'x'.repeat(8 * 1024 * 1024);
    const refused = await server.call('write_note', { path: 'large.md', content: large, expectedEpoch: epoch });
    assert.equal(refused.status, 400, refused.text.slice(0, 200));
    assert.match(refused.text, /File too large/);
    assert.ok(!refused.text.includes('\n'), refused.text);
    assert.equal(fs.existsSync(path.join(root, 'large.md')), false);
    assert.deepEqual(fs.readdirSync(root).filter((name) => name.endsWith('.tmp')), []);

    const small = await server.call('write_note', { path: 'small.md', content: 'fits', expectedEpoch: epoch });
    assert.equal(small.status, 200, small.text);
    assert.equal(fs.readFileSync(path.join(root, 'small.md'), 'utf8'), 'fits');
    assert.equal(server.child.exitCode, null);
    assert.equal(server.child.signalCode, null);
  });
});
