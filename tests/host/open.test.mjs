// Opening channels through a real `tavlen --serve` with HOME and the XDG folders inside it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

// The first event named `name` on /events whose payload passes `wanted`.
async function firstEvent(server, name, wanted = () => true) {
  const controller = new AbortController();
  const response = await fetch(`${server.base}events?token=${server.token}`, { signal: controller.signal });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffered = '';
  const seen = (async () => {
    for (;;) {
      for (let end = buffered.indexOf('\n\n'); end >= 0; end = buffered.indexOf('\n\n')) {
        const lines = buffered.slice(0, end).split('\n');
        buffered = buffered.slice(end + 2);
        if (lines.includes(`event: ${name}`)) {
          const payload = JSON.parse(lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n'));
          if (wanted(payload)) return payload;
        }
      }
      const { value, done } = await reader.read();
      if (done) throw new Error('the event stream ended');
      buffered += decoder.decode(value, { stream: true });
    }
  })();
  return { seen, close: () => controller.abort() };
}

describe('opening a channel', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  test('create, then reopen: a fresh epoch each time, one recent row, vault-opened to SSE clients', async () => {
    const parent = path.join(server.home, 'Documents');
    fs.mkdirSync(parent, { recursive: true });
    const events = await firstEvent(server, 'vault-opened');

    const created = await server.call('create_vault', { parent, name: 'Notes' });
    assert.equal(created.status, 200, created.text);
    const folder = path.join(parent, 'Notes');
    assert.ok(fs.statSync(folder).isDirectory());
    assert.deepEqual(Object.keys(created.json), ['path', 'name', 'epoch', 'timing', 'key']);
    assert.equal(created.json.path, folder);
    assert.equal(created.json.name, 'Notes');
    assert.deepEqual(Object.keys(created.json.timing), ['indexOpenMs', 'watcherMs', 'publishMs', 'configMs', 'totalMs']);
    assert.deepEqual(await events.seen, created.json);
    events.close();

    const epoch = (await server.call('get_vault_epoch')).json;
    assert.equal(epoch, created.json.epoch);

    const reopened = await server.call('open_vault', { path: folder });
    assert.equal(reopened.status, 200, reopened.text);
    assert.ok(reopened.json.epoch > epoch);
    assert.equal((await server.call('get_vault_epoch')).json, reopened.json.epoch);

    // The same name again, padded with white space, gets the next free one.
    const second = await server.call('create_vault', { parent, name: '\u2003 Notes\t' });
    assert.equal(second.json.name, 'Notes 2');

    const config = JSON.parse(fs.readFileSync(path.join(server.home, '.config', ...configTail(server)), 'utf8'));
    assert.equal(config.last_vault, path.join(parent, 'Notes 2'));
    assert.deepEqual(config.recent_vaults.map((r) => r.name), ['Notes 2', 'Notes']);
  });

  test('open_vault_in_root makes the folder when asked and opens it', async () => {
    const fresh = path.join(server.home, 'Documents', 'deep', 'Fresh');
    const made = await server.call('open_vault_in_root', { path: fresh, newFolder: true });
    assert.equal(made.status, 200, made.text);
    assert.equal(made.json.name, 'Fresh');
    const again = await server.call('open_vault_in_root', { path: fresh, create: true });
    assert.equal(again.status, 200, again.text);
    assert.ok(again.json.epoch > made.json.epoch);
    const plain = await server.call('open_vault_in_root', { path: fresh, create: null });
    assert.equal(plain.status, 200, plain.text);
  });

  test('a background channel beside the foreground one: reached only with its key, closes on its own', async () => {
    const front = path.join(server.home, 'Documents', 'Front');
    const back = path.join(server.home, 'Documents', 'Back');
    for (const [folder, note] of [[front, 'front.md'], [back, 'back.md']]) {
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, note), note);
    }
    const opened = (await server.call('open_vault', { path: front })).json;
    const held = await server.call('open_background_vault', { path: back });
    assert.equal(held.status, 200, held.text);
    assert.deepEqual(Object.keys(held.json), ['key', 'path', 'epoch']);
    assert.equal(held.json.path, back);
    const { key, epoch } = held.json;
    assert.equal((await server.call('get_vault_epoch')).json, opened.epoch);

    const read = (args) => server.call('read_note', args);
    assert.equal((await read({ path: 'back.md', vault: key, expectedEpoch: epoch })).json, 'back.md');
    assert.equal((await read({ path: 'front.md' })).json, 'front.md');
    const unpinned = await read({ path: 'back.md', vault: key });
    assert.notEqual(unpinned.status, 200);
    assert.match(unpinned.text, /vault-mismatch: /);
    assert.notEqual((await read({ path: 'back.md' })).status, 200);  // not in the foreground
    // Opened again in the background: the same entry; the page never learns of it by event.
    assert.deepEqual((await server.call('open_background_vault', { path: back })).json, held.json);

    // Its folder goes: it leaves the registry alone, the foreground channel stays.
    const gone = await firstEvent(server, 'vault-folder-gone', (p) => p.vault === key);
    fs.rmSync(back, { recursive: true, force: true });
    assert.deepEqual(await gone.seen, { vault: key, path: back });
    gone.close();
    assert.match((await read({ path: 'back.md', vault: key, expectedEpoch: epoch })).text, /vault-mismatch: the channel .* is not open/);
    assert.equal((await read({ path: 'front.md', expectedEpoch: opened.epoch })).json, 'front.md');

    // close_background_vault releases a hold without touching the foreground or any epoch.
    const other = path.join(server.home, 'Documents', 'Other');
    fs.mkdirSync(other, { recursive: true });
    const second = (await server.call('open_background_vault', { path: other })).json;
    assert.equal((await server.call('close_background_vault', { vault: other })).json, true);
    assert.equal((await server.call('close_background_vault', { vault: second.key })).json, false);
    assert.equal((await server.call('get_vault_epoch')).json, opened.epoch);
    assert.equal((await read({ path: 'front.md', expectedEpoch: opened.epoch })).json, 'front.md');
  });

  test('the session gate: an account folder opens only while the note allows it', async () => {
    const team = path.join(server.home, 'Documents', 'Team');
    fs.mkdirSync(path.join(team, '.context'), { recursive: true });
    fs.writeFileSync(path.join(team, '.context', 'config.json'),
      JSON.stringify({ organizationId: 'o1', serverVaultId: 'v1', accountUserId: 'u1', server: 'https://s.example' }));
    const refused = await server.call('open_vault', { path: team });
    assert.notEqual(refused.status, 200);
    assert.match(refused.text, /Sign in to open this channel\.$/);

    const note = (signedIn, seq, onScreen) =>
      server.call('note_session', { note: { server: 'https://s.example/', signedIn, held: [], folders: {} }, onScreen, seq });
    assert.equal((await note(true, 1)).json, null);
    const opened = await server.call('open_vault', { path: team });
    assert.equal(opened.status, 200, opened.text);
    await note(false, 2, team);  // on screen: it stays
    assert.equal((await server.call('get_vault_epoch')).json, opened.json.epoch);
    await note(false, 1);  // stale: ignored
    assert.equal((await server.call('get_vault_epoch')).json, opened.json.epoch);
    await note(false, 3);  // closes it
    assert.equal((await server.call('get_vault_epoch')).json, opened.json.epoch + 1);
    assert.match((await server.call('read_note', { path: 'x.md' })).text, /no channel is open/);

    const bad = await server.call('note_session', { note: { server: 's', signedIn: 'yes', held: [], folders: {} } });
    assert.notEqual(bad.status, 200);
    assert.match(bad.text, /invalid args `note` for command `note_session`/);
  });

  test('pick_vault opens the picked folder; a cancelled pick answers null', async () => {
    const picked = path.join(server.home, 'Documents', 'Picked');
    fs.mkdirSync(picked, { recursive: true });
    // The shipped program has no window to show a dialog in here: it answers cancelled. The test
    // door's dialogs answer what the environment says.
    const door = (env) => startServe({ binary: testProgram('dialog_serve_door'), args: [], env });
    const withPick = await door({ TAVLEN_TEST_FOLDER_PICK: picked });
    const cancelled = await startServe({ env: { TAVLEN_TEST_FOLDER_PICK: picked } });
    const invalid = await door({ TAVLEN_TEST_FOLDER_PICK: 'not-a-path:not a local file URL' });
    try {
      const answer = await withPick.call('pick_vault');
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.json.path, picked);
      assert.equal((await cancelled.call('pick_vault')).json, null);
      assert.match((await invalid.call('pick_vault')).text, /invalid folder: not a local file URL$/);
    } finally {
      await Promise.all([withPick.stop(), cancelled.stop(), invalid.stop()]);
    }
  });

  test('refusals name the folder and change nothing', async () => {
    const before = (await server.call('get_vault_epoch')).json;
    const file = path.join(server.home, 'a-file.md');
    fs.writeFileSync(file, 'x');
    const cases = [
      ['open_vault', { path: file },
        `Couldn't open the folder ${file}: it isn't a folder (it may have been moved, renamed or deleted)`],
      ['open_vault', { path: path.join(server.home, 'missing') },
        `Couldn't open the folder ${path.join(server.home, 'missing')}: it isn't a folder (it may have been moved, renamed or deleted)`],
      ['create_vault', { parent: server.home, name: '../up' }, 'invalid channel name'],
      ['open_vault_in_root', { path: path.join(server.home, 'missing') },
        `Couldn't find the channel folder ${path.join(server.home, 'missing')} \u2014 it may have been moved, renamed or deleted`],
      ['open_vault_in_root', { path: path.join(server.home, 'Documents'), newFolder: true },
        `There is already a folder at ${path.join(server.home, 'Documents')}. Choose another place.`],
      ['open_vault_in_root', { path: path.join(server.home, 'x'), create: 'yes' }, 'invalid args `create`'],
      ['create_vault', { parent: server.home, name: '' }, 'invalid channel name'],
      ['create_vault', { parent: server.home, name: ' \u00a0 ' }, 'invalid channel name'],
    ];
    const settingsFolder = path.join(server.home, '.config', configTail(server)[0]);
    cases.push(
      ['open_vault', { path: server.home },
        "This folder holds the folder where Tavlen keeps its own settings, so it can't be a channel's folder. Choose a folder inside it, or another folder."],
      ['open_vault', { path: settingsFolder },
        "This is the folder where Tavlen keeps its own settings, so it can't be a channel's folder. Choose another folder."],
    );
    for (const [name, args, text] of cases) {
      const answer = await server.call(name, args);
      assert.notEqual(answer.status, 200, name);
      assert.ok(answer.text.includes(text), `${name} ${JSON.stringify(args)}: ${answer.text}`);
    }
    assert.equal((await server.call('get_vault_epoch')).json, before);
  });
});

// Where config.json lives below XDG_CONFIG_HOME.
function configTail(server) {
  const root = path.join(server.home, '.config');
  for (const entry of fs.readdirSync(root)) {
    if (fs.existsSync(path.join(root, entry, 'config.json'))) return [entry, 'config.json'];
  }
  throw new Error('no config.json below ' + root);
}
