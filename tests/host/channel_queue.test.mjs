// A channel's index work waits on the channel's own queue through a real `tavlen --serve`: while
// one channel's index is kept busy, commands that do not need it answer, and every queued call is
// answered, the channel closed under them included.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { answers, openForeground, serveForSuite, writeNote } from './support.mjs';

const NOTES = 6_000;
const SEARCHES = 64;

function writeChannel(folder, count) {
  const words = ['plan', 'river', 'stone', 'ledger', 'garden', 'signal', 'harbor', 'copper'];
  for (let i = 0; i < count; i += 1) {
    const body = Array.from({ length: 30 }, (_, k) => words[(i * 7 + k * 3) % words.length]).join(' ');
    writeNote(folder, `Area ${i % 20}/Note ${i}.md`, `# Note ${i}\n\n${body} [[Note ${(i * 13) % count}]]\n`);
  }
}

// Sends `name` without waiting; the answer's promise records when it came.
function sent(server, name, args) {
  const started = Date.now();
  return server.call(name, args).then((answer) => ({ ...answer, name, args, at: Date.now(), ms: Date.now() - started }));
}

describe('channel queue', () => {
  const live = serveForSuite();
  const { ok } = answers(live);

  test('a channel busy with its index holds up no other command', async () => {
    const { server, log } = live;
    const front = path.join(server.home, 'Documents', 'Busy');
    writeChannel(front, NOTES);
    const { epoch } = await openForeground(live, front);
    const back = path.join(server.home, 'Documents', 'Quiet');
    writeNote(back, 'quiet.md', '# Quiet\n');
    const held = await ok('open_background_vault', { path: back });
    await log.waitFor((e) => e.name === 'index-ready' && e.data.path === back && e.data.epoch === held.epoch);

    // A rebuild and many searches that match every note, queued on the busy channel.
    const busy = [sent(server, 'rebuild_index', { expectedEpoch: epoch })];
    for (let i = 0; i < SEARCHES; i += 1) busy.push(sent(server, 'search_notes', { query: 'plan river' }));

    // Meanwhile, commands that need no index, and the other channel's index, answer.
    const quick = await Promise.all([
      sent(server, 'home_dir'),
      sent(server, 'read_note', { path: 'Area 3/Note 3.md', expectedEpoch: epoch }),
      sent(server, 'list_note_titles', { vault: held.key, expectedEpoch: held.epoch }),
      sent(server, 'get_vault_epoch'),
    ]);
    for (const answer of quick) assert.equal(answer.status, 200, `${answer.name}: ${answer.text}`);
    assert.equal(quick[0].json, server.home);
    assert.match(quick[1].json, /^# Note 3\n/);
    assert.deepEqual(quick[2].json.map((n) => n.path), ['quiet.md']);

    // The busy channel answers its calls one at a time; a quick call that waited for a worker held by
    // that channel would come after most of them.
    const done = await Promise.all(busy);
    for (const answer of quick) {
      const before = done.filter((b) => b.at < answer.at).length;
      assert.ok(before < SEARCHES / 2, `${answer.name} came after ${before} of the busy channel's answers`);
    }
    for (const answer of done) {
      assert.equal(answer.status, 200, `${answer.name}: ${answer.text}`);
      if (answer.name === 'search_notes') assert.ok(answer.json.length > 0);
    }
    await ok('close_background_vault', { vault: held.key });
  });

  test('calls queued on a channel that closes meanwhile are answered, and refused writes change nothing', async () => {
    const { server } = live;
    const folder = path.join(server.home, 'Documents', 'Leaving');
    writeChannel(folder, NOTES);
    const { epoch } = await openForeground(live, folder);
    const next = path.join(server.home, 'Documents', 'Next');
    writeNote(next, 'next.md', '# Next\n');

    const queued = [sent(server, 'rebuild_index', { expectedEpoch: epoch })];
    for (let i = 0; i < 40; i += 1) {
      queued.push(sent(server, 'search_notes', { query: 'ledger' }));
      queued.push(sent(server, 'write_note', { path: `queued/w${i}.md`, content: `w${i}\n`, expectedEpoch: epoch }));
      queued.push(sent(server, 'get_note_meta', { path: 'Area 1/Note 1.md', expectedEpoch: epoch }));
    }
    const switched = await server.call('open_vault', { path: next });
    assert.equal(switched.status, 200, switched.text);

    const all = await Promise.all(queued);
    let refused = 0;
    for (const answer of all) {
      if (answer.status === 200) {
        if (answer.name === 'write_note') {
          assert.equal(answer.json, 'written');
          assert.equal(fs.readFileSync(path.join(folder, answer.args.path), 'utf8'), answer.args.content);
        }
        continue;
      }
      refused += 1;
      assert.equal(answer.status, 400, `${answer.name}: ${answer.text}`);
      assert.match(answer.text, /^vault-mismatch: /, answer.name);
      if (answer.name === 'write_note') assert.ok(!fs.existsSync(path.join(folder, answer.args.path)), answer.args.path);
    }
    assert.ok(refused > 0, 'the switch came after every queued call');
    // The new foreground channel answers from its own index.
    assert.deepEqual((await ok('search_notes', { query: 'next' })).map((h) => h.path), ['next.md']);
  });
});
