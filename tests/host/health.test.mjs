// Channel health through a real `tavlen --serve`: the check report and the statistics of an opened
// channel, the disk-delete signature as its folder changes, and the sync-service name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { answers, serveForSuite, writeNote } from './support.mjs';

const IDS = [
  'empty-notes', 'unreadable-notes', 'bad-frontmatter', 'case-collisions', 'shared-files', 'illegal-names',
  'long-paths', 'stale-index', 'broken-links', 'missing-embeds', 'duplicate-titles', 'unindexed-markdown',
  'oversized-notes', 'heavy-history', 'orphan-history', 'trash',
];

describe('channel health', () => {
  const live = serveForSuite();
  const { ok, refused } = answers(live);

  let folder;
  let epoch;
  test('the checks and statistics of the opened channel', async () => {
    assert.equal(await refused('vault_checks', { liveDocs: {} }), 'no channel is open');
    folder = path.join(live.server.home, 'Documents', 'Health');
    writeNote(folder, 'Plan.md', '---\ntitle: Plan\n---\n# Plan\n![[diagram.png]] [[Goals]]\n');
    writeNote(folder, 'Goals.md', '# Goals\n![x](attachments/pic.png)\n');
    writeNote(folder, 'Empty.md', '');
    writeNote(folder, 'attachments/pic.png', 'png!');
    const opened = await ok('open_vault', { path: folder });
    epoch = opened.epoch;
    const ready = await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === epoch);
    assert.equal(ready.ok, true);

    const report = await ok('vault_checks', { liveDocs: {}, expectedEpoch: epoch });
    assert.deepEqual(report.results.map((r) => r.id), IDS);
    const byId = Object.fromEntries(report.results.map((r) => [r.id, r]));
    assert.deepEqual(byId['empty-notes'], { id: 'empty-notes', count: 1, bytes: null, items: [{ path: 'Empty.md', docId: null, detail: null, bytes: null }] });
    assert.deepEqual(byId['missing-embeds'].items.map((i) => i.detail), ['`diagram.png`']);
    assert.deepEqual(byId.trash, { id: 'trash', count: 0, bytes: 0, items: [] });
    for (const id of IDS.filter((i) => !['empty-notes', 'missing-embeds'].includes(i))) assert.equal(byId[id].count, 0, id);

    const stats = await ok('vault_stats', { liveDocs: {}, todayStartMs: Date.now() - 1000 });
    assert.deepEqual(stats.notes, { count: 3, bytes: fs.statSync(path.join(folder, 'Plan.md')).size + fs.statSync(path.join(folder, 'Goals.md')).size, empty: 1 });
    assert.deepEqual(stats.attachments, { count: 1, bytes: 4 });
    assert.equal(stats.activity.days.length, 371);
    assert.equal(stats.activity.days[370], 3);
    assert.equal(stats.activity.weeks[11], 3);
  });

  test('argument and guard refusals', async () => {
    assert.equal(await refused('vault_checks', {}),
      'invalid args `liveDocs` for command `vault_checks`: command vault_checks missing required key liveDocs');
    assert.match(await refused('vault_stats', { liveDocs: { a: 1 } }), /^invalid args `liveDocs` for command `vault_stats`: /);
    assert.equal(await refused('vault_stats', { liveDocs: {}, expectedEpoch: epoch + 7 }),
      `vault-mismatch: caller pinned channel epoch ${epoch + 7}, but epoch ${epoch} is open`);
    assert.match(await refused('disk_delete_signature', { paths: [], vault: 'elsewhere', expectedEpoch: 1 }), /^vault-mismatch: /);
  });

  test('the disk-delete signature as the folder changes', async () => {
    writeNote(folder, 'sub/.gone.md.icloud', '');
    const first = await ok('disk_delete_signature', { paths: ['sub/gone.md', 'Plan.md', '../x.md'], expectedEpoch: epoch });
    assert.deepEqual(Object.keys(first), ['rootReadable', 'volumeMounted', 'contextPresent', 'gitHead', 'evicted']);
    assert.deepEqual(first, { rootReadable: true, volumeMounted: true, contextPresent: true, gitHead: null, evicted: ['sub/gone.md'] });
    writeNote(folder, '.git/HEAD', '0123abcd\n');
    assert.equal((await ok('disk_delete_signature', { paths: [] })).gitHead, '0123abcd');
  });

  test('the sync-service name of a folder', async () => {
    const home = live.server.home;
    assert.equal(await ok('cloud_sync_service', { path: path.join(home, 'dropbox', 'Notes') }), 'Dropbox');
    assert.equal(await ok('cloud_sync_service', { path: path.join(home, 'OneDrive - Team') }), 'OneDrive');
    assert.equal(await ok('cloud_sync_service', { path: path.join(home, 'Documents', 'x') }), null);
    assert.match(await refused('cloud_sync_service', {}), /missing required key path$/);
  });
});
