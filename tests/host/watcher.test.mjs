// Outside changes to an open channel reach the page as `files-changed` through a real
// `tavlen --serve`: the payload's exact form, `changes` first.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

// Every `files-changed` data line on /events, as raw text, as they arrive.
async function filesChanged(server) {
  const controller = new AbortController();
  const response = await fetch(`${server.base}events?token=${server.token}`, { signal: controller.signal });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const payloads = [];
  let buffered = '';
  const pump = (async () => {
    try {
      for (;;) {
        for (let end = buffered.indexOf('\n\n'); end >= 0; end = buffered.indexOf('\n\n')) {
          const lines = buffered.slice(0, end).split('\n');
          buffered = buffered.slice(end + 2);
          if (lines.includes('event: files-changed')) {
            payloads.push(lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n'));
          }
        }
        const { value, done } = await reader.read();
        if (done) return;
        buffered += decoder.decode(value, { stream: true });
      }
    } catch {
      // aborted
    }
  })();
  // Waits (generously: the machine may be busy) until a payload satisfies `match`.
  async function waitFor(match, ms = 30_000) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const found = payloads.find(match);
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error(`no matching files-changed; saw ${JSON.stringify(payloads)}`);
  }
  return { payloads, waitFor, close: () => { controller.abort(); return pump; } };
}

describe('files-changed', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  test('a note written by another program, then a folder moved in, reach the page', async () => {
    const parent = path.join(server.home, 'Documents');
    fs.mkdirSync(parent, { recursive: true });
    const created = await server.call('create_vault', { parent, name: 'Notes' });
    assert.equal(created.status, 200, created.text);
    const folder = created.json.path;
    const events = await filesChanged(server);
    try {
      fs.writeFileSync(path.join(folder, 'outside.md'), '# Outside\n');
      const one = await events.waitFor((p) => p.includes('"outside.md"'));
      assert.equal(one, JSON.stringify({ changes: [{ path: 'outside.md', kind: 'modified' }], vault: created.json.key }));

      const away = path.join(server.home, 'away');
      fs.mkdirSync(path.join(away, 'sub'), { recursive: true });
      fs.writeFileSync(path.join(away, 'sub', 'a.md'), '# A\n');
      fs.writeFileSync(path.join(away, 'b.png'), 'png');
      fs.renameSync(away, path.join(folder, 'Moved'));
      const moved = JSON.parse(await events.waitFor((p) => p.includes('"Moved"')));
      assert.deepEqual(moved, {
        changes: [{ path: 'Moved', kind: 'tree' }, { path: 'Moved/sub/a.md', kind: 'modified' }],
        vault: created.json.key,
      });
      for (const payload of events.payloads) {
        assert.ok(!payload.includes('.context'), `the channel's own folder is never reported: ${payload}`);
      }
    } finally {
      await events.close();
    }
  });
});
