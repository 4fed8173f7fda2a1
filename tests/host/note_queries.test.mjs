// The note queries through a real `tavlen --serve`: a channel opened from disk, indexed by its
// open, then asked for its titles, one note's record, backlinks, tags and a wiki-link's target.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServe } from './support.mjs';

describe('note queries', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server?.stop(); });

  test('answer from the index the open built', async () => {
    const folder = path.join(server.home, 'Documents', 'Queried');
    const notes = {
      'Plan.md': '# Plan\n#work [[Goals#Next]]',
      'A/Goals.md': '# Goals\n#work #later see [[Plan|the plan]] and [[#Top]]',
    };
    for (const [relative, text] of Object.entries(notes)) {
      fs.mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
      fs.writeFileSync(path.join(folder, relative), text);
    }
    const opened = await server.call('open_vault', { path: folder });
    assert.equal(opened.status, 200, opened.text);
    const epoch = opened.json.epoch;

    let titles;
    for (let tries = 0; tries < 300; tries += 1) {
      titles = await server.call('list_note_titles', { expectedEpoch: epoch });
      assert.equal(titles.status, 200, titles.text);
      if (titles.json.length === 2) break;
      await sleep(100);
    }
    assert.deepEqual(titles.json.map((t) => [t.path, t.title]), [['A/Goals.md', 'Goals'], ['Plan.md', 'Plan']]);
    const [goals, plan] = titles.json;

    const meta = await server.call('get_note_meta', { path: 'A/Goals.md', expectedEpoch: epoch });
    assert.equal(meta.status, 200, meta.text);
    assert.deepEqual(Object.keys(meta.json), ['id', 'path', 'title', 'mtime', 'sha256', 'frontmatter', 'tags']);
    assert.deepEqual(meta.json.tags, ['later', 'work']);  // no tag "Top" from [[#Top]]
    assert.equal((await server.call('get_note_meta', { path: 'a/goals.md' })).json, null);

    const backlinks = await server.call('get_backlinks', { noteId: plan.id });
    assert.deepEqual(backlinks.json, [{ id: goals.id, path: 'A/Goals.md', title: 'Goals', linkText: 'Plan|the plan' }]);
    const tags = await server.call('list_tags', { expectedEpoch: epoch });
    assert.deepEqual(tags.json, [{ name: 'work', count: 2 }, { name: 'later', count: 1 }]);

    const link = await server.call('resolve_wikilink', { name: 'goals#Next' });
    assert.deepEqual(link.json, { kind: 'note', value: { id: goals.id, path: 'A/Goals.md' } });
    assert.deepEqual((await server.call('resolve_wikilink', { name: 'nowhere' })).json, { kind: 'broken' });
    const stale = await server.call('list_tags', { expectedEpoch: epoch + 1000 });
    assert.equal(stale.status, 400);
    assert.match(stale.text, /^vault-mismatch/);
  });
});
