// The serve door's contract: the address line, the token, Host and Origin checks, the headers and
// the page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import fs from 'node:fs';
import { rawRequest, startServe } from './support.mjs';

describe('the serve door', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server.stop(); });

  test('prints one address line with a new URL-safe token of 32 or more characters', async () => {
    assert.match(server.line, /^Tavlen serves on http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]{32,}$/);
    const second = await startServe();
    try {
      assert.notEqual(second.token, server.token);
    } finally {
      await second.stop();
    }
  });

  test('TAVLEN_SERVE_TOKEN fixes the token; one with other characters is refused', async () => {
    const fixed = await startServe({ env: { TAVLEN_SERVE_TOKEN: 'a-fixed_token-for-tests-0123456789' } });
    try {
      assert.equal(fixed.token, 'a-fixed_token-for-tests-0123456789');
      assert.equal((await fixed.call('home_dir')).status, 200);
    } finally {
      await fixed.stop();
    }
    await assert.rejects(startServe({ env: { TAVLEN_SERVE_TOKEN: 'has space&amp' } }), /TAVLEN_SERVE_TOKEN/);
  });

  test('without --serve and without a display it serves, silently', async () => {
    const plain = await startServe({ args: [], env: {} });
    try {
      assert.equal((await plain.call('home_dir')).json, plain.home);
      assert.equal(plain.stderr, '');
    } finally {
      await plain.stop();
    }
  });

  test('a missing or wrong token gets 401', async () => {
    const cases = [
      {},
      { authorization: 'Bearer wrong' },
      { authorization: `Bearer ${server.token}x` },
      { authorization: `Bearer ${server.token.slice(0, -1)}` },
      { authorization: server.token },
      { authorization: `Basic ${server.token}` },
    ];
    for (const headers of cases) {
      const answer = await server.call('home_dir', undefined, { auth: false, headers });
      assert.equal(answer.status, 401, JSON.stringify(headers));
      assert.equal(answer.text, 'The serve token is missing or wrong.');
    }
    const query = await fetch(`${server.base}ipc/home_dir?token=${server.token}`, { method: 'POST' });
    assert.equal(query.status, 401, 'commands take the token only as a bearer');
  });

  test('a foreign Host (DNS rebinding) or Origin gets 403, even with the token', async () => {
    const auth = { authorization: `Bearer ${server.token}` };
    const port = server.port;
    const hosts = [`evil.example:${port}`, `127.0.0.1:${port + 1}`, '127.0.0.1', `127.0.0.2:${port}`, `localhost.evil:${port}`];
    for (const host of hosts) {
      const answer = await rawRequest({ port, method: 'POST', path: '/ipc/home_dir', headers: { ...auth, host } });
      assert.equal(answer.status, 403, host);
    }
    const page = await rawRequest({ port, headers: { host: `evil.example:${port}` } });
    assert.equal(page.status, 403, 'the page too');
    const origins = ['http://evil.example', `http://127.0.0.1:${port + 1}`, `https://127.0.0.1:${port}`, 'null'];
    for (const origin of origins) {
      const answer = await rawRequest({ port, method: 'POST', path: '/ipc/home_dir', headers: { ...auth, origin } });
      assert.equal(answer.status, 403, origin);
    }
    for (const [host, origin] of [[`127.0.0.1:${port}`, `http://127.0.0.1:${port}`], [`localhost:${port}`, `http://localhost:${port}`]]) {
      const answer = await rawRequest({ port, method: 'POST', path: '/ipc/home_dir', headers: { ...auth, host, origin } });
      assert.equal(answer.status, 200, origin);
    }
  });

  test('answers carry no-referrer and no-store; the page has its CSP', async () => {
    for (const answer of [await server.call('home_dir'), await server.call('nope'), await server.call('home_dir', undefined, { auth: false })]) {
      assert.equal(answer.headers.get('referrer-policy'), 'no-referrer');
      assert.equal(answer.headers.get('cache-control'), 'no-store');
    }
    const page = await fetch(`${server.base}?token=${server.token}`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.match(page.headers.get('content-security-policy'), /default-src 'self'/);
    assert.equal(page.headers.get('referrer-policy'), 'no-referrer');
    assert.equal(page.headers.get('cache-control'), 'no-store');
    assert.match(await page.text(), /<!doctype html>/);
    assert.equal((await fetch(`${server.base}no/such/asset.js`)).status, 404);
    assert.equal((await fetch(`${server.base}ipc/home_dir`, { headers: { authorization: `Bearer ${server.token}` } })).status, 405);
  });

  test('answers the app version as the configuration states it, and no other shell operation', async () => {
    const { version } = JSON.parse(fs.readFileSync(new URL('../../config/app.json', import.meta.url), 'utf8'));
    const answer = await server.call('plugin:app:version');
    assert.equal(answer.status, 200);
    assert.equal(answer.json, version);
    assert.equal((await server.call('plugin:app:version', undefined, { auth: false })).status, 401);
    assert.equal((await server.call('plugin:app:identifier')).status, 400);
  });
});
