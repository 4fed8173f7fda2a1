// Bursts at the serve door: a thousand calls at once through the page's own transport are all
// answered, and thousands of idle sockets without the token never keep the page's next call out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { transformWithOxc } from '../../frontend/node_modules/vite/dist/node/index.js';
import { startServe } from './support.mjs';

const kPrefix = '.tavlen-transport-';

// Whether the process `pid` still runs.
function running(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Removes the folders that runs of this test left when they were killed: those named after a
// process that has ended, and unnamed ones over a minute old; never one a run still going uses.
function removeLeftFolders(modules) {
  for (const name of fs.readdirSync(modules)) {
    if (!name.startsWith(kPrefix)) continue;
    const folder = path.join(modules, name);
    const pid = Number(/^(\d+)-/.exec(name.slice(kPrefix.length))?.[1]);
    const left = pid ? !running(pid) : Date.now() - fs.statSync(folder).mtimeMs > 60_000;
    if (left) fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The page's transport module, compiled from its source for Node with the modules it imports from
// beside it; the folder sits under the page's node_modules so that its packages resolve, and is
// named after this process so that a later run knows it left when this one was killed.
async function pageTransport() {
  const native = path.resolve(import.meta.dirname, '../../frontend/src/native');
  const modules = path.resolve(import.meta.dirname, '../../frontend/node_modules');
  removeLeftFolders(modules);
  const folder = fs.mkdtempSync(path.join(modules, `${kPrefix}${process.pid}-`));
  const compile = async (name, done = new Set()) => {
    if (done.has(name)) return;
    done.add(name);
    const source = path.join(native, `${name}.ts`);
    const { code } = await transformWithOxc(fs.readFileSync(source, 'utf8'), source, { lang: 'ts' });
    const local = [...code.matchAll(/from ["']\.\/([\w.-]+)["']/g)].map((m) => m[1]);
    fs.writeFileSync(path.join(folder, `${name}.mjs`), code.replace(/from (["'])\.\/([\w.-]+)\1/g, 'from $1./$2.mjs$1'));
    for (const next of local) await compile(next, done);
  };
  try {
    await compile('transport');
    return await import(path.join(folder, 'transport.mjs'));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// How many files this process may hold open.
function openFileLimit() {
  return Number(execFileSync('/bin/sh', ['-c', 'ulimit -n']).toString().trim());
}

describe('bursts at the serve door', () => {
  let server;
  let transport;
  const statuses = [];
  before(async () => {
    server = await startServe();
    const { createTransport } = await pageTransport();
    transport = createTransport({
      location: { protocol: 'http:', origin: server.base.replace(/\/$/, ''), href: `${server.base}?token=${server.token}` },
      history: { replaceState() {} },
      // Every answer the door gives, retried ones included.
      fetch: async (url, init) => {
        const response = await fetch(url, init);
        statuses.push(response.status);
        return response;
      },
      host: {},
    });
  });
  after(async () => {
    const { code, signal } = await server.stop();
    assert.equal(code, 0, `the server ended with ${code ?? signal}; stderr: ${server.stderr}`);
  });

  test('1,000 concurrent calls through the page transport are all answered', async (t) => {
    statuses.length = 0;
    const home = await transport.invoke('home_dir');
    const results = await Promise.allSettled(Array.from({ length: 1000 }, () => transport.invoke('home_dir')));
    const failed = results.filter((r) => r.status === 'rejected').map((r) => String(r.reason));
    assert.deepEqual(failed.slice(0, 5), [], `${failed.length} of 1,000 calls failed`);
    for (const result of results) assert.equal(result.value, home);
    // The door either answers at once or asks for a retry; it never hangs up on a call.
    assert.deepEqual([...new Set(statuses)].filter((s) => s !== 200 && s !== 503), []);
    t.diagnostic(`${statuses.filter((s) => s === 503).length} answers were 503 and retried`);
  });

  test('with 4,000 idle sockets held, the next call answers at once', async (t) => {
    const kIdle = 4000;
    const limit = openFileLimit();
    if (limit < kIdle + 512) return t.skip(`holding ${kIdle} sockets needs about ${kIdle + 512} file handles; this process may open ${limit}`);
    // Sockets that send nothing; one the door closes is opened again at once, so that 4,000 stay held.
    let holding = true;
    const idle = new Set();
    const hold = () => {
      const socket = net.connect(server.port, '127.0.0.1');
      idle.add(socket);
      socket.on('error', () => {});
      socket.on('close', () => {
        idle.delete(socket);
        if (holding) hold();
      });
      return new Promise((resolve) => { socket.once('connect', resolve); socket.once('close', resolve); });
    };
    try {
      await Promise.all(Array.from({ length: kIdle }, hold));
      for (let i = 0; i < 3; i++) {
        const started = Date.now();
        const answer = await server.call('home_dir');
        const took = Date.now() - started;
        assert.equal(answer.status, 200, answer.text);
        assert.ok(took < 5000, `call ${i} took ${took} ms`);
      }
      // The page's transport gets through as well.
      assert.equal(typeof (await transport.invoke('home_dir')), 'string');
    } finally {
      holding = false;
      for (const socket of idle) socket.destroy();
    }
  });
});
