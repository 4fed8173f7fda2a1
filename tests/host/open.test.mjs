// Opening channels through a real `tavlen --serve` with HOME and the XDG folders inside it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

// The first `vault-opened` event on /events.
async function firstVaultOpened(server) {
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
        if (lines.includes('event: vault-opened')) {
          return JSON.parse(lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n'));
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
    const events = await firstVaultOpened(server);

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

    // The same name again gets the next free one.
    const second = await server.call('create_vault', { parent, name: 'Notes' });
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
