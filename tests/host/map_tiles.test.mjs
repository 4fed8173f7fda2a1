// `map_tile` against a TLS tile server of the test's own on 127.0.0.1 (tile_server.mjs) whose
// answers the test scripts per tile: PNGs with validators, 304s, 429 with Retry-After, non-PNG
// bodies and a slow answer.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG, startServeWithTiles } from './tile_server.mjs';

describe('map tiles through the serve door', () => {
  let tiles;
  let app;
  let stop;
  const tileCall = (z, x, y) => app.call('map_tile', { z, x, y });
  const requestsFor = (p) => tiles.requests.filter((r) => r.path === p);

  before(async () => {
    ({ app, tiles, stop } = await startServeWithTiles());
  });
  after(async () => {
    await stop?.();
  });

  test('a fresh tile is fetched once, then served from the cache; bad coordinates never reach the server', async () => {
    tiles.script.set('/3/1/2.png', { status: 200, body: PNG,
      headers: { 'content-type': 'image/png', etag: '"v1"', 'cache-control': 'max-age=2592000' } });
    const first = await tileCall(3, 1, 2);
    assert.equal(first.status, 200, first.text);
    assert.equal(first.type, 'application/octet-stream');
    assert.deepEqual(Buffer.from(first.bytes), PNG);
    const ua = requestsFor('/3/1/2.png')[0].headers['user-agent'];
    assert.match(ua, /^tavlen\/\d+\.\d+\.\d+\S* \(\+.+; .+\)$/);
    const record = JSON.parse(fs.readFileSync(path.join(app.cacheDir, '3', '1', '2.json'), 'utf8'));
    assert.equal(record.etag, '"v1"');
    assert.equal(record.last_modified, null);
    assert.ok(record.expires_ms - record.used_ms >= 2_592_000_000);
    const second = await tileCall(3, 1, 2);
    assert.deepEqual(Buffer.from(second.bytes), PNG);
    assert.equal(requestsFor('/3/1/2.png').length, 1);
    assert.equal((await tileCall(20, 0, 0)).text, "zoom 20 is past the map's 19");
    assert.equal((await tileCall(2, 4, 0)).text, 'there is no tile 2/4/0');
  });

  test('a stale tile is asked for with its validators; a 304 renews it and keeps the stored validators', async () => {
    tiles.script.set('/4/2/2.png', { status: 200, body: PNG,
      headers: { 'content-type': 'image/png', etag: '"old"', 'last-modified': 'Sun, 06 Nov 1994 08:49:37 GMT' } });
    assert.equal((await tileCall(4, 2, 2)).status, 200);
    const recordPath = path.join(app.cacheDir, '4', '2', '2.json');
    const stored = JSON.parse(fs.readFileSync(recordPath, 'utf8'));
    fs.writeFileSync(recordPath, JSON.stringify({ ...stored, expires_ms: 1 }));  // expired long ago
    tiles.script.set('/4/2/2.png', { status: 304, headers: { etag: '"new"', 'cache-control': 'max-age=2592000' } });
    const renewed = await tileCall(4, 2, 2);
    assert.deepEqual(Buffer.from(renewed.bytes), PNG);
    const conditional = requestsFor('/4/2/2.png').at(-1).headers;
    assert.equal(conditional['if-none-match'], '"old"');
    assert.equal(conditional['if-modified-since'], 'Sun, 06 Nov 1994 08:49:37 GMT');
    const after304 = JSON.parse(fs.readFileSync(recordPath, 'utf8'));
    assert.equal(after304.etag, '"old"');
    assert.ok(after304.expires_ms - after304.used_ms >= 2_592_000_000);
    tiles.script.set('/4/3/3.png', { status: 304 });
    assert.equal((await tileCall(4, 3, 3)).text, 'the map server answered without a tile');
  });

  test('a body that is not a PNG, a 404 and a slow answer fall back to the stale tile or answer their words', async () => {
    tiles.script.set('/5/0/0.png', { status: 200, body: '<html>', headers: { 'content-type': 'text/html' } });
    assert.equal((await tileCall(5, 0, 0)).text, 'the map server could not be reached (the map server did not send a PNG)');
    assert.equal((await tileCall(5, 0, 1)).text, 'the map server answered 404');
    tiles.script.set('/5/0/2.png', { status: 301, headers: { location: '/3/1/2.png' } });
    assert.equal((await tileCall(5, 0, 2)).text, 'the map server answered 301');
    // The stale tile of the earlier test stands in for an answer that breaks its promise of a PNG.
    fs.writeFileSync(path.join(app.cacheDir, '4', '2', '2.json'),
      JSON.stringify({ etag: null, last_modified: null, expires_ms: 1, used_ms: 1 }));
    tiles.script.set('/4/2/2.png', { status: 200, body: 'nope', headers: { 'content-type': 'image/png' } });
    const stale = await tileCall(4, 2, 2);
    assert.equal(stale.status, 200, stale.text);
    assert.deepEqual(Buffer.from(stale.bytes), PNG);
    assert.ok(JSON.parse(fs.readFileSync(path.join(app.cacheDir, '4', '2', '2.json'), 'utf8')).used_ms > 1);
    // A slow answer still arrives within the client's limit.
    tiles.script.set('/5/1/1.png', { status: 200, body: PNG, delayMs: 300, headers: { 'content-type': 'image/png' } });
    assert.equal((await tileCall(5, 1, 1)).status, 200);
  });

  test('a wait is counted from when the refusal arrived, not from when the call began', async () => {
    // The refusal takes longer than the wait it asks for: counted from the call's start it would be over.
    tiles.script.set('/7/0/0.png', { status: 503, delayMs: 2500, headers: { 'retry-after': '1' } });
    assert.equal((await tileCall(7, 0, 0)).text, 'the map server answered 503');
    assert.equal((await tileCall(7, 0, 1)).text, 'the map server asked the app to wait, so it is not asked again for now');
    // Then the server is asked again once the second has passed.
    tiles.script.set('/7/0/1.png', { status: 200, body: PNG, headers: { 'content-type': 'image/png' } });
    const deadline = Date.now() + 20_000;
    let answer;
    do {
      answer = await tileCall(7, 0, 1);
      if (answer.status !== 200) await new Promise((r) => setTimeout(r, 100));
    } while (answer.status !== 200 && Date.now() < deadline);
    assert.equal(answer.status, 200, answer.text);
  });

  // Last: the wait it sets lasts past the end of the suite.
  test('a 429 with Retry-After stops requests for its wait: cached tiles, stale ones too, are served and others wait', async () => {
    tiles.script.set('/6/0/0.png', { status: 429, headers: { 'retry-after': '3600' } });
    assert.equal((await tileCall(6, 0, 0)).text, 'the map server refused the request (429)');
    const before = tiles.requests.length;
    tiles.script.set('/6/0/1.png', { status: 200, body: PNG, headers: { 'content-type': 'image/png' } });
    assert.equal((await tileCall(6, 0, 1)).text, 'the map server asked the app to wait, so it is not asked again for now');
    const stale = await tileCall(4, 2, 2);  // its record expired long ago
    assert.deepEqual(Buffer.from(stale.bytes), PNG);
    assert.equal(tiles.requests.length, before);
  });
});
