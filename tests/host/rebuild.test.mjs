// The index rebuild through a real `tavlen --serve`: the rebuild that follows every open, the
// command `rebuild_index`, and `index-ready` on the event stream.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { serveForSuite, writeNote as write } from './support.mjs';

// Rows of the channel's index through the sqlite3 shell, or null when it is not installed.
function query(folder, sql) {
  try {
    return execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(folder, '.context', 'index.sqlite'), sql], { encoding: 'utf8' })
      .split('\n').filter((line) => line !== '');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

// The threads of process `pid` that spent `ms` sleeping in short steps: found asleep in
// clock_nanosleep at nearly every look (every 10 ms), waking at least 20 times. Read from /proc.
const SLEEP_CALL = { x64: 230, arm64: 115 }[process.arch];
async function napping(pid, ms) {
  assert.ok(SLEEP_CALL, `the number of clock_nanosleep on ${process.arch} is not known here`);
  const threads = () => fs.readdirSync(`/proc/${pid}/task`);
  const read = (thread, file) => {
    try { return fs.readFileSync(`/proc/${pid}/task/${thread}/${file}`, 'utf8'); } catch { return ''; }
  };
  const switches = (thread) => Number(/^voluntary_ctxt_switches:\s+(\d+)$/m.exec(read(thread, 'status'))?.[1] ?? 0);
  const first = new Map(threads().map((thread) => [thread, switches(thread)]));
  const asleep = new Map();
  let looks = 0;
  for (const end = Date.now() + ms; Date.now() < end; looks++) {
    for (const thread of threads())
      if (read(thread, 'syscall').startsWith(`${SLEEP_CALL} `)) asleep.set(thread, (asleep.get(thread) ?? 0) + 1);
    await sleep(10);
  }
  return new Set([...asleep].filter(([thread, n]) =>
    n >= 0.8 * looks && first.has(thread) && switches(thread) - first.get(thread) >= 20).map(([thread]) => thread));
}

const isReady = (folder, epoch) => (e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === epoch;

describe('index rebuild', () => {
  const live = serveForSuite();

  test('a reopen follows what changed while the channel was closed, with one index-ready', async () => {
    const { server, log } = live;
    const folder = path.join(server.home, 'Documents', 'Changing');
    const other = path.join(server.home, 'Documents', 'Other');
    write(folder, 'a.md', '# Alpha\n[[b]] [[c]]');
    write(folder, 'b.md', 'b');
    write(folder, 'dir/c.md', 'c');
    write(folder, 'gone.md', 'gone');
    write(other, 'x.md', 'x');

    const first = await server.call('open_vault', { path: folder });
    assert.equal(first.status, 200, first.text);
    const ready = await log.waitFor(isReady(folder, first.json.epoch));
    assert.deepEqual(Object.keys(ready), ['path', 'epoch', 'ok', 'ms', 'vault']);
    assert.equal(ready.ok, true);
    assert.equal(ready.vault, first.json.key);
    assert.equal(typeof ready.ms, 'number');
    const closing = await server.call('open_vault', { path: other });
    assert.equal(closing.status, 200, closing.text);

    // Outside the program while the channel is closed: edited, added, removed, renamed.
    write(folder, 'a.md', '# Alpha two\n[[c2]] [[new]]');
    fs.utimesSync(path.join(folder, 'a.md'), 2_000_000_000, 2_000_000_000);
    write(folder, 'new.md', 'new');
    fs.rmSync(path.join(folder, 'gone.md'));
    fs.mkdirSync(path.join(folder, 'moved'));
    fs.renameSync(path.join(folder, 'dir', 'c.md'), path.join(folder, 'moved', 'c2.md'));

    const again = await server.call('open_vault', { path: folder });
    assert.equal(again.status, 200, again.text);
    const reopened = await log.waitFor(isReady(folder, again.json.epoch));
    assert.equal(reopened.ok, true);
    await sleep(500);
    assert.equal(log.indexReady(folder).filter((e) => e.epoch === again.json.epoch).length, 1);

    const notes = query(folder, 'SELECT path, title FROM notes ORDER BY path');
    if (notes === null) return;  // no sqlite3 shell here: the event is what can be seen
    assert.deepEqual(notes, ['a.md|Alpha two', 'b.md|b', 'moved/c2.md|c2', 'new.md|new']);
    assert.deepEqual(query(folder, 'SELECT id FROM folders ORDER BY id'), ['dir', 'moved']);
    assert.deepEqual(
      query(folder, 'SELECT l.dst_path_raw, d.path FROM links l JOIN notes d ON d.id = l.dst_note_id ORDER BY l.position'),
      ['c2|moved/c2.md', 'new|new.md']);
  });

  test('rebuild_index rebuilds the foreground channel and emits index-ready; a stale epoch is refused', async () => {
    const { server, log } = live;
    const folder = path.join(server.home, 'Documents', 'Asked');
    write(folder, 'one.md', 'one');
    const opened = await server.call('open_vault', { path: folder });
    assert.equal(opened.status, 200, opened.text);
    await log.waitFor(isReady(folder, opened.json.epoch));

    write(folder, 'later.md', 'later');
    const answer = await server.call('rebuild_index', { expectedEpoch: opened.json.epoch });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json, null);
    await log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && log.indexReady(folder).length === 2);
    const reports = log.indexReady(folder);
    assert.equal(reports[1].epoch, opened.json.epoch);
    assert.equal(reports[1].ok, true);
    const notes = query(folder, 'SELECT path FROM notes ORDER BY path');
    if (notes !== null) assert.deepEqual(notes, ['later.md', 'one.md']);

    const stale = await server.call('rebuild_index', { expectedEpoch: opened.json.epoch - 1 });
    assert.equal(stale.status, 400);
    assert.match(stale.text, /^vault-mismatch/);
    await sleep(300);
    assert.equal(log.indexReady(folder).length, 2);
  });

  const count = 20_000;
  // Each note with a few paragraphs, so that the rebuild takes seconds, well past the small
  // channel's few commands even when a disk flush of theirs is slow.
  const writeLarge = (large) => {
    const words = (i) => Array.from({ length: 24 }, (_, k) => `word${(i * 31 + k * 17) % 5000} about ${i + k}`).join(' ');
    for (let i = 0; i < count; i++) {
      const body = [0, 1, 2, 3].map((k) => words(i + k)).join('\n\n');
      write(large, `f${i % 40}/note ${i}.md`, `# Note ${i}\nSome words about ${i}, see [[note ${(i * 7) % count}]] #t${i % 50}\n\n${body}\n`);
    }
  };

  test('a large channel rebuilding does not hold up commands on another channel', async () => {
    const { server, log } = live;
    const large = path.join(server.home, 'Documents', 'Large');
    const small = path.join(server.home, 'Documents', 'Small');
    writeLarge(large);
    write(small, 's.md', 's');

    const big = await server.call('open_vault', { path: large });
    assert.equal(big.status, 200, big.text);
    const opened = await server.call('open_vault', { path: small });
    assert.equal(opened.status, 200, opened.text);
    const epoch = opened.json.epoch;
    const written = await server.call('write_note', { path: 'w.md', content: '[[s]]', expectedEpoch: epoch });
    assert.equal(written.status, 200, written.text);
    const read = await server.call('read_note', { path: 'w.md', expectedEpoch: epoch });
    assert.equal(read.json, '[[s]]');
    const rebuilt = await server.call('rebuild_index', { expectedEpoch: epoch });
    assert.equal(rebuilt.status, 200, rebuilt.text);
    await log.waitFor(isReady(small, epoch));
    // Everything above was answered while the large channel was still rebuilding.
    assert.equal(log.indexReady(large).length, 0, 'the large channel finished first; make it larger');

    const done = await log.waitFor(isReady(large, big.json.epoch), 300_000);
    assert.equal(done.ok, true);
    const notes = query(large, 'SELECT count(*) FROM notes');
    if (notes !== null) assert.deepEqual(notes, [String(count)]);
  });

  test('a change in a rebuilding channel does not hold up opening another channel', async () => {
    const { server, log } = live;
    const large = path.join(server.home, 'Documents', 'Large changing');
    const small = path.join(server.home, 'Documents', 'Small beside');
    writeLarge(large);
    write(small, 's.md', 's');

    const big = await server.call('open_vault', { path: large });
    assert.equal(big.status, 200, big.text);
    // A file written during the rebuild: the watcher takes it up and waits for the channel's
    // index, which the rebuild holds to its end; closing the channel must not wait with it. The
    // watcher's wait is seen as a thread of the host, quiet while the rebuild began, that wakes
    // in short steps once the file is written (it tries the lock every 5 ms).
    const before = await napping(server.child.pid, 500);
    write(large, 'during.md', 'during');
    for (;;) {
      assert.equal(log.indexReady(large).length, 0,
        'the rebuild ended with no thread seen waiting for its lock (or too soon: make the channel larger)');
      const now = await napping(server.child.pid, 300);
      if ([...now].some((thread) => !before.has(thread))) break;
    }
    const opened = await server.call('open_vault', { path: small });
    assert.equal(opened.status, 200, opened.text);
    await log.waitFor(isReady(small, opened.json.epoch));
    assert.equal(log.indexReady(large).length, 0, 'the large channel finished first; make it larger');
    assert.equal((await log.waitFor(isReady(large, big.json.epoch), 300_000)).ok, true);
  });
});
