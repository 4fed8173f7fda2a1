// A channel whose `.context/index.sqlite` is damaged still opens through a real `tavlen --serve`:
// the damaged file is kept beside under a new name, a new index is made from the notes, and
// `index-set-aside` tells the page. A busy index is waited for, never set aside.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { damageAllButFirstLeaf, pageSize, sqlite, zeroPage } from './indexDamage.mjs';
import { answers, serveForSuite, writeNote } from './support.mjs';

const WORDS = ['amberlark', 'birchwick', 'cobaltfen', 'dunmoreth', 'elmquisto', 'fernhollow', 'gorsebrae', 'hazelmoot'];

const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

const garbage = (length) => Buffer.from(Array.from({ length }, (_, i) => (i * 131 + 17) & 0xff));

// Each kind damages the closed channel's index in `context` (`outside`: a folder beyond the
// channel). `keptAs`: what the kept entry is (null when SQLite reads the file as whole and nothing
// is set aside); `lost`: whether the page is told the editing history is gone.
const KINDS = [
  { name: 'truncated to nothing', keptAs: null, damage: (f) => fs.truncateSync(f, 0) },
  { name: 'truncated mid-page', keptAs: 'file', lost: true,
    damage: (f) => fs.truncateSync(f, Math.floor(fs.statSync(f).size / 2) + 100) },
  { name: 'garbage bytes', keptAs: 'file', lost: true, damage: (f) => fs.writeFileSync(f, garbage(20_000)) },
  { name: 'page 1 zeroed', keptAs: 'file', lost: true, damage: (f) => zeroPage(f, 0) },
  { name: 'header magic changed', keptAs: 'file', lost: true,
    damage: (f) => { const b = fs.readFileSync(f); b.write('SQLite format 9', 0, 'latin1'); fs.writeFileSync(f, b); } },
  { name: 'a middle page zeroed', keptAs: 'file', lost: true,
    damage: (f) => zeroPage(f, Math.floor(fs.statSync(f).size / pageSize(f) / 2)) },
  { name: 'a garbage -wal', keptAs: null, damage: (f) => fs.writeFileSync(f + '-wal', garbage(40_000)) },
  { name: 'a garbage -shm', keptAs: null, damage: (f) => fs.writeFileSync(f + '-shm', garbage(32_768)) },
  { name: 'a folder in its place', keptAs: 'folder', lost: false,
    damage: (f) => { fs.rmSync(f); fs.mkdirSync(f); fs.writeFileSync(path.join(f, 'inside.txt'), 'kept'); } },
  { name: 'a link to a file outside', keptAs: 'link', lost: false,
    damage: (f, outside) => { fs.copyFileSync(f, path.join(outside, 'elsewhere.sqlite')); fs.rmSync(f); fs.symlinkSync(path.join(outside, 'elsewhere.sqlite'), f); } },
  { name: 'a dangling link', keptAs: 'link', lost: false,
    damage: (f, outside) => { fs.rmSync(f); fs.symlinkSync(path.join(outside, 'nowhere.sqlite'), f); } },
  { name: 'a folder in place of the -wal', keptAs: 'folder', lost: false,
    damage: (f) => fs.mkdirSync(f + '-wal') },
];

describe('a damaged channel index', () => {
  const live = serveForSuite();
  const { ok } = answers(live);

  // Makes a channel of notes, opens it once so that its index is written, then closes it by
  // opening another; answers the channel's folder and its index file, closed.
  async function indexedChannel(name) {
    const { server, log } = live;
    const folder = path.join(server.home, 'Documents', name);
    WORDS.forEach((word, i) => writeNote(folder, `n${i}.md`, `# Note ${i}\n\n${word} ${'filler text '.repeat(200)}\n`));
    writeNote(folder, 'deep/inner.md', '# Inner\n\nquillmarsh');
    const opened = await ok('open_vault', { path: folder });
    await log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === opened.epoch);
    const elsewhere = path.join(server.home, 'Documents', `${name} other`);
    writeNote(elsewhere, 'x.md', 'x');
    await ok('open_vault', { path: elsewhere });
    const file = path.join(folder, '.context', 'index.sqlite');
    // The last connection to close takes the log away.
    for (let i = 0; i < 100 && fs.existsSync(file + '-wal'); i += 1) await sleep(100);
    assert.ok(!fs.existsSync(file + '-wal'), 'the index was not closed');
    return { folder, file };
  }

  async function reopen(folder) {
    const opened = await ok('open_vault', { path: folder });
    const ready = await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === opened.epoch);
    return { opened, ready };
  }

  async function assertEveryNoteFound() {
    for (const [i, word] of WORDS.entries()) {
      assert.deepEqual((await ok('search_notes', { query: word })).map((h) => h.path), [`n${i}.md`], word);
    }
    assert.deepEqual((await ok('search_notes', { query: 'quillmarsh' })).map((h) => h.path), ['deep/inner.md']);
  }

  for (const kind of KINDS) {
    test(`${kind.name}: the channel opens with every note, the damaged entry kept beside`, async () => {
      const { folder, file } = await indexedChannel(`Damaged ${kind.name}`);
      const outside = path.join(live.server.home, `outside ${kind.name}`);
      fs.mkdirSync(outside);
      kind.damage(file, outside);
      const outsideBefore = fs.readdirSync(outside).map((n) => [n, sha(path.join(outside, n))]);

      const { opened, ready } = await reopen(folder);
      assert.equal(ready.ok, true);
      await assertEveryNoteFound();
      assert.ok(fs.lstatSync(file).isFile(), 'the index is a plain file again');

      const context = path.join(folder, '.context');
      const kept = fs.readdirSync(context).filter((n) => n.includes('.damaged-'));
      const notice = live.log.events.find((e) => e.name === 'index-set-aside' && e.data.path === folder);
      if (kind.keptAs === null) {
        assert.deepEqual(kept, []);
        assert.equal(notice, undefined);
      } else {
        // One entry kept, with the log files SQLite keeps beside a database.
        const main = kept.filter((n) => /^index\.sqlite(-wal)?\.damaged-\d+$/.test(n));
        assert.equal(main.length, 1, `kept: ${kept}`);
        assert.deepEqual(kept.filter((n) => n !== main[0] && n !== `${main[0]}-wal` && n !== `${main[0]}-shm`), []);
        const entry = fs.lstatSync(path.join(context, main[0]));
        assert.ok({ file: entry.isFile(), folder: entry.isDirectory(), link: entry.isSymbolicLink() }[kind.keptAs], kind.keptAs);
        assert.deepEqual(notice.data, { vault: opened.key, path: folder, keptAs: path.join(context, main[0]), historyLost: kind.lost });
      }
      // Nothing outside the channel was read through the link, written or made.
      assert.deepEqual(fs.readdirSync(outside).map((n) => [n, sha(path.join(outside, n))]), outsideBefore);
    });
  }

  test('the kept file is the damaged one, with its log beside it, whole', async () => {
    const { folder, file } = await indexedChannel('Kept whole');
    const bytes = fs.readFileSync(file);
    bytes.write('SQLite format 9', 0, 'latin1');
    fs.writeFileSync(file, bytes);
    fs.writeFileSync(file + '-wal', garbage(5000));
    await reopen(folder);
    await assertEveryNoteFound();
    const context = path.join(folder, '.context');
    const kept = fs.readdirSync(context).filter((n) => /^index\.sqlite\.damaged-\d+$/.test(n));
    assert.equal(kept.length, 1, `kept: ${fs.readdirSync(context)}`);
    assert.ok(fs.readFileSync(path.join(context, kept[0])).equals(bytes));
    assert.ok(fs.readFileSync(path.join(context, `${kept[0]}-wal`)).equals(garbage(5000)));
  });

  test('damage the open does not read is met by the first rebuild, which sets the file aside', async () => {
    const { folder, file } = await indexedChannel('Deep damage');
    for (let i = 0; i < 300; i += 1) writeNote(folder, `many/m${i}.md`, `# Many ${i}\n\nmanyword${i}`);
    await reopen(folder);
    await ok('open_vault', { path: path.join(live.server.home, 'Documents', 'Deep damage other') });
    for (let i = 0; i < 100 && fs.existsSync(file + '-wal'); i += 1) await sleep(100);
    // The open reads the first leaf of every table; the rebuild reads every row of the notes.
    const last = sqlite(file, "SELECT max(pageno) FROM dbstat WHERE name = 'notes' AND pagetype = 'leaf'");
    const first = sqlite(file, "SELECT min(pageno) FROM dbstat WHERE name = 'notes' AND pagetype = 'leaf'");
    assert.notEqual(last, first);
    zeroPage(file, Number(last) - 1);

    const { opened, ready } = await reopen(folder);
    assert.equal(ready.ok, true);
    await assertEveryNoteFound();
    assert.deepEqual((await ok('search_notes', { query: 'manyword299' })).map((h) => h.path), ['many/m299.md']);
    const notice = await live.log.waitFor((e) => e.name === 'index-set-aside' && e.data.path === folder);
    assert.equal(notice.vault, opened.key);
    assert.equal(notice.historyLost, true);
    assert.ok(fs.lstatSync(notice.keptAs).isFile());
    assert.match(path.basename(notice.keptAs), /^index\.sqlite\.damaged-\d+$/);
  });

  // The channel reopened over an index whose search table is damaged past its first leaf.
  async function searchDamagedAfterOpen(name) {
    const { folder, file } = await indexedChannel(name);
    damageAllButFirstLeaf(file, 'notes_fts_data');
    const { opened, ready } = await reopen(folder);
    assert.equal(ready.ok, true);
    const setAside = () => live.log.events.find((e) => e.name === 'index-set-aside' && e.data.path === folder);
    assert.equal(setAside(), undefined, 'the open already met the damage');
    return { folder, opened, setAside };
  }

  function assertKeptAside(notice, opened, folder) {
    assert.deepEqual(Object.keys(notice).sort(), ['historyLost', 'keptAs', 'path', 'vault']);
    assert.equal(notice.vault, opened.key);
    assert.equal(notice.historyLost, true);
    assert.equal(path.dirname(notice.keptAs), path.join(folder, '.context'));
    assert.match(path.basename(notice.keptAs), /^index\.sqlite\.damaged-\d+$/);
    assert.ok(fs.lstatSync(notice.keptAs).isFile());
  }

  test('rebuild_index reads the whole index: damage in the search table is set aside and made again', async () => {
    const { folder, opened } = await searchDamagedAfterOpen('Asked to repair');
    const before = live.log.indexReady(folder).length;
    assert.equal(await ok('rebuild_index', { expectedEpoch: opened.epoch }), null);
    // Told, with the rebuild's outcome. The events come on a connection of their own, so on a busy
    // machine they can reach the test after the answer.
    assertKeptAside(await live.log.waitFor((e) => e.name === 'index-set-aside' && e.data.path === folder), opened, folder);
    await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && live.log.indexReady(folder).length > before);
    const readies = live.log.indexReady(folder).filter((r) => r.epoch === opened.epoch);
    assert.equal(readies.at(-1).ok, true);
    await assertEveryNoteFound();
  });

  test('a command that meets damage after the open sets the index aside; the next ones find every note', async () => {
    const { folder, opened, setAside } = await searchDamagedAfterOpen('Met by a search');
    const before = live.log.indexReady(folder).length;
    const met = await live.server.call('search_notes', { query: WORDS[0] });
    assert.equal(met.status, 400, met.text);
    assert.match(met.text, /malformed/);
    const notice = await live.log.waitFor((e) => e.name === 'index-set-aside' && e.data.path === folder);
    assertKeptAside(notice, opened, folder);
    await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && live.log.indexReady(folder).length > before);
    assert.equal(live.log.indexReady(folder).at(-1).ok, true);
    assert.equal(live.log.indexReady(folder).at(-1).epoch, opened.epoch);
    await assertEveryNoteFound();
    assert.equal(live.log.events.filter((e) => e.name === 'index-set-aside' && e.data.path === folder).length, 1);
    assert.equal(setAside().data.keptAs, notice.keptAs);
  });

  // What may stand at `.context` where the channel keeps its folder.
  const CONTEXT_IN_THE_WAY = [
    { name: 'a plain file', make: (at) => fs.writeFileSync(at, 'not a folder'), kept: (s) => s.isFile() && fs.readFileSync(s.at, 'utf8') === 'not a folder' },
    { name: 'a pipe', make: (at) => execFileSync('mkfifo', [at]), kept: (s) => s.isFIFO() },
  ];
  for (const kind of CONTEXT_IN_THE_WAY) {
    test(`a channel whose .context is ${kind.name} opens, the entry kept beside it`, async () => {
      const folder = path.join(live.server.home, 'Documents', `Context ${kind.name}`);
      writeNote(folder, 'only.md', '# Only\n\nwillowmere');
      kind.make(path.join(folder, '.context'));
      const { ready } = await reopen(folder);
      assert.equal(ready.ok, true);
      assert.deepEqual((await ok('search_notes', { query: 'willowmere' })).map((h) => h.path), ['only.md']);
      assert.ok(fs.lstatSync(path.join(folder, '.context')).isDirectory());
      const kept = fs.readdirSync(folder).filter((n) => n !== 'only.md' && n !== '.context');
      assert.equal(kept.length, 1, `beside: ${kept}`);
      assert.match(kept[0], /^\.context\.damaged-\d+$/);
      const at = path.join(folder, kept[0]);
      assert.ok(kind.kept(Object.assign(fs.lstatSync(at), { at })), kind.name);
      // The tree shows the notes alone.
      assert.deepEqual((await ok('list_children', { path: '' })).map((n) => n.path), ['only.md']);
    });
  }

  test('an index another program holds locked is waited for and kept, with its history', async () => {
    const { folder, file } = await indexedChannel('Held');
    sqlite(file, "INSERT INTO note_ui_state (doc_id, state, updated_at) VALUES ('held-doc', '{}', 1)");
    // Another program holds the file locked past the open's 5 s wait, then lets go.
    const holder = spawn('sqlite3', [file], { stdio: ['pipe', 'ignore', 'ignore'] });
    holder.stdin.write('PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM notes;\n');
    await sleep(1000);
    const reopening = reopen(folder);
    await sleep(7000);
    holder.stdin.end('COMMIT;\n');
    await new Promise((resolve) => holder.on('exit', resolve));
    const { ready } = await reopening;
    assert.equal(ready.ok, true);
    await assertEveryNoteFound();
    assert.deepEqual(fs.readdirSync(path.join(folder, '.context')).filter((n) => n.includes('.damaged-')), []);
    assert.equal(live.log.events.find((e) => e.name === 'index-set-aside' && e.data.path === folder), undefined);
    assert.equal(sqlite(file, "SELECT doc_id FROM note_ui_state WHERE doc_id = 'held-doc'"), 'held-doc');
  });
});
