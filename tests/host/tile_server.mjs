// A TLS tile server of a test's own on 127.0.0.1, and a `tavlen --serve` pointed at it: a
// certificate authority and a server certificate made with openssl for the run, the CA handed to
// the program through its map tile settings (never an environment variable), and answers the test
// scripts per tile path.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startServe } from './support.mjs';

export const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from('tile')]);

export function makeCertificates(folder) {
  const run = (...args) => execFileSync('openssl', args, { cwd: folder, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
      '-subj', '/CN=tavlen test ca');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  fs.writeFileSync(path.join(folder, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  run('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
      '-days', '2', '-extfile', 'ext.cnf');
}

// A tile server whose answer for each path is set in `script`: { status, headers, body, delayMs },
// or { hang: true } for a request that is read and never answered. It records every request;
// close() ends the connections still open.
export async function startTileServer(folder) {
  const script = new Map();
  const requests = [];
  const sockets = new Set();
  const server = https.createServer({
    key: fs.readFileSync(path.join(folder, 'server.key')),
    cert: fs.readFileSync(path.join(folder, 'server.pem')),
  }, (request, response) => {
    requests.push({ path: request.url, headers: request.headers });
    const answer = script.get(request.url) ?? { status: 404 };
    if (answer.hang) return;
    const send = () => {
      response.writeHead(answer.status, answer.headers ?? {});
      response.end(answer.body ?? '');
    };
    if (answer.delayMs) setTimeout(send, answer.delayMs); else send();
  });
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    script, requests, port: server.address().port,
    close: () => new Promise((r) => { server.close(r); for (const socket of sockets) socket.destroy(); }),
  };
}

// A certificate authority, a tile server and a `tavlen --serve` whose map tile settings name them.
// `settings`: further map tile settings. `app.cacheDir` is the program's tile cache; stop() ends all
// three and removes their folders.
export async function startServeWithTiles({ settings: more = {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-tiles-'));
  makeCertificates(work);
  const tiles = await startTileServer(work);
  // The program's settings folder is made before it starts, with the map tile settings in it.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-tiles-home-'));
  const settings = path.join(home, '.config', 'com.orvek.tavlen');
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'map-tiles.json'),
    JSON.stringify({ host: `127.0.0.1:${tiles.port}`, caFile: path.join(work, 'ca.pem'), ...more }));
  const app = await startServe({ home });
  app.cacheDir = path.join(home, '.cache', 'com.orvek.tavlen', 'map-tiles');
  const stopApp = app.stop;
  const stop = async () => {
    const exit = await stopApp();
    await tiles.close();
    fs.rmSync(work, { recursive: true, force: true });
    return exit;
  };
  return { app, tiles, stop };
}
