// `make package` makes a release only from a build that names its maker's real contact to the map
// tile server: scripts/package.mjs --release against build folders whose CMake cache holds the
// placeholder, a reserved or malformed contact, or a real one. A refused build writes nothing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { contactFault } from '../../scripts/maker-contact.mjs';
import { testReleaseKey } from './update_host.mjs';

const repo = path.resolve(import.meta.dirname, '../..');

describe('the maker contact of a release', () => {
  let work;
  let keyFile;

  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-package-contact-'));
    keyFile = path.join(work, 'key.pem');
    fs.writeFileSync(keyFile, testReleaseKey().pem, { mode: 0o600 });
  });
  after(() => fs.rmSync(work, { recursive: true, force: true }));

  // A build folder holding a program that only names its version, and the cache lines given.
  function buildFolder(name, cacheLines) {
    const build = path.join(work, name);
    fs.mkdirSync(build);
    fs.writeFileSync(path.join(build, 'tavlen'), "#!/bin/sh\necho 'tavlen 1.2.3'\n", { mode: 0o755 });
    fs.writeFileSync(path.join(build, 'tavlen-window.so'), 'module');
    if (cacheLines) fs.writeFileSync(path.join(build, 'CMakeCache.txt'), ['# cache', ...cacheLines, ''].join('\n'));
    return build;
  }
  const cacheOf = (site, email) => [`TAVLEN_MAKER_SITE:STRING=${site}`, `TAVLEN_MAKER_EMAIL:STRING=${email}`];
  const packageRun = (build, ...more) => spawnSync('node', [path.join(repo, 'scripts/package.mjs'), '--build', build,
    '--key', keyFile, '--out', path.join(build, 'out'), ...more], { encoding: 'utf8' });

  test('placeholders, reserved names and malformed contacts are refused; real ones pass', () => {
    for (const [site, email, fault] of [
      ['https://tavlen.invalid', 'maps@tavlen.invalid', /^TAVLEN_MAKER_SITE https:\/\/tavlen\.invalid is a reserved name \(\.invalid\)$/],
      ['https://orvek.com', 'maps@tavlen.invalid', /^TAVLEN_MAKER_EMAIL maps@tavlen\.invalid is a reserved name/],
      ['https://www.example.com/contact', 'a@orvek.com', /reserved name \(example\.com\)/],
      ['https://localhost', 'a@orvek.com', /is not a full domain name/],
      ['https://127.0.0.1', 'a@orvek.com', /is an address, not a name/],
      ['http://orvek.com', 'a@orvek.com', /is not an https address/],
      ['orvek.com', 'a@orvek.com', /is not a web address/],
      ['https://orvek.com', 'maps at orvek.com', /^TAVLEN_MAKER_EMAIL "maps at orvek.com" is not an e-mail address$/],
      ['https://orvek.com', undefined, /TAVLEN_MAKER_EMAIL "" is not an e-mail address/],
      ['https://orvek.com', 'maps@shop.test', /reserved name \(\.test\)/],
      ['https://orvek.com/maps', 'maps@orvek.com', null],
      ['https://tiles.orvek.co.uk', 'Maps.Team@orvek.co.uk', null],
    ]) {
      const found = contactFault({ site, email });
      if (fault) assert.match(found ?? '', fault, `${site} ${email}`);
      else assert.equal(found, null, `${site} ${email}`);
    }
  });

  test('a release from a build with a placeholder contact or none is refused and writes nothing', () => {
    for (const [name, lines] of [['placeholder', cacheOf('https://tavlen.invalid', 'maps@tavlen.invalid')], ['no-cache', null]]) {
      const build = buildFolder(name, lines);
      const run = packageRun(build, '--release');
      assert.equal(run.status, 2, run.stderr);
      assert.match(run.stderr, /^package: a release must name its maker's real contact to the map tile server, and TAVLEN_MAKER_SITE .* MAKER_SITE=https:/);
      assert.equal(run.stderr.trim().split('\n').length, 1);
      assert.equal(fs.existsSync(path.join(build, 'out')), false);
    }
    // Without --release (the tests' own packages) the placeholder still packs.
    const build = buildFolder('test-package', cacheOf('https://tavlen.invalid', 'maps@tavlen.invalid'));
    assert.equal(packageRun(build).status, 0);
  });

  test('a release from a build with a real contact is packed and signed', () => {
    const build = buildFolder('real', cacheOf('https://orvek.com', 'maps@orvek.com'));
    const run = packageRun(build, '--release');
    assert.equal(run.status, 0, run.stderr);
    const written = fs.readdirSync(path.join(build, 'out')).sort();
    assert.equal(written.length, 3, written.join(' '));
    assert.equal(written[0], 'latest.json');
    assert.match(written[1], /^tavlen-1\.2\.3-linux-[^.]+\.tar\.gz$/);
    assert.equal(written[2], `${written[1]}.sig`);
  });
});
