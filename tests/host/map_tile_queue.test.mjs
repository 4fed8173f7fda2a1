// Tiles waiting for a tile server that never answers hold no thread: with 50 `map_tile` calls out
// (two of them talking to the server, the rest queued), channels still open, searches still answer
// and a cached tile still answers; a request past the 15 s limit gives way to the next tiles in
// arrival order; no call outlasts its 30 s bound, and a stale cached tile among them answers its
// bytes; and the program still ends on a stop signal.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventLog, openForeground, writeNote } from './support.mjs';
import { PNG, startServeWithTiles } from './tile_server.mjs';

const HELD = 50;
// A call's whole time, the wait for a permit included, and what the test allows beyond it.
const CALL_BOUND_MS = 30_000;
const SLACK_MS = 5_000;

// The promise's value, or a failure naming `what` when it takes longer than `ms`.
function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function until(test, what, ms = 10_000) {
  const deadline = Date.now() + ms;
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`${what} within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('map tiles waiting on a silent tile server', () => {
  let app;
  let tiles;
  let stop;
  let log;
  let channels;
  let heldAt;
  const held = [];

  before(async () => {
    ({ app, tiles, stop } = await startServeWithTiles({ settings: { site: 'https://maker.example', email: 'maps@maker.example' } }));
    log = await eventLog(app);
    channels = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-tile-queue-'));
    for (const name of ['first', 'second']) writeNote(path.join(channels, name), 'Heron.md', `# Heron\n\nmarshwren ${name}\n`);
  });
  after(async () => {
    log?.close();
    // A stop signal ends the program although requests may still be out.
    const exit = await within(20_000, 'the stop', stop());
    assert.equal(exit.code ?? 0, 0, `exit ${JSON.stringify(exit)}`);
    await Promise.allSettled(held);
    fs.rmSync(channels, { recursive: true, force: true });
  });

  test('50 held tiles leave the workers free, admit only two requests, and a cached tile answers at once', async () => {
    tiles.script.set('/3/1/2.png', { status: 200, body: PNG,
      headers: { 'content-type': 'image/png', 'cache-control': 'max-age=2592000' } });
    assert.equal((await app.call('map_tile', { z: 3, x: 1, y: 2 })).status, 200);
    // A tile cached once and stale since, whose server then falls silent: held last of all.
    tiles.script.set('/9/0/0.png', { status: 200, body: PNG, headers: { 'content-type': 'image/png' } });
    assert.equal((await app.call('map_tile', { z: 9, x: 0, y: 0 })).status, 200);
    const record = path.join(app.cacheDir, '9', '0', '0.json');
    fs.writeFileSync(record, JSON.stringify({ ...JSON.parse(fs.readFileSync(record, 'utf8')), expires_ms: 1 }));
    tiles.script.set('/9/0/0.png', { hang: true });
    const silent = (p) => p.startsWith('/10/');
    // The first four go out a moment apart, so the host sees them in this order (calls sent at
    // once on separate connections may reach it in any order); the rest go out together.
    for (let i = 0; i < HELD - 1; i += 1) {
      tiles.script.set(`/10/${i}/0.png`, { hang: true });
      held.push(app.call('map_tile', { z: 10, x: i, y: 0 }).catch((error) => ({ error })));
      if (i < 4) await new Promise((r) => setTimeout(r, 50));
    }
    held.push(app.call('map_tile', { z: 9, x: 0, y: 0 }).catch((error) => ({ error })));
    heldAt = Date.now();
    await until(() => tiles.requests.filter((r) => silent(r.path)).length >= 2, 'two requests reached the server');
    await new Promise((r) => setTimeout(r, 500));
    const asked = tiles.requests.filter((r) => silent(r.path));
    // The two admitted requests run side by side, so the server may see either first.
    assert.deepEqual(asked.map((r) => r.path).sort(), ['/10/0/0.png', '/10/1/0.png'], 'the first two in arrival order, no more');
    assert.equal(asked[0].headers['user-agent'].replace(/^tavlen\/\S+ /, ''), '(+https://maker.example; maps@maker.example)');

    const cached = await within(5_000, 'a cached tile', app.call('map_tile', { z: 3, x: 1, y: 2 }));
    assert.deepEqual(Buffer.from(cached.bytes), PNG);
    // Many commands at once, each on a worker, while the tiles wait.
    const live = { server: app, log };
    await within(5_000, 'open_vault', openForeground(live, path.join(channels, 'first')));
    const searches = Array.from({ length: 20 }, () => app.call('search_notes', { query: 'marshwren' }));
    for (const answer of await within(5_000, 'search_notes', Promise.all(searches))) {
      assert.equal(answer.status, 200, answer.text);
      assert.deepEqual(answer.json.map((h) => h.path), ['Heron.md']);
    }
    await within(5_000, 'a second open_vault', openForeground(live, path.join(channels, 'second')));
    assert.equal(tiles.requests.filter((r) => silent(r.path)).length, 2);
  });

  test('a request past its time limit falls through to its message and the next waiting tiles are asked in order', async () => {
    const first = await within(30_000, 'the first held tile', held[0]);
    assert.equal(first.text, 'the map server could not be reached (the request timed out)');
    await until(() => tiles.requests.filter((r) => r.path.startsWith('/10/')).length >= 4, 'the next two requests', 30_000);
    assert.deepEqual(tiles.requests.filter((r) => r.path.startsWith('/10/')).slice(2, 4).map((r) => r.path).sort(),
      ['/10/2/0.png', '/10/3/0.png']);
  });

  test('every held call is answered within its bound: the stale tile with its bytes, the rest timed out', async () => {
    const left = heldAt + CALL_BOUND_MS + SLACK_MS - Date.now();
    const answers = await within(left, `all ${held.length} held tiles`, Promise.all(held));
    const stale = answers.pop();
    assert.equal(stale.status, 200, stale.text);
    assert.deepEqual(Buffer.from(stale.bytes), PNG);
    for (const answer of answers) assert.equal(answer.text, 'the map server could not be reached (the request timed out)');
  });
});
