// Malformed and hostile traffic never crashes or blocks the serve door: after each kind, the server
// still answers a plain call.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

// Sends raw bytes and answers whatever came back once the server closes, once `until` holds for
// it, or after `wait` ms.
function rawExchange(port, bytes, { wait = 5000, end = false, until = () => false } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const finish = () => { clearTimeout(timer); socket.destroy(); resolve(Buffer.concat(chunks).toString()); };
    const timer = setTimeout(finish, wait);
    socket.on('connect', () => { socket.write(bytes); if (end) socket.end(); });
    socket.on('data', (chunk) => { chunks.push(chunk); if (until(Buffer.concat(chunks).toString())) finish(); });
    socket.on('close', () => { clearTimeout(timer); resolve(Buffer.concat(chunks).toString()); });
    socket.on('error', (error) => { if (error.code !== 'ECONNRESET') reject(error); });
  });
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.once('error', reject);
  });
}

describe('the serve door under malformed traffic', () => {
  let server;
  let head;
  before(async () => {
    server = await startServe();
    head = (method, target, extra = '') =>
      `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nAuthorization: Bearer ${server.token}\r\n${extra}`;
  });
  after(async () => {
    const { code, signal } = await server.stop();
    assert.equal(code, 0, `the server ended with ${code ?? signal}; stderr: ${server.stderr}`);
  });

  async function stillServes() {
    const answer = await server.call('home_dir');
    assert.equal(answer.status, 200);
  }

  test('a body over 256 MiB gets 413 with a clear text', async () => {
    const reply = await rawExchange(server.port, head('POST', '/ipc/is_vault',
      'Content-Type: application/json\r\nContent-Length: 268435457\r\n\r\n{"path":'));
    assert.match(reply, /^HTTP\/1\.1 413 /);
    assert.match(reply, /The request body is larger than 256 MiB, the most a call may carry\./);
    await stillServes();
  });

  test('oversized headers get 431; garbage gets 400; truncated bodies are dropped', async () => {
    const big = await rawExchange(server.port, head('GET', '/', `X-Big: ${'a'.repeat(20_000)}\r\n\r\n`));
    assert.match(big, /^HTTP\/1\.1 431 /);
    const garbage = await rawExchange(server.port, 'NOT HTTP AT ALL\r\n\r\n');
    assert.match(garbage, /^HTTP\/1\.1 400 /);
    const truncated = await rawExchange(server.port,
      head('POST', '/ipc/is_vault', 'Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{"pa'), { end: true });
    assert.equal(truncated, '');
    const noHost = await rawExchange(server.port, 'GET / HTTP/1.1\r\n\r\n');
    assert.match(noHost, /^HTTP\/1\.1 403 /);
    await stillServes();
  });

  test('10,000 connections opened and dropped one after another', async () => {
    for (let i = 0; i < 10_000; i++) {
      const socket = await connect(server.port);
      socket.destroy();
    }
    await stillServes();
  });

  test('500 idle connections at once do not block a call', async () => {
    const idle = [];
    for (let i = 0; i < 500; i++) idle.push(await connect(server.port));
    // Half of them have sent the start of a request and then nothing more.
    for (const socket of idle.slice(0, 250)) socket.write('POST /ipc/home_dir HTTP/1.1\r\nHost: 127');
    try {
      await stillServes();
      const calls = await Promise.all(Array.from({ length: 20 }, () => server.call('home_dir')));
      for (const answer of calls) assert.equal(answer.status, 200);
    } finally {
      for (const socket of idle) socket.destroy();
    }
    await stillServes();
  });

  test('a keep-alive connection answers many calls in turn', async () => {
    const request = head('POST', '/ipc/home_dir', 'Content-Length: 0\r\n\r\n');
    const answers = (text) => text.match(/HTTP\/1\.1 200 OK/g)?.length ?? 0;
    const reply = await rawExchange(server.port, request.repeat(50), { wait: 60_000, until: (text) => answers(text) >= 50 });
    assert.equal(answers(reply), 50);
  });
});
