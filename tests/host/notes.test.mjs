// The note commands end to end through a real serve door on a real channel folder: guarded saves,
// creates, renames, trash and deletes, the refusals that protect the channel, and a save loop
// killed with SIGKILL that must always leave one whole saved version.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

async function openChannel(server, name) {
  const root = path.isAbsolute(name) ? name : path.join(server.home, name);
  fs.mkdirSync(root, { recursive: true });
  const answer = await server.call('open_test_channel', { path: root });
  assert.equal(answer.status, 200, answer.text);
  const epoch = answer.json;
  const call = async (command, args = {}) => server.call(command, { ...args, expectedEpoch: epoch });
  const ok = async (command, args) => {
    const answer = await call(command, args);
    assert.equal(answer.status, 200, `${command}: ${answer.text}`);
    return answer.json;
  };
  const refused = async (command, args) => {
    const answer = await call(command, args);
    assert.equal(answer.status, 400, `${command} was not refused`);
    return answer.text;
  };
  return { root, epoch, call, ok, refused };
}

// Every file and folder below `root`, as relative paths, for "nothing changed" checks.
function snapshot(root) {
  const out = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
      out.push(rel);
      if (entry.isDirectory()) walk(path.join(dir, entry.name), rel);
    }
  };
  walk(root, '');
  return out.sort();
}

describe('note commands over the serve door', () => {
  let server;
  let ch;
  before(async () => {
    server = await startServe({ binary: testProgram('notes_serve_door'), args: [] });
    ch = await openChannel(server, 'Channel');
  });
  after(async () => { await server.stop(); });

  test('a save with the current hash writes; a stale hash answers "changed" and leaves the file', async () => {
    assert.equal(await ch.ok('write_note', { path: 'Plan.md', content: 'one', expectedHash: sha256('') }), 'written');
    assert.equal(await ch.ok('read_note', { path: 'Plan.md' }), 'one');
    assert.equal(await ch.ok('write_note', { path: 'Plan.md', content: 'two', expectedHash: sha256('one').toUpperCase() }), 'written');
    assert.equal(await ch.ok('write_note', { path: 'Plan.md', content: 'three', expectedHash: sha256('one'), durable: false }), 'changed');
    assert.equal(fs.readFileSync(path.join(ch.root, 'Plan.md'), 'utf8'), 'two');
    assert.deepEqual(fs.readdirSync(ch.root).filter((n) => n.endsWith('.tmp')), []);
    assert.equal(await ch.ok('note_exists', { path: 'Plan.md' }), true);
    assert.equal(await ch.ok('note_exists', { path: 'Nope.md' }), false);
  });

  test('note_hashes answers the hash of what each file holds now, null where no file can be read', async () => {
    fs.mkdirSync(path.join(ch.root, 'Hashes/Sub'), { recursive: true });
    fs.writeFileSync(path.join(ch.root, 'Hashes/a.md'), 'alpha');
    fs.writeFileSync(path.join(ch.root, 'Hashes/empty.md'), '');
    fs.writeFileSync(path.join(ch.root, 'Hashes/bytes.md'), Buffer.from([0xff, 0x00]));
    const paths = ['Hashes/a.md', 'Hashes/empty.md', 'Hashes/bytes.md', 'Hashes/Sub', 'Hashes/none.md', '../outside.md'];
    const want = [sha256('alpha'), sha256(''), sha256(Buffer.from([0xff, 0x00])), null, null, null];
    assert.deepEqual(await ch.ok('note_hashes', { paths }), want);
    fs.writeFileSync(path.join(ch.root, 'Hashes/a.md'), 'alpha 2');
    assert.deepEqual(await ch.ok('note_hashes', { paths: ['Hashes/a.md'] }), [sha256('alpha 2')]);
    assert.deepEqual(await ch.ok('note_hashes', { paths: [] }), []);
    await ch.refused('note_hashes', { paths: 'Hashes/a.md' });
  });

  test('an unguarded save refuses to replace a file that is not text', async () => {
    fs.writeFileSync(path.join(ch.root, 'bin.md'), Buffer.from([0xff, 0xfe, 0x00]));
    const text = await ch.refused('write_note', { path: 'bin.md', content: 'x' });
    assert.match(text, /holds bytes that are not text, so it was not replaced\.$/);
    assert.deepEqual([...fs.readFileSync(path.join(ch.root, 'bin.md'))], [0xff, 0xfe, 0x00]);
    assert.equal(await ch.ok('write_note_if_missing', { path: 'bin.md', content: 'x' }), false);
    assert.equal(await ch.ok('write_note_if_missing', { path: 'deep/er/new.md', content: 'x' }), true);
    assert.equal(fs.readFileSync(path.join(ch.root, 'deep/er/new.md'), 'utf8'), 'x');
    assert.match(await ch.refused('read_note', { path: 'bin.md' }), /^Couldn't read the note .*bin\.md: stream did not contain valid UTF-8$/);
    assert.deepEqual(await ch.ok('note_held', { path: 'bin.md' }), { held: true, reason: 'notText' });
    assert.deepEqual(await ch.ok('note_held', { path: 'deep' }), { held: false, reason: null });
  });

  // Reads of notes other programs keep writing wait for them without holding a thread: more such
  // reads than the host has workers leave an unrelated save free to answer first.
  test('reads waiting on notes still being written hold up no save of another note', async () => {
    fs.mkdirSync(path.join(ch.root, 'Logs'), { recursive: true });
    const logs = Array.from({ length: 20 }, (_, k) => `Logs/log ${k}.md`);
    const handles = logs.map((rel) => fs.openSync(path.join(ch.root, rel), 'a'));
    const append = () => handles.forEach((fd) => fs.writeSync(fd, 'a line\n'));
    append();
    const writing = setInterval(append, 100);
    try {
      let answeredReads = 0;
      const reads = logs.map((rel) => ch.call('read_note', { path: rel }).then((answer) => { answeredReads++; return answer; }));
      assert.equal(await ch.ok('write_note', { path: 'Unrelated.md', content: 'saved' }), 'written');
      assert.equal(answeredReads, 0, 'a read answered while its note was still being written');
      clearInterval(writing);
      handles.forEach((fd) => fs.closeSync(fd));
      handles.length = 0;
      for (const [k, answer] of (await Promise.all(reads)).entries()) {
        assert.equal(answer.status, 200, answer.text);
        assert.equal(answer.json, fs.readFileSync(path.join(ch.root, logs[k]), 'utf8'));
      }
    } finally {
      clearInterval(writing);
      handles.forEach((fd) => fs.closeSync(fd));
    }
    assert.equal(fs.readFileSync(path.join(ch.root, 'Unrelated.md'), 'utf8'), 'saved');
  });

  test('create, rename and trash round trips; renames never replace', async () => {
    assert.equal(await ch.ok('create_note', { parent: '/Projects/', name: '  Ideas ' }), 'Projects/Ideas.md');
    assert.equal(await ch.ok('create_note', { parent: 'Projects', name: 'Plan.MD' }), 'Projects/Plan.MD');
    assert.equal(await ch.refused('create_note', { parent: 'Projects', name: 'Ideas' }), 'a note with that name already exists');
    assert.equal(await ch.refused('create_note', { parent: '', name: 'a\\b' }), 'name cannot contain path separators');
    assert.equal(await ch.refused('create_note', { parent: '', name: 'a\u200bb' }), 'A name cannot contain invisible or control characters.');
    assert.equal(await ch.ok('create_folder', { parent: '', name: 'a/b' }), 'a/b');
    assert.equal(await ch.refused('create_folder', { parent: '', name: 'a' }), 'a folder with that name already exists');
    assert.equal(await ch.ok('ensure_folder', { path: 'a/b' }), false);
    assert.equal(await ch.refused('ensure_folder', { path: 'x/.git/y' }), 'refusing to create a folder in an ignored dir');

    await ch.ok('write_note', { path: 'Projects/Ideas.md', content: 'ideas' });
    assert.equal(await ch.refused('rename_path', { from: 'Projects/Ideas.md', to: 'Projects/Plan.MD' }), 'destination already exists');
    assert.equal(fs.readFileSync(path.join(ch.root, 'Projects/Ideas.md'), 'utf8'), 'ideas');
    assert.equal(fs.readFileSync(path.join(ch.root, 'Projects/Plan.MD'), 'utf8'), '');
    assert.equal(await ch.refused('rename_path', { from: 'nope.md', to: 'x.md' }), 'source path does not exist');
    assert.equal(await ch.ok('rename_path', { from: 'Projects', to: 'Archive/2024/Projects' }), 'Archive/2024/Projects');
    assert.equal(fs.readFileSync(path.join(ch.root, 'Archive/2024/Projects/Ideas.md'), 'utf8'), 'ideas');

    const stamp = '2024-01-02_3';
    await ch.ok('write_note', { path: 'Notes/Plan.md', content: 'first' });
    assert.equal(await ch.ok('trash_note', { path: 'Notes/Plan.md', stamp }), `.context/trash/${stamp}/Notes/Plan.md`);
    await ch.ok('write_note', { path: 'Notes/Plan.md', content: 'second' });
    assert.equal(await ch.ok('trash_note', { path: 'Notes/Plan.md', stamp }), `.context/trash/${stamp}/Notes/Plan (2).md`);
    assert.equal(fs.existsSync(path.join(ch.root, 'Notes/Plan.md')), false);
    assert.equal(fs.readFileSync(path.join(ch.root, `.context/trash/${stamp}/Notes/Plan (2).md`), 'utf8'), 'second');
    for (const bad of ['', '.x', 'a b', 'a/b', 'ä']) {
      assert.equal(await ch.refused('trash_note', { path: 'Archive/2024/Projects/Ideas.md', stamp: bad }), 'invalid trash stamp');
    }
    assert.equal(await ch.refused('trash_note', { path: 'Archive', stamp }), 'refusing to trash a directory');
    assert.equal(await ch.refused('trash_note', { path: 'gone.md', stamp }), 'path does not exist');
    assert.equal(await ch.ok('write_trash_copy', { path: 'never/was.md', stamp, content: 'kept' }), `.context/trash/${stamp}/never/was.md`);
    assert.deepEqual(await ch.ok('empty_trash', {}), { filesRemoved: 3, bytesFreed: 15 });
    assert.deepEqual(fs.readdirSync(path.join(ch.root, '.context/trash')), []);

    // A copy written again in place: at the name an earlier copy of the note got, never elsewhere.
    const copy = { path: 'Notes/Plan.md', stamp };
    const first = await ch.ok('write_trash_copy', { ...copy, content: 'one' });
    assert.equal(await ch.ok('write_trash_copy', { ...copy, content: 'one two', rewrite: first }), first);
    const second = await ch.ok('write_trash_copy', { ...copy, content: 'other' });
    assert.equal(await ch.ok('write_trash_copy', { ...copy, content: 'other more', rewrite: second }), second);
    const trashed = `.context/trash/${stamp}/Notes`;
    // Copies of notes whose names look numbered: "Plan (3).md" gets its own name, "Plan (2).md"
    // the next free one, as Plan.md's second copy holds its own.
    const third = await ch.ok('write_trash_copy', { path: 'Notes/Plan (3).md', stamp, content: 'three' });
    const twin = await ch.ok('write_trash_copy', { path: 'Notes/Plan (2).md', stamp, content: 'twin' });
    assert.deepEqual([third, twin], [`${trashed}/Plan (3).md`, `${trashed}/Plan (2) (2).md`]);
    // Only a name this note's own copy was given: never another note's copy, whatever its name.
    const others = [['Notes/Plan.md', third], ['Notes/Plan.md', twin], ['Notes/Plan (2).md', second], ['Notes/Plan (3).md', first],
      ['Notes/Plan.md', `${trashed}/Plan (4).md`]];
    for (const rewrite of ['Notes/Plan.md', `${trashed}/Other.md`, `.context/trash/x/Notes/Plan.md`, `${trashed}/Plan (1000).md`, `${trashed}/../Notes/Plan.md`])
      others.push(['Notes/Plan.md', rewrite]);
    for (const [note, rewrite] of others)
      assert.equal(await ch.refused('write_trash_copy', { path: note, stamp, content: 'x', rewrite }), 'not a trash copy of this note', `${note} at ${rewrite}`);
    assert.equal(await ch.ok('write_trash_copy', { path: 'Notes/Plan (2).md', stamp, content: 'twin more', rewrite: twin }), twin);
    assert.deepEqual(fs.readdirSync(path.join(ch.root, trashed)).sort(), ['Plan (2) (2).md', 'Plan (2).md', 'Plan (3).md', 'Plan.md']);
    assert.deepEqual([first, second, third, twin].map((at) => fs.readFileSync(path.join(ch.root, at), 'utf8')),
      ['one two', 'other more', 'three', 'twin more']);
  });

  test('a folder moved into itself is refused before any folder of the new path is made', async () => {
    await ch.ok('write_note', { path: 'Box/Inner/In.md', content: 'in' });
    const before = snapshot(ch.root);
    for (const [from, to] of [['Box', 'Box/Box'], ['Box', 'Box/New/Deep/Box'], ['Box/', 'Box/Inner/Box'], ['Box/Inner', 'Box/Inner/x/y']])
      assert.equal(await ch.refused('rename_path', { from, to }), "a folder can't go inside itself", `${from} -> ${to}`);
    assert.deepEqual(snapshot(ch.root), before);
    // A name that only begins like the folder's is another folder.
    assert.equal(await ch.ok('rename_path', { from: 'Box', to: 'Boxes/Box' }), 'Boxes/Box');
    assert.equal(fs.readFileSync(path.join(ch.root, 'Boxes/Box/Inner/In.md'), 'utf8'), 'in');
  });

  test('text no open channel takes is kept in the trash of the settings folder, never outside it', async () => {
    const trash = path.join(server.home, '.config/com.orvek.tavlen/.context/trash');
    const keep = (args) => server.call('write_app_trash_copy', args);
    const stamp = '2024-01-02T03-04-05-678Z';
    const first = await keep({ path: 'Notes/Ideas/Plan.md', stamp, content: 'late keys' });
    const second = await keep({ path: 'Notes/Ideas/Plan.md', stamp, content: 'later keys' });
    assert.deepEqual([first.json, second.json], [`${trash}/${stamp}/Notes/Ideas/Plan.md`, `${trash}/${stamp}/Notes/Ideas/Plan (2).md`]);
    assert.deepEqual([first.json, second.json].map((at) => fs.readFileSync(at, 'utf8')), ['late keys', 'later keys']);
    // The first name is the channel folder's own name, a label: whatever it is, the copy is kept.
    for (const [label, kept] of [['.notes', 'notes'], ['build', 'build'], ['node_modules', 'node_modules'], ['a:b ', 'a_b'], ['..x.', 'x']]) {
      const answer = await keep({ path: `${label}/Ideas/Plan.md`, stamp, content: label });
      assert.equal(answer.json, `${trash}/${stamp}/${kept}/Ideas/Plan.md`, label);
      assert.equal(fs.readFileSync(answer.json, 'utf8'), label);
    }
    const before = snapshot(server.home);
    for (const [args, text] of [
      [{ path: '../Plan.md', stamp, content: 'x' }, /^Couldn't keep a copy of \.\.\/Plan\.md: /],
      [{ path: 'Notes/../../Plan.md', stamp, content: 'x' }, /^Couldn't keep a copy of Notes\/\.\.\/\.\.\/Plan\.md: /],
      [{ path: '.notes/build/Plan.md', stamp, content: 'x' }, /ignored dir$/],
      [{ path: 'Notes/a:b/Plan.md', stamp, content: 'x' }, /another name/],
      [{ path: 'Notes/Plan.md', stamp: '../x', content: 'x' }, /^Couldn't keep a copy of Notes\/Plan\.md: invalid trash stamp$/],
      [{ path: 'Notes/Plan.md', stamp }, /missing required key content/],
    ]) {
      const answer = await keep(args);
      assert.equal(answer.status, 400, JSON.stringify(args));
      assert.match(answer.text, text);
    }
    assert.deepEqual(snapshot(server.home), before);
  });

  // Copies asked at the same moment for one note and stamp each get a name of their own, so every
  // answer names its own text; a path that names no file is refused before anything is written.
  test('trash copies asked at once keep every text; a path without a file name is refused', async () => {
    const texts = Array.from({ length: 30 }, (_, k) => `text ${k}`);
    for (const [command, stamp, file] of [['write_trash_copy', 'once1', (at) => path.join(ch.root, at)], ['write_app_trash_copy', 'once2', (at) => at]]) {
      const answers = await Promise.all(texts.map((content) => ch.call(command, { path: 'Notes/Plan.md', stamp, content })));
      for (const answer of answers) assert.equal(answer.status, 200, answer.text);
      const names = answers.map((answer) => answer.json);
      assert.equal(new Set(names).size, texts.length, `${command}: ${names.join(', ')}`);
      assert.deepEqual(names.map((at) => fs.readFileSync(file(at), 'utf8')), texts, command);
    }
    const before = snapshot(server.home);
    for (const command of ['write_trash_copy', 'write_app_trash_copy']) {
      for (const folder of ['', '.', 'Notes/', 'Notes/.', 'Notes\\']) {
        const answer = await ch.call(command, { path: folder, stamp: 'S1', content: 'x' });
        assert.equal(answer.status, 400, `${command} ${JSON.stringify(folder)} answered ${answer.text}`);
        assert.match(answer.text, /refusing to trash a directory$/);
      }
    }
    assert.deepEqual(snapshot(server.home), before);
  });

  test('the channel folder and what the app leaves alone are never changed', async () => {
    fs.mkdirSync(path.join(ch.root, 'node_modules'), { recursive: true });
    fs.writeFileSync(path.join(ch.root, 'node_modules/x.md'), 'x');
    const before = snapshot(ch.root);
    for (const target of ['', '.', '/', '.context', '.context/index.sqlite', 'node_modules/x.md', 'a\\.context']) {
      const text = await ch.refused('delete_path', { path: target });
      assert.ok(text.length > 0 && !text.includes('\n'), text);
    }
    assert.equal(await ch.refused('delete_path', { path: '' }), "The channel's own folder can't be changed this way. Nothing was changed.");
    assert.match(await ch.refused('delete_path', { path: '.context/index.sqlite' }), /inside a folder the app leaves alone, so it was not changed\.$/);
    assert.match(await ch.refused('write_note', { path: '.context/config.json.md', content: 'x' }), /leaves alone/);
    assert.match(await ch.refused('rename_path', { from: 'Archive', to: '.git/Archive' }), /leaves alone/);
    assert.match(await ch.refused('rename_path', { from: '.context', to: 'ctx' }), /leaves alone/);
    // A new name the app would leave out is refused by what it is, not as a folder the entry is inside.
    for (const to of ['build', '.Archive', 'notes/node_modules'])
      assert.equal(await ch.refused('rename_path', { from: 'Archive', to }),
        `\u2068${to}\u2069 has a name the app leaves alone (it begins with a dot, or tools keep a folder by that name, as node_modules or build), so it was not changed.`);
    assert.equal(await ch.refused('delete_file', { path: 'node_modules/x.md' }), 'refusing to delete an ignored path: \u2068node_modules/x.md\u2069');
    assert.equal(await ch.refused('trash_note', { path: 'node_modules/x.md', stamp: 's' }), 'refusing to trash a path inside an ignored dir');
    assert.equal(await ch.refused('delete_folder_if_empty', { path: '' }), "The channel's own folder can't be changed this way. Nothing was changed.");
    for (const escape of ['../outside.md', '/etc/passwd', 'a/../../x.md']) {
      for (const [command, args] of [['write_note', { path: escape, content: 'x' }], ['read_note', { path: escape }],
        ['delete_path', { path: escape }], ['rename_path', { from: 'Archive', to: escape }], ['trash_note', { path: escape, stamp: 's' }]]) {
        const text = await ch.refused(command, args);
        assert.ok(['absolute paths are not allowed', "path traversal ('..') is not allowed"].includes(text), `${command} ${escape}: ${text}`);
      }
    }
    // A parent of "/" only is the channel folder itself, so only ".." can leave it.
    assert.equal(await ch.refused('create_note', { parent: '../x', name: 'n' }), "path traversal ('..') is not allowed");
    assert.deepEqual(await ch.ok('list_children', { path: '../' }), []);
    assert.deepEqual(snapshot(ch.root), before);
    assert.equal(fs.existsSync(path.join(server.home, 'outside.md')), false);
  });

  test('deletes: files, whole folders, and folders holding only junk', async () => {
    await ch.ok('write_note', { path: 'Del/a.md', content: 'a' });
    assert.match(await ch.refused('delete_file', { path: 'Del' }), /^refusing to delete a directory as a file: /);
    assert.equal(await ch.ok('delete_file', { path: 'Del/a.md' }), null);
    assert.equal(await ch.ok('delete_file', { path: 'Del/a.md' }), null);
    fs.writeFileSync(path.join(ch.root, 'Del/Thumbs.db'), 'j');
    fs.writeFileSync(path.join(ch.root, 'Del/desktop.ini'), 'j');
    assert.equal(await ch.ok('delete_folder_if_empty', { path: 'Del' }), true);
    assert.equal(fs.existsSync(path.join(ch.root, 'Del')), false);
    await ch.ok('write_note', { path: 'Keep/n.md', content: 'n' });
    fs.writeFileSync(path.join(ch.root, 'Keep/Thumbs.db'), 'j');
    assert.equal(await ch.ok('delete_folder_if_empty', { path: 'Keep' }), false);
    assert.deepEqual(fs.readdirSync(path.join(ch.root, 'Keep')).sort(), ['Thumbs.db', 'n.md']);
    assert.equal(await ch.ok('delete_path', { path: 'Keep' }), null);
    assert.equal(fs.existsSync(path.join(ch.root, 'Keep')), false);
  });

  test('a link inside the channel is deleted as itself; what it points at stays', async () => {
    const outside = fs.mkdtempSync(path.join(server.home, 'outside-'));
    fs.writeFileSync(path.join(outside, 'target.md'), 'kept');
    fs.mkdirSync(path.join(outside, 'dir'));
    fs.writeFileSync(path.join(outside, 'dir/inner.md'), 'inner');
    fs.mkdirSync(path.join(ch.root, 'Links'));
    fs.symlinkSync(path.join(outside, 'target.md'), path.join(ch.root, 'Links/ln.md'));
    fs.symlinkSync(path.join(outside, 'dir'), path.join(ch.root, 'Links/dl'));
    fs.symlinkSync(path.join(outside, 'gone'), path.join(ch.root, 'Links/dangling'));
    const before = snapshot(outside);
    // Through a link the path is still refused, and nothing is deleted.
    assert.equal(await ch.refused('delete_path', { path: 'Links/dl/inner.md' }), 'a linked folder or file inside the channel is not followed');
    for (const name of ['ln.md', 'dl', 'dangling']) assert.equal(await ch.ok('delete_path', { path: `Links/${name}` }), null);
    assert.deepEqual(fs.readdirSync(path.join(ch.root, 'Links')), []);
    assert.deepEqual(snapshot(outside), before);
    assert.equal(fs.readFileSync(path.join(outside, 'target.md'), 'utf8'), 'kept');
    // A folder holding a link goes with the link; the target stays.
    fs.symlinkSync(path.join(outside, 'dir'), path.join(ch.root, 'Links/dl'));
    assert.equal(await ch.ok('delete_path', { path: 'Links' }), null);
    assert.equal(fs.existsSync(path.join(ch.root, 'Links')), false);
    assert.deepEqual(snapshot(outside), before);
  });

  test('tree listings: folders first, ignored folders and binary notes left out, links shown by one level only', async () => {
    const t = await openChannel(server, 'Tree');
    fs.mkdirSync(path.join(t.root, 'b'));
    fs.mkdirSync(path.join(t.root, 'A/.git'), { recursive: true });
    fs.mkdirSync(path.join(t.root, 'node_modules'));
    fs.writeFileSync(path.join(t.root, 'b/x.md'), 'x');
    fs.writeFileSync(path.join(t.root, 'Zeta.md'), 'z');
    fs.writeFileSync(path.join(t.root, 'alpha.md'), 'a');
    fs.writeFileSync(path.join(t.root, 'pic.png'), Buffer.from([0xff]));
    fs.writeFileSync(path.join(t.root, 'bad.md'), Buffer.from([0xc3]));
    fs.writeFileSync(path.join(t.root, 'app.exe'), 'x');
    fs.symlinkSync(path.join(t.root, 'b'), path.join(t.root, 'link'));
    fs.symlinkSync(path.join(t.root, 'b'), path.join(t.root, '.hidden-link'));
    fs.mkdirSync(path.join(t.root, 'onlylink'));
    fs.symlinkSync(path.join(t.root, 'b'), path.join(t.root, 'onlylink/l'));
    const top = await t.ok('list_children', { path: '' });
    assert.deepEqual(top.map((n) => [n.path, n.isDir, n.childrenLoaded, n.isLink ?? false]),
      [['A', true, true, false], ['b', true, false, false], ['onlylink', true, false, false], ['alpha.md', false, true, false],
        ['link', false, true, true], ['pic.png', false, true, false], ['Zeta.md', false, true, false]]);
    assert.equal(top.find((n) => n.path === 'link').children, null);
    // The whole tree, read for notes, leaves links out.
    const tree = await t.ok('list_tree', {});
    assert.equal(tree.name, 'Tree');
    assert.deepEqual(tree.held, ['bad.md']);
    assert.deepEqual(tree.children.map((n) => n.id), ['A', 'b', 'onlylink', 'alpha.md', 'pic.png', 'Zeta.md']);
    assert.deepEqual(tree.children[1].children.map((n) => n.id), ['b/x.md']);
    assert.deepEqual(tree.children[2].children, []);
    const stale = await server.call('list_tree', { expectedEpoch: t.epoch + 100 });
    assert.equal(stale.status, 400);
    assert.match(stale.text, /^vault-mismatch: /);
  });
});

describe('a save loop killed at random moments', () => {
  test('the note always holds one whole saved version', { timeout: 600_000 }, async () => {
    const version = (n) => `version ${n}\n` + `line of version ${n}\n`.repeat(2000 + (n % 7) * 500);
    let roundsWithSaves = 0;
    for (let round = 0; round < 100; round++) {
      const server = await startServe({ binary: testProgram('notes_serve_door'), args: [] });
      // Outside the server's home, which goes away when the server exits.
      const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-crash-'));
      try {
        const ch = await openChannel(server, root);
        let saved = 0;
        let stop = false;
        let firstSaved;
        const first = new Promise((r) => { firstSaved = r; });
        const loop = (async () => {
          for (let n = 1; !stop; n++) {
            try {
              await ch.call('write_note', { path: 'Note.md', content: version(n), durable: n % 2 === 0 });
              saved = n;
              firstSaved();
            } catch { return; }
          }
        })();
        // The kill lands at a random moment of the loop: timed from the first answered save (or
        // the loop's end, should a save fail), not from the open, so a slow first save on a busy
        // machine does not move the kill before it.
        await Promise.race([first, loop]);
        await new Promise((r) => setTimeout(r, Math.random() * 120));
        server.child.kill('SIGKILL');
        await server.exited;
        stop = true;
        await loop;
        const file = path.join(root, 'Note.md');
        if (saved > 0) roundsWithSaves++;
        if (fs.existsSync(file)) {
          const text = fs.readFileSync(file, 'utf8');
          const n = Number(/^version (\d+)\n/.exec(text)?.[1]);
          assert.ok(n >= 1 && n >= saved && text === version(n), `round ${round}: torn note (${text.length} bytes)`);
        } else {
          assert.equal(saved, 0, `round ${round}: the note vanished after ${saved} saves`);
        }
      } finally {
        fs.rmSync(root, { recursive: true, force: true });
      }
    }
    // The kills must land while saves run, not before the first one.
    assert.ok(roundsWithSaves >= 50, `only ${roundsWithSaves} rounds saved before the kill`);
  });
});
