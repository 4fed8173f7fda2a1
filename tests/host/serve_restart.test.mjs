// The serve door's restart (plugin:process:restart, what the page asks for after an update): it
// answers, turns calls away while the program goes, and starts it again in the same process on the
// same port with the same token; a program whose file is gone says it cannot, and serves on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { binaryPath, startServe } from './support.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

test('a restart starts the program again at the same address, turning calls away meanwhile', async () => {
  const server = await startServe();
  let later = '';
  server.child.stdout.on('data', (chunk) => { later += chunk; });
  try {
    assert.equal((await server.call('plugin:process:restart')).status, 200);
    const seen = new Set();
    let answer = null;
    for (const until = Date.now() + 30_000; Date.now() < until && answer?.status !== 200; await sleep(50)) {
      answer = await server.call('plugin:app:version').catch(() => null);
      seen.add(answer === null ? 'no answer' : answer.status);
    }
    assert.equal(answer?.status, 200, `answers seen: ${[...seen]}`);
    for (const status of seen) assert.ok([200, 503, 'no answer'].includes(status), `answers seen: ${[...seen]}`);
    assert.ok(later.includes(`${server.line}\n`), 'the new program serves at the same address with the same token');
    assert.equal(server.child.exitCode, null);
  } finally {
    await server.stop();
  }
});

test('a program whose file is gone says it cannot restart, and serves on', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-restart-'));
  const copy = path.join(folder, 'tavlen');
  fs.copyFileSync(binaryPath(), copy);
  fs.chmodSync(copy, 0o755);
  const server = await startServe({ binary: copy });
  try {
    fs.rmSync(copy);
    const refused = await server.call('plugin:process:restart');
    assert.equal(refused.status, 400);
    assert.match(refused.text, /^Tavlen can't restart itself here: its program .*tavlen.* is not there to start\.$/);
    assert.equal((await server.call('plugin:app:version')).status, 200);
  } finally {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
