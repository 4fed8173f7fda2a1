// Starting and stopping a real `tavlen --serve` for host tests, and small request helpers.
// Each server runs with HOME and the XDG folders in a fresh temporary folder, removed on stop().
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';

export function binaryPath() {
  return process.env.TAVLEN_BINARY ?? path.resolve('build/tavlen');
}

// A helper program built beside the tests (tests/programs/<name>.cpp).
export function testProgram(name) {
  return path.join(path.dirname(binaryPath()), name);
}

const LINE = /^Tavlen serves on (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([A-Za-z0-9_-]+)$/;

// The environment that makes `home` the program's home: HOME and the XDG folders below it.
export function homeFolders(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
  };
}

// `home`: a folder of the caller's to use as HOME (prepared beforehand), removed on stop() too
// unless `keepHome` (for a test that starts the program again on the same home).
// `cwd`: the folder the program runs in (the test's own by default).
export async function startServe({ binary = binaryPath(), args = ['--serve'], env = {}, home, keepHome = false, cwd } = {}) {
  home ??= fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-host-'));
  const folders = homeFolders(home);
  const child = spawn(binary, args, {
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...folders, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd,
  });
  let stderr = '';
  let preface = '';  // standard output before the address line
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  let quitAsked;
  const asked = new Promise((resolve) => { quitAsked = resolve; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const line = await new Promise((resolve, reject) => {
    exited.then(() => keepHome || fs.rmSync(home, { recursive: true, force: true }));
    // Log records go to standard output too; the address line is the one that starts "Tavlen serves on".
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address line within 60 s; stderr: ${stderr}`)), 60_000);
    const onData = (chunk) => {
      out += chunk;
      for (let end = out.indexOf('\n'); end >= 0; end = out.indexOf('\n')) {
        const line = out.slice(0, end);
        out = out.slice(end + 1);
        if (!line.startsWith('Tavlen serves on ')) preface += `${line}\n`;
        if (line.startsWith('Tavlen serves on ')) {
          clearTimeout(timer);
          child.stdout.off('data', onData);
          // Later records are drained so that the server never blocks on a full pipe, and read for
          // the line that says a stop signal asked the pages on its event stream to save.
          const said = '[lifecycle] quit asked for: ';
          let rest = out;
          child.stdout.on('data', (more) => {
            rest += more;
            if (rest.includes(said)) quitAsked();
            rest = rest.slice(-said.length);
          });
          resolve(line);
          return;
        }
      }
    };
    child.stdout.on('data', onData);
    exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`exited with ${code} before serving; stderr: ${stderr}`)); });
  });
  const match = LINE.exec(line);
  if (!match) throw new Error(`unexpected address line: ${JSON.stringify(line)}`);
  const [, base, port, token] = match;
  const server = {
    home, line, base, port: Number(port), token, child, exited, stdout: preface,
    get stderr() { return stderr; },
    // POST /ipc/<name>. body: undefined (none), a Uint8Array (raw bytes) or any JSON value.
    async call(name, body, { headers = {}, auth = true } = {}) {
      const init = { method: 'POST', headers: { ...headers } };
      if (auth) init.headers.authorization = `Bearer ${token}`;
      if (body instanceof Uint8Array) {
        init.body = body;
        init.headers['content-type'] ??= 'application/octet-stream';
      } else if (body !== undefined) {
        init.body = JSON.stringify(body);
        init.headers['content-type'] ??= 'application/json';
      }
      const response = await fetch(base + 'ipc/' + encodeURIComponent(name), init);
      const type = response.headers.get('content-type') ?? '';
      const bytes = new Uint8Array(await response.arrayBuffer());
      const text = new TextDecoder().decode(bytes);
      return { status: response.status, type, headers: response.headers, bytes, text,
               json: type.startsWith('application/json') ? JSON.parse(text) : undefined };
    },
    // The JSON answer of a call that must succeed; any other answer throws with its text.
    async ok(name, body) {
      const answer = await server.call(name, body);
      if (answer.status !== 200) throw new Error(`${name} answered ${answer.status}: ${answer.text}`);
      return answer.json;
    },
    // Ends the server at once, as a test's end: when a page holds its event stream, SIGTERM first
    // asks the page to save and waits for its answer, and a second SIGTERM stops it without that.
    async stop() {
      const running = () => child.exitCode === null && child.signalCode === null;
      if (running()) child.kill('SIGTERM');
      asked.then(() => { if (running()) child.kill('SIGTERM'); });
      const result = await exited;
      if (!keepHome) fs.rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
  return server;
}

// The user whom file rights bind that a host runs as where the tests run as root: a test of
// what a host may not read, write or move can then never touch what root may.
export const runsAsRoot = process.getuid() === 0;
const unprivileged = 65534;  // nobody

// Where the tests run as root, hands `folder` and everything in it to that user.
export function giveToUnprivileged(folder) {
  if (!runsAsRoot) return;
  for (const at of [folder, ...fs.readdirSync(folder, { recursive: true }).map((name) => path.join(folder, name))]) {
    fs.lchownSync(at, unprivileged, unprivileged);
  }
}

// startServe as that user (through setpriv, on `home` given to it) where the tests run as root,
// else as the user running the tests; throws when the host runs as root all the same.
export async function startServeUnprivileged({ binary = binaryPath(), args = ['--serve'], home, env = {} }) {
  giveToUnprivileged(home);
  const id = String(unprivileged);
  const server = await startServe({
    home,
    env,
    ...(runsAsRoot ? { binary: '/usr/bin/setpriv', args: [`--reuid=${id}`, `--regid=${id}`, '--clear-groups', '--', binary, ...args] } : { binary, args }),
  });
  const uid = /^Uid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${server.child.pid}/status`, 'utf8'))?.[1];
  if (uid === '0') {
    await server.stop();
    throw new Error('the host runs as root');
  }
  return server;
}

// A request through node:http, which lets a test set any header (Host included).
export function rawRequest({ port, method = 'GET', path: target = '/', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text: Buffer.concat(chunks).toString() }));
    });
    request.on('error', reject);
    if (body !== undefined) request.write(body);
    request.end();
  });
}

// Every event of /events from now on, with a wait for the first one that matches.
export async function eventLog(server) {
  const controller = new AbortController();
  const response = await fetch(`${server.base}events?token=${server.token}`, { signal: controller.signal });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const events = [];
  let wake = () => {};
  (async () => {
    let buffered = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffered += decoder.decode(value, { stream: true });
      for (let end = buffered.indexOf('\n\n'); end >= 0; end = buffered.indexOf('\n\n')) {
        const lines = buffered.slice(0, end).split('\n');
        buffered = buffered.slice(end + 2);
        const name = lines.find((l) => l.startsWith('event: '))?.slice(7);
        const data = lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
        if (name) events.push({ name, data: JSON.parse(data) });
      }
      wake();
    }
  })().catch(() => {});
  return {
    events,
    indexReady: (folder) => events.filter((e) => e.name === 'index-ready' && e.data.path === folder).map((e) => e.data),
    async waitFor(match, ms = 60_000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const found = events.find(match);
        if (found) return found.data;
        if (Date.now() > deadline) throw new Error('no matching event; seen: ' + JSON.stringify(events));
        await new Promise((resolve) => { wake = resolve; setTimeout(resolve, 200); });
      }
    },
    close: () => controller.abort(),
  };
}

// Writes `text` to `folder`/`relative`, making the folders on the way.
export function writeNote(folder, relative, text) {
  const file = path.join(folder, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A server and its event log for the tests of one suite: started before them, stopped after.
// The answer's `server` and `log` are set once the suite's `before` has run.
export function serveForSuite() {
  const live = {};
  before(async () => {
    live.server = await startServe();
    live.log = await eventLog(live.server);
  });
  after(async () => {
    live.log?.close();
    await live.server?.stop();
  });
  return live;
}

// Calls on the suite's server that must answer: `ok` asserts a 200 and answers its JSON, `refused`
// asserts a 400 and answers its text.
export function answers(live) {
  return {
    async ok(name, args) {
      const answer = await live.server.call(name, args);
      assert.equal(answer.status, 200, `${name}: ${answer.text}`);
      return answer.json;
    },
    async refused(name, args) {
      const answer = await live.server.call(name, args);
      assert.equal(answer.status, 400, `${name} answered ${answer.text}`);
      return answer.text;
    },
  };
}

// Opens `folder` as the foreground channel and waits for its index; answers the open's answer.
export async function openForeground(live, folder, ms) {
  const opened = await live.server.call('open_vault', { path: folder });
  assert.equal(opened.status, 200, opened.text);
  await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === opened.json.epoch, ms);
  return opened.json;
}
