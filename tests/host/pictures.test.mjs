// Channel pictures for the page through the serve door: an address asked for with
// `channel_file_url` loads as an <img> in real Chromium without the token in it, is refused to
// other sites and after the channel closes its grant, and a link inside the channel that leads
// outside it is refused, also within a list of paths asked for at once. The picture commands'
// bytes travel raw both ways.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { rawRequest, startServe } from './support.mjs';
import { chromium } from '../../frontend/node_modules/playwright-core/index.mjs';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';

// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');

function frame(meta, payload) {
  const m = Buffer.from(JSON.stringify(meta));
  const head = Buffer.alloc(4);
  head.writeUInt32LE(m.length);
  return new Uint8Array(Buffer.concat([head, m, payload]));
}

describe('channel pictures through the serve door', () => {
  let server;
  let root;
  let epoch;
  before(async () => {
    server = await startServe();
    const parent = path.join(server.home, 'Documents');
    fs.mkdirSync(parent, { recursive: true });
    const created = await server.call('create_vault', { parent, name: 'Pictures' });
    assert.equal(created.status, 200, created.text);
    root = created.json.path;
    epoch = created.json.epoch;
  });
  after(async () => { await server?.stop(); });

  test('a picture written through the frame reads back byte for byte', async () => {
    const written = await server.call('picture_write', frame({ relPath: 'media/dot.png', expectedEpoch: epoch }, PNG));
    assert.equal(written.text, '"written"');
    const read = await server.call('picture_read', { relPath: 'media/dot.png', expectedEpoch: epoch });
    assert.equal(read.type, 'application/octet-stream');
    assert.deepEqual(Buffer.from(read.bytes), PNG);
    const sha = crypto.createHash('sha256').update(PNG).digest('hex');
    const census = await server.call('picture_census', { known: [], expectedEpoch: epoch });
    assert.deepEqual(census.json.pictures.map((p) => [p.path, p.sha256]), [['media/dot.png', sha]]);
  });

  test('an <img> of a channel picture loads in Chromium; the address carries no token', async (t) => {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
             '--disable-component-update', '--disable-quic', '--no-first-run', '--disable-sync'],
    });
    t.after(async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    });
    const page = await context.newPage();
    await page.goto(`${server.base}?token=${server.token}`);
    const address = (await server.call('channel_file_url', { relPath: 'media/dot.png', expectedEpoch: epoch })).json;
    assert.match(address, /^\/files\/[0-9a-f]{64}$/);
    assert.ok(!address.includes(server.token));
    const loaded = await page.evaluate((src) => new Promise((resolve) => {
      const img = document.createElement('img');
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve('error');
      img.src = src;
      document.body.appendChild(img);
    }), address);
    assert.deepEqual(loaded, [1, 1]);
  });

  test('other sites, unknown capabilities and links that leave the channel are refused', async () => {
    const address = (await server.call('channel_file_url', { relPath: 'media/dot.png', expectedEpoch: epoch })).json;
    const host = `127.0.0.1:${server.port}`;
    const own = await rawRequest({ port: server.port, path: address, headers: { host } });
    assert.equal(own.status, 200);
    assert.equal(own.headers['content-type'], 'image/png');
    const cross = await rawRequest({ port: server.port, path: address, headers: { host, 'sec-fetch-site': 'cross-site' } });
    assert.equal(cross.status, 403);
    const guessed = await rawRequest({ port: server.port, path: '/files/' + '0'.repeat(64), headers: { host } });
    assert.equal(guessed.status, 404);
    // A link inside the channel to a picture outside it: no address is made for it...
    const outside = path.join(server.home, 'outside.png');
    fs.writeFileSync(outside, PNG);
    fs.symlinkSync(outside, path.join(root, 'media', 'away.png'));
    const refused = await server.call('channel_file_url', { relPath: 'media/away.png', expectedEpoch: epoch });
    assert.equal(refused.status, 400);
    assert.equal(refused.text, 'a linked folder or file inside the channel is not followed');
    // ...and a folder swapped for a link after the address was made is not followed either.
    fs.writeFileSync(path.join(root, 'swap.png'), PNG);
    const swapAddress = (await server.call('channel_file_url', { relPath: 'swap.png', expectedEpoch: epoch })).json;
    fs.rmSync(path.join(root, 'swap.png'));
    fs.symlinkSync(outside, path.join(root, 'swap.png'));
    const swapped = await rawRequest({ port: server.port, path: swapAddress, headers: { host } });
    assert.equal(swapped.status, 403);
  });

  test('a folder swapped back and forth with a link to outside never gives the outside file', async () => {
    const host = `127.0.0.1:${server.port}`;
    const outside = path.join(server.home, 'outside-race');
    fs.mkdirSync(outside);
    fs.writeFileSync(path.join(outside, 'p.png'), 'OUTSIDE');
    fs.mkdirSync(path.join(root, 'race-real'));
    fs.writeFileSync(path.join(root, 'race-real', 'p.png'), 'INSIDE');
    fs.symlinkSync(outside, path.join(root, 'race-link'));
    // "race" is the real folder and the link in turn, as fast as renames go.
    const swapper = spawn('python3', ['-c', `
import os
os.chdir(${JSON.stringify(root)})
while True:
    os.rename('race-real', 'race'); os.rename('race', 'race-real')
    os.rename('race-link', 'race'); os.rename('race', 'race-link')
`], { stdio: 'ignore' });
    const seen = new Set();
    try {
      for (let i = 0; i < 600; i++) {
        const [read, url] = await Promise.all([
          server.call('picture_read', { relPath: 'race/p.png', expectedEpoch: epoch }),
          server.call('channel_file_url', { relPath: 'race/p.png', expectedEpoch: epoch }),
        ]);
        if (read.status === 200) seen.add(Buffer.from(read.bytes).toString());
        if (url.status === 200) {
          const file = await rawRequest({ port: server.port, path: url.json, headers: { host } });
          if (file.status === 200) seen.add(file.text);
        }
      }
    } finally {
      swapper.kill();
    }
    assert.ok(!seen.has('OUTSIDE'), 'a read followed the swapped-in link');
  });

  test('a list of paths gets its addresses in one call, in its order, with null for a link that leaves the channel', async () => {
    const host = `127.0.0.1:${server.port}`;
    fs.mkdirSync(path.join(root, 'list'), { recursive: true });
    fs.writeFileSync(path.join(root, 'list', 'one.png'), PNG);
    fs.writeFileSync(path.join(root, 'list', 'two.md'), 'two');
    const outside = path.join(server.home, 'outside-list.png');
    fs.writeFileSync(outside, PNG);
    fs.symlinkSync(outside, path.join(root, 'list', 'away.png'));
    const answer = await server.call('channel_file_url', {
      relPaths: ['list/two.md', 'list/away.png', 'list/one.png', 'list/two.md'],
      expectedEpoch: epoch,
    });
    assert.equal(answer.status, 200, answer.text);
    const [two, away, one, twoAgain] = answer.json;
    assert.equal(away, null);
    assert.notEqual(two, twoAgain);
    const get = (address) => rawRequest({ port: server.port, path: address, headers: { host } });
    assert.equal((await get(two)).text, 'two');
    assert.equal((await get(twoAgain)).text, 'two');
    const picture = await get(one);
    assert.equal(picture.headers['content-type'], 'image/png');
    assert.equal(Number(picture.headers['content-length']), PNG.length);
    assert.deepEqual((await server.call('channel_file_url', { relPaths: [], expectedEpoch: epoch })).json, []);
    for (const args of [{ relPath: 'list/one.png', relPaths: ['list/one.png'] }, {}]) {
      const refused = await server.call('channel_file_url', { ...args, expectedEpoch: epoch });
      assert.equal(refused.status, 400);
      assert.equal(refused.text, 'channel_file_url takes either relPath or relPaths.');
    }
  });
});
