// The updater through the serve door of an installed copy (a folder that `make package` made,
// unpacked into a temporary folder): the check of an HTTPS update host on loopback, the download
// with its progress events, and the install that swaps the folder; and every refusal, after which
// the folder is as it was, nothing unpacked is left beside it, and the program still starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binaryPath, eventLog, startServe } from './support.mjs';
import { installPackage, packageBuild, scriptPackage, startUpdateHost, testCertificates, testReleaseKey } from './update_host.mjs';

const running = execFileSync(binaryPath(), ['--version'], { encoding: 'utf8' }).trim().replace(/^tavlen /, '');
let root;
let host;
let key;
let certificates;
let built;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-updater-'));
  certificates = testCertificates(root);
  key = testReleaseKey();
  host = await startUpdateHost(certificates);
  built = packageBuild(root, path.dirname(binaryPath()), key.pem);
});
after(async () => {
  await host?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

// A fresh install of the build in its own folder, served; answers the server and the install's parent.
async function installed(t, name) {
  const parent = path.join(root, name);
  const program = installPackage(parent, built.bytes, { endpoint: `${host.base}latest.json`, pubkey: key.pubkey, caFile: certificates.caFile });
  const server = await startServe({ binary: program });
  t.after(() => server.stop());
  return { server, parent, program };
}

const versionOf = (program) => execFileSync(program, ['--version'], { encoding: 'utf8' }).trim();

test('make package builds a folder that names its version, with its manifest and signature', () => {
  assert.equal(built.manifest.version, running);
  assert.equal(built.platform, 'linux-x86_64');
  const listing = execFileSync('tar', ['-tzf', '-'], { input: built.bytes, encoding: 'utf8' }).split('\n').filter(Boolean).sort();
  assert.deepEqual(listing, ['tavlen/', 'tavlen/release.json', 'tavlen/tavlen', 'tavlen/tavlen-window.so']);
});

test('a newer signed package is found, downloaded with progress and swapped in', async (t) => {
  const { server, parent, program } = await installed(t, 'update');
  const bytes = scriptPackage(root, '99.1.0');
  host.offer({ version: '99.1.0', bytes, signature: key.sign(bytes) });
  assert.deepEqual(await server.ok('plugin:updater:check'), {
    version: '99.1.0', notes: '## 99.1.0\n- Faster sync', date: '2026-12-01T00:00:00Z',
  });
  const events = await eventLog(server);
  t.after(() => events.close());
  assert.equal(await server.ok('plugin:updater:download-and-install'), null);
  // The event stream may bring the last events after the answer.
  await events.waitFor((e) => e.name === 'updater:download' && e.data.event === 'Finished');
  const download = events.events.filter((e) => e.name === 'updater:download').map((e) => e.data);
  assert.deepEqual(download[0], { event: 'Started', data: { contentLength: bytes.length } });
  assert.deepEqual(download.at(-1), { event: 'Finished' });
  const progress = download.filter((e) => e.event === 'Progress').reduce((sum, e) => sum + e.data.chunkLength, 0);
  assert.equal(progress, bytes.length);
  assert.equal(versionOf(program), 'tavlen 99.1.0');
  // The previous folder stays until the new program has started once; this copy's updater settings go along.
  assert.deepEqual(fs.readdirSync(parent).sort(), ['tavlen', 'tavlen.previous']);
  assert.equal(versionOf(path.join(parent, 'tavlen.previous', 'tavlen')), `tavlen ${running}`);
  assert.ok(fs.existsSync(path.join(parent, 'tavlen', 'updater.json')));
  // Asked again before a restart came, the updater does not install it a second time.
  assert.ok(await server.ok('plugin:updater:check'));
  assert.equal(await server.ok('plugin:updater:download-and-install'), null);
  assert.equal(versionOf(path.join(parent, 'tavlen.previous', 'tavlen')), `tavlen ${running}`);
});

test('each bad update is refused with its reason and changes nothing', async (t) => {
  const { server, parent, program } = await installed(t, 'refusals');
  const good = scriptPackage(root, '99.2.0');
  const other = testReleaseKey();
  const installRefused = async (offer, reason) => {
    host.offer({ version: '99.2.0', ...offer });
    assert.ok(await server.ok('plugin:updater:check'), 'the check offers the update');
    const answer = await server.call('plugin:updater:download-and-install');
    assert.equal(answer.status, 400, reason);
    assert.match(answer.text, reason);
    assert.equal(answer.text.split('\n').length, 1);
    assert.deepEqual(fs.readdirSync(parent), ['tavlen'], `${reason}: nothing left beside the program`);
    assert.equal(versionOf(program), `tavlen ${running}`);
  };
  await installRefused({ bytes: good, signature: other.sign(good) }, /the update's signature was made with another key/);
  await installRefused({ bytes: good, signature: key.sign(Buffer.concat([good, Buffer.from('x')])) },
    /the update's signature does not match the download/);
  await installRefused({ bytes: good, signature: '' }, /the update's signature is not valid/);
  await installRefused({ bytes: good, signature: key.sign(good), cut: true }, /the download ended before all of it arrived/);
  await installRefused({ bytes: good, signature: key.sign(good), announce: 600 * 1024 * 1024 }, /larger than the \d+ bytes allowed/);
  const older = scriptPackage(root, '99.2.0', `tavlen ${running}`);
  await installRefused({ bytes: older, signature: key.sign(older) }, new RegExp(`the package holds tavlen ${running}, not tavlen 99.2.0`));

  // Offers that the check turns down.
  host.offer({ version: '99.2.0', bytes: good, signature: key.sign(good), platform: 'linux-riscv64' });
  assert.equal((await server.call('plugin:updater:check')).text, 'the update v99.2.0 has no package for linux-x86_64');
  for (const version of [running, '0.0.1']) {
    host.offer({ version, bytes: good, signature: key.sign(good) });
    assert.equal(await server.ok('plugin:updater:check'), null, `${version} is not newer`);
  }
  assert.match((await server.call('plugin:updater:download-and-install')).text, /there is no update to install/);
  // The program still starts and answers.
  assert.deepEqual(fs.readdirSync(parent), ['tavlen']);
  const again = await startServe({ binary: program });
  t.after(() => again.stop());
  assert.equal(await again.ok('plugin:app:version'), running);
});
