// The serve door's file dialogs, answered by the page's chooser: a dialog is told to the pages on
// the event stream and waits for `answer_file_dialog`, whose answers are held to the chooser's
// places; `list_chooser_folder` shows those places without following a link. Also: a new start
// serves on the port of the last one, so the page keeps its origin.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventLog, startServe } from './support.mjs';

describe('the page answers the file dialogs', () => {
  let server;
  let home;
  before(async () => {
    server = await startServe();
    home = server.home;
    fs.mkdirSync(path.join(home, 'Notes', 'Inner'), { recursive: true });
    fs.writeFileSync(path.join(home, 'Notes', 'a.md'), 'a');
    fs.writeFileSync(path.join(home, 'Notes', 'B.md'), 'b');
    fs.mkdirSync(path.join(home, 'Notes', '.hidden'));
    fs.symlinkSync('/etc', path.join(home, 'Notes', 'out'));
  });
  after(() => server?.stop());

  /** Starts `name`, waits for its dialog on a fresh event stream, and answers both. */
  async function dialogOf(name, args) {
    const log = await eventLog(server);
    const answer = server.call(name, args);
    const request = await log.waitFor((e) => e.name === 'file-dialog:open');
    return { log, answer, request };
  }

  test('with no page on the event stream a dialog answers cancelled at once', async () => {
    for (const [name, args] of [['pick_folder', undefined], ['pick_files', undefined], ['save_file', { defaultName: 'x.md' }]]) {
      const answer = await server.call(name, args);
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.json, null, name);
    }
  });

  test('a folder dialog takes a folder in the places, refuses others and stays open, and tells the pages it closed', async () => {
    const { log, answer, request } = await dialogOf('pick_folder', { start: path.join(home, 'Notes') });
    try {
      assert.equal(request.kind, 'folder');
      assert.equal(request.start, path.join(home, 'Notes'));
      const refusals = [
        ['/etc', '/etc is outside the folders this chooser may show.'],
        [`${home}/Notes/../..`, `${home}/Notes/../.. is not a full path to a place on this computer.`],
        [path.join(home, 'Notes', 'out'), `${path.join(home, 'Notes', 'out')} goes through a link, which this chooser does not follow.`],
        [path.join(home, 'Notes', 'a.md'), `${path.join(home, 'Notes', 'a.md')} is not a folder.`],
        [path.join(home, 'Gone'), `${path.join(home, 'Gone')} is not there.`],
      ];
      for (const [place, why] of refusals) {
        const refused = await server.call('answer_file_dialog', { id: request.id, paths: [place] });
        assert.equal(refused.status, 400, place);
        assert.equal(refused.text, why);
      }
      const two = await server.call('answer_file_dialog', { id: request.id, paths: [home, home] });
      assert.equal(two.text, 'Choose one place only.');
      assert.deepEqual(await server.ok('answer_file_dialog', { id: request.id, paths: [path.join(home, 'Notes', 'Inner')] }), null);
      const picked = await answer;
      assert.equal(picked.json, path.join(home, 'Notes', 'Inner'));
      assert.deepEqual(await log.waitFor((e) => e.name === 'file-dialog:closed'), { id: request.id });
      const late = await server.call('answer_file_dialog', { id: request.id, paths: null });
      assert.equal(late.text, `No file dialog ${request.id} is open.`);
    } finally {
      log.close();
    }
  });

  test('files and save dialogs: regular files in the places; a new name in a folder there; null cancels', async () => {
    let { log, answer, request } = await dialogOf('pick_files');
    assert.equal(request.kind, 'files');
    const notAFile = await server.call('answer_file_dialog', { id: request.id, paths: [path.join(home, 'Notes', 'Inner')] });
    assert.equal(notAFile.text, `${path.join(home, 'Notes', 'Inner')} is a folder, not a file.`);
    const files = [path.join(home, 'Notes', 'B.md'), path.join(home, 'Notes', 'a.md')];
    await server.ok('answer_file_dialog', { id: request.id, paths: files });
    assert.deepEqual((await answer).json, files);
    log.close();

    ({ log, answer, request } = await dialogOf('save_file', { defaultName: 'Weekly review.md' }));
    assert.equal(request.name, 'Weekly review.md');
    const intoLink = await server.call('answer_file_dialog', { id: request.id, paths: [path.join(home, 'Notes', 'out', 'x.md')] });
    assert.equal(intoLink.status, 400);
    const target = path.join(home, 'Notes', 'Weekly review.md');
    await server.ok('answer_file_dialog', { id: request.id, paths: [target] });
    assert.equal((await answer).json, target);
    log.close();

    ({ log, answer, request } = await dialogOf('pick_files'));
    await server.ok('answer_file_dialog', { id: request.id, paths: null });
    assert.equal((await answer).json, null);
    log.close();
  });

  test('a dialog whose every page has gone answers cancelled', async () => {
    const { log, answer } = await dialogOf('pick_folder');
    log.close();
    assert.equal((await answer).json, null);
  });

  test('many dialogs asked for at once: a few open, the rest answer cancelled, and the host keeps answering', async () => {
    const log = await eventLog(server);
    try {
      const asked = Array.from({ length: 40 }, () => server.call('pick_folder', {}));
      const within = (promise) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve(null), 10_000))]);
      const request = await log.waitFor((e) => e.name === 'file-dialog:open');
      const answered = await within(server.call('answer_file_dialog', { id: request.id, paths: null }));
      assert.ok(answered, 'answer_file_dialog did not answer');
      assert.equal(answered.status, 200, answered.text);
      const name = await within(server.call('computer_name'));
      assert.equal(name?.status, 200);
      // The dialogs still open are cancelled as their requests arrive.
      let answers = null;
      const all = Promise.all(asked).then((list) => { answers = list; });
      // Requests may reach a loaded host one by one, each cancel freeing a place for the next; what
      // holds whatever the order is that no more than four are open at once: every dialog past the
      // fourth opened only after one of ours was cancelled.
      const cancelled = new Set([request.id]);
      const opened = () => log.events.filter((e) => e.name === 'file-dialog:open');
      for (const deadline = Date.now() + 10_000; !answers && Date.now() < deadline;) {
        assert.ok(opened().length <= 4 + cancelled.size, `${opened().length} dialogs opened with ${cancelled.size} cancelled`);
        for (const open of opened().filter((e) => !cancelled.has(e.data.id))) {
          cancelled.add(open.data.id);
          await server.call('answer_file_dialog', { id: open.data.id, paths: null });
        }
        await Promise.race([all, new Promise((resolve) => setTimeout(resolve, 100))]);
      }
      assert.ok(answers, 'a dialog never answered');
      assert.ok(answers.every((a) => a.status === 200 && a.json === null));
      assert.ok(opened().length <= 4 + cancelled.size);
    } finally {
      log.close();
    }
  });

  test('the chooser lists a folder: folders first, links and the places outside left out', async () => {
    const listing = await server.ok('list_chooser_folder', { path: path.join(home, 'Notes') });
    assert.equal(listing.places[0].label, 'Home');
    assert.equal(listing.places[0].path, home);
    assert.equal(listing.parent, home);
    assert.deepEqual(listing.entries, [
      { name: '.hidden', folder: true },
      { name: 'Inner', folder: true },
      { name: 'a.md', folder: false },
      { name: 'B.md', folder: false },
    ]);
    assert.equal((await server.ok('list_chooser_folder', {})).parent, null);
    const outside = await server.call('list_chooser_folder', { path: os.tmpdir() });
    assert.equal(outside.text, `${os.tmpdir()} is outside the folders this chooser may show.`);
  });

  test("a workspace's folder outside the home folder is a place of its own", async () => {
    const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-acme-'));
    try {
      await server.ok('set_workspace_folder', {
        key: { server: 'http://127.0.0.1:9', orgId: 'o1', accountUserId: 'u1', orgName: 'Acme' },
        path: elsewhere,
      });
      const { places } = await server.ok('list_chooser_folder', {});
      assert.deepEqual(places.map((p) => p.path), [home, elsewhere]);
      assert.deepEqual((await server.ok('list_chooser_folder', { path: elsewhere })).entries, []);
    } finally {
      fs.rmSync(elsewhere, { recursive: true, force: true });
    }
  });
});

test('a new start serves on the port of the last start, and on another when that one is taken', async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-port-'));
  try {
    let server = await startServe({ home, keepHome: true });
    const port = server.port;
    await server.stop();
    server = await startServe({ home, keepHome: true });
    assert.equal(server.port, port);
    await server.stop();

    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    try {
      server = await startServe({ home, keepHome: true });
      assert.notEqual(server.port, port);
      assert.match(server.stdout, new RegExp(`port ${port} of the last start is taken`));
      await server.stop();
    } finally {
      holder.close();
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
