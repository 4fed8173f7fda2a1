// The update host of the updater tests: a certificate authority and a certificate for 127.0.0.1
// made with openssl at run time, a release key of the test's own, signed packages, and an HTTPS
// server on loopback that serves what the test puts up (whole, cut short, or announced larger).
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { publicKeyText, releaseKey, signatureText } from '../../scripts/release-signing.mjs';

const repo = path.resolve(import.meta.dirname, '../..');

// A CA and a server certificate for 127.0.0.1 in `folder`; answers the CA's file and the server's key pair.
export function testCertificates(folder) {
  const at = (name) => path.join(folder, name);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', at('ca.key'),
    '-out', at('ca.pem'), '-days', '2', '-subj', '/CN=Tavlen test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', at('server.key'),
    '-out', at('server.csr'), '-subj', '/CN=127.0.0.1');
  fs.writeFileSync(at('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  ssl('x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'), '-CAcreateserial',
    '-out', at('server.pem'), '-days', '2', '-extfile', at('server.ext'));
  return { caFile: at('ca.pem'), key: fs.readFileSync(at('server.key')), cert: fs.readFileSync(at('server.pem')) };
}

// A release key made for the test.
export function testReleaseKey() {
  const pem = generateKeyPairSync('ed25519').privateKey.export({ type: 'pkcs8', format: 'pem' });
  const key = releaseKey(pem);
  return { pem, pubkey: publicKeyText(key), sign: (bytes) => Buffer.from(signatureText(key, bytes, 'timestamp:1\tfile:package')).toString('base64') };
}

// Packs `files` ({name: [text, mode]}) as the folder "tavlen" of a gzip tar archive; answers its bytes.
export function packFolder(folder, files) {
  const stage = fs.mkdtempSync(path.join(folder, 'stage-'));
  fs.mkdirSync(path.join(stage, 'tavlen'));
  for (const [name, [text, mode]] of Object.entries(files)) {
    fs.writeFileSync(path.join(stage, 'tavlen', name), text, { mode: mode ?? 0o644 });
  }
  const archive = path.join(stage, 'package.tar.gz');
  execFileSync('tar', ['--format=gnu', '-czf', archive, '-C', stage, 'tavlen']);
  const bytes = fs.readFileSync(archive);
  fs.rmSync(stage, { recursive: true, force: true });
  return bytes;
}

// A package whose program only answers `--version` with `says`.
export function scriptPackage(folder, version, says = `tavlen ${version}`) {
  return packFolder(folder, {
    tavlen: [`#!/bin/sh\n[ "$1" = --version ] && echo '${says}'\n`, 0o755],
    'release.json': [JSON.stringify({ version, platform: 'linux-x86_64' }) + '\n'],
  });
}

// A package whose program answers `--version` with `version`, and otherwise adds a line to
// `marker` and starts `program` with its arguments: an update that runs on as a real program.
export function relaunchingPackage(folder, version, program, marker) {
  return packFolder(folder, {
    tavlen: [`#!/bin/sh\n[ "$1" = --version ] && { echo 'tavlen ${version}'; exit 0; }\necho "$@" >> '${marker}'\nexec '${program}' "$@"\n`, 0o755],
    'release.json': [JSON.stringify({ version, platform: 'linux-x86_64' }) + '\n'],
  });
}

// `make package`'s archive of the build in `build` (its program and window module), signed with `pem`.
export function packageBuild(folder, build, pem) {
  const keyFile = path.join(folder, 'release-key.pem');
  fs.writeFileSync(keyFile, pem, { mode: 0o600 });
  const out = path.join(folder, `package-${path.basename(build)}`);
  execFileSync('node', [path.join(repo, 'scripts/package.mjs'), '--build', build, '--key', keyFile, '--out', out,
    '--url', 'https://127.0.0.1/'], { stdio: 'ignore' });
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'latest.json'), 'utf8'));
  const [platform] = Object.keys(manifest.platforms);
  const archive = path.join(out, path.basename(new URL(manifest.platforms[platform].url).pathname));
  return { manifest, platform, bytes: fs.readFileSync(archive) };
}

// Unpacks a package's archive into `parent` ("parent/tavlen") and points its updater at `host`.
export function installPackage(parent, bytes, { endpoint, pubkey, caFile }) {
  fs.mkdirSync(parent, { recursive: true });
  const archive = path.join(parent, '..', `install-${Date.now()}.tar.gz`);
  fs.writeFileSync(archive, bytes);
  execFileSync('tar', ['-xzf', archive, '-C', parent]);
  fs.rmSync(archive);
  fs.writeFileSync(path.join(parent, 'tavlen', 'updater.json'), JSON.stringify({ endpoint, pubkey, caFile }));
  return path.join(parent, 'tavlen', 'tavlen');
}

// The HTTPS server: `offer({version, bytes, signature, platform, cut, announce, hold})` serves the
// manifest and its package; `cut` ends the package after half its bytes, `announce` sends that
// Content-Length instead of the real one, `hold` (a promise) keeps the answer until it settles.
// `requests` lists the paths asked for.
export async function startUpdateHost(certificates) {
  const routes = new Map();
  const requests = [];
  const server = https.createServer({ key: certificates.key, cert: certificates.cert }, async (request, response) => {
    const where = new URL(request.url, 'https://127.0.0.1').pathname;
    requests.push(where);
    const route = routes.get(where);
    if (!route) {
      response.writeHead(404).end('not here');
      return;
    }
    await route.hold;
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(route.announce ?? route.bytes.length) });
    if (route.cut) {
      response.write(route.bytes.subarray(0, route.bytes.length >> 1), () => response.destroy());
      return;
    }
    response.end(route.bytes);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const base = `https://127.0.0.1:${server.address().port}/`;
  return {
    base,
    requests,
    // The manifest for `version` with its package at /<name>.
    offer({ version, bytes, signature, platform = 'linux-x86_64', notes = `## ${version}\n- Faster sync`, name = `tavlen-${version}.tar.gz`, ...options }) {
      routes.set(`/${name}`, { bytes, ...options });
      const manifest = { version, notes, pub_date: '2026-12-01T00:00:00Z', platforms: { [platform]: { url: base + name, signature } } };
      routes.set('/latest.json', { bytes: Buffer.from(JSON.stringify(manifest)) });
    },
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };
}
