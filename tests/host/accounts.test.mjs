// The accounts commands through a real `tavlen --serve`: the server address in config.json, and
// the sign-in listener's answers to a browser, to connections that are not its callback, and to
// a second request or a second listen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

let server;
before(async () => { server = await startServe(); });
after(() => server.stop());

const configFile = () => path.join(server.home, '.config', 'com.orvek.tavlen', 'config.json');

describe('server address', () => {
  test('is kept exactly as sent, cleared when blank, and refused when not text', async () => {
    assert.equal(await server.ok('get_server_url'), null);
    assert.equal(await server.ok('set_server_url', { url: ' https://sync.example/ ' }), null);
    assert.equal(await server.ok('get_server_url'), ' https://sync.example/ ');
    assert.equal(JSON.parse(fs.readFileSync(configFile(), 'utf8')).server_url, ' https://sync.example/ ');
    const refused = await server.call('set_server_url', { url: 5 });
    assert.notEqual(refused.status, 200);
    assert.match(refused.text, /invalid args `url` for command `set_server_url`/);
    assert.equal(await server.ok('get_server_url'), ' https://sync.example/ ');
    for (const blank of [{ url: '' }, { url: ' \t\n' }, { url: null }, {}]) {
      await server.ok('set_server_url', { url: 'x' });
      await server.ok('set_server_url', blank);
      assert.equal(await server.ok('get_server_url'), null);
      assert.equal(JSON.parse(fs.readFileSync(configFile(), 'utf8')).server_url, null);
    }
  });
});

// One raw HTTP exchange with the listener; answers the whole reply ('' when refused).
// `end`: tell the listener that nothing more comes once `text` is sent.
const send = (port, text, { end = false } = {}) => new Promise((resolve) => {
  const socket = net.connect(port, '127.0.0.1');
  let reply = '';
  socket.on('connect', () => (end ? socket.end(text) : socket.write(text)));
  socket.on('data', (d) => { reply += d; });
  socket.on('error', () => resolve(''));
  socket.on('close', () => resolve(reply));
});

describe('credential store arguments', () => {
  test('are read before the store is touched, serviceKey first', async () => {
    for (const [args, key] of [[{}, 'serviceKey'], [{ serviceKey: 'k' }, 'value'], [{ serviceKey: 'k', value: 5 }, 'value']]) {
      const refused = await server.call('keychain_set', args);
      assert.notEqual(refused.status, 200);
      assert.match(refused.text, new RegExp(`invalid args \`${key}\` for command \`keychain_set\``));
    }
  });
});

describe('browser sign-in', () => {
  test('the code reaches the wait; a second request finds nobody', async () => {
    const { port, state } = await server.ok('google_oauth_listen');
    assert.match(state, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const reply = await send(port, `GET /cb?state=${state}&code=the-code HTTP/1.1\r\nHost: x\r\n\r\n`);
    assert.match(reply, /^HTTP\/1\.1 200 OK\r\n/);
    assert.equal(await server.ok('google_oauth_await', { provider: 'google' }), 'the-code');
    assert.equal(await send(port, `GET /cb?state=${state}&code=again HTTP/1.1\r\n\r\n`), '');
    const again = await server.call('google_oauth_await', { provider: 'google' });
    assert.equal(again.text.includes('oauth: no listen in progress'), true);
  });

  test('connections that are not the callback get the failure page and the sign-in still completes', async () => {
    const { port, state } = await server.ok('google_oauth_listen');
    // A browser's preconnect that stays silent, then five strays of other kinds.
    const idle = net.connect(port, '127.0.0.1');
    await new Promise((resolve) => idle.on('connect', resolve));
    for (const stray of ['', 'GET /favicon.ico HTTP/1.1\r\n\r\n', 'GET /cb?state=wrong&code=c HTTP/1.1\r\n\r\n',
      `GET /cb?State=${state}&code=c HTTP/1.1\r\n\r\n`, `GET /cb?code=c HTTP/1.1\r\n\r\n`]) {
      const reply = await send(port, stray, { end: true });
      assert.match(reply, /^HTTP\/1\.1 400 Bad Request\r\n/, JSON.stringify(stray));
      assert.match(reply, /<title>Sign-in failed · Tavlen<\/title>/);
    }
    const reply = await send(port, `GET /cb?state=${state}&code=the-code HTTP/1.1\r\n\r\n`);
    assert.match(reply, /^HTTP\/1\.1 200 OK\r\n/);
    assert.match(reply, /<title>Signed in · Tavlen<\/title>/);
    assert.equal(await server.ok('google_oauth_await', { provider: 'microsoft' }), 'the-code');
    idle.destroy();
  });

  test('each listen ends the one before, so 2,000 of them leave one listener behind', async () => {
    const threads = () => fs.readdirSync(`/proc/${server.child.pid}/task`).length;
    // The ports the program itself listens on (a LISTEN row has state 0A): the namespace's table lists
    // every process's sockets, so only the rows of the program's own socket inodes count.
    const listening = () => {
      const own = new Set();
      for (const fd of fs.readdirSync(`/proc/${server.child.pid}/fd`)) {
        const target = (() => { try { return fs.readlinkSync(`/proc/${server.child.pid}/fd/${fd}`); } catch { return ''; } })();
        const inode = /^socket:\[(\d+)\]$/.exec(target)?.[1];
        if (inode !== undefined) own.add(inode);
      }
      return new Set(fs.readFileSync(`/proc/${server.child.pid}/net/tcp`, 'utf8').split('\n')
        .map((row) => row.trim().split(/\s+/)).filter((f) => f[3] === '0A' && own.has(f[9]))
        .map((f) => parseInt(f[1].split(':')[1], 16)));
    };
    await server.ok('get_server_url');
    const before = threads();
    const ports = [];
    for (let i = 0; i < 2000; i += 1) ports.push((await server.ok('google_oauth_listen')).port);
    // The system may hand the last listen a port an earlier one had: that port is the live one's.
    const last = ports.at(-1);
    const stillOpen = () => {
      const open = listening();
      return ports.slice(0, -1).filter((p) => p !== last && open.has(p));
    };
    // Each replaced listener ends within about 100 ms; a loaded machine is given 10 s (no timed test here).
    for (const until = Date.now() + 10_000; Date.now() < until && (threads() > before + 1 || stillOpen().length); ) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(threads() <= before + 1, true, `${threads()} threads, ${before} before`);
    assert.deepEqual(stillOpen(), []);
    assert.equal(listening().has(ports.at(-1)), true);
  });
});
