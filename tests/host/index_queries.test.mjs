// The property and Bases queries, former paths and note id rebinding through a real
// `tavlen --serve`: channels written to disk, opened, indexed by their open, then asked and changed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { answers, serveForSuite, writeNote } from './support.mjs';

const MTIME = 1_700_000_000;

// Writes the notes (relative path -> text) with one fixed modification time.
function writeChannel(folder, notes) {
  for (const [relative, text] of Object.entries(notes)) {
    writeNote(folder, relative, text);
    fs.utimesSync(path.join(folder, relative), MTIME, MTIME);
  }
}

const CHANNEL = {
  'Plan.md': [
    '---', 'status: draft', 'rating: 3', 'done: true', 'tags: [work]', 'aliases: [Roadmap]', '---',
    '# Plan', 'See [[Goals]] and [[A/Goals#Next|next]] and ![[diagram.png]].',
    '```', '[[Inside Code]] #notatag', '```', '',
  ].join('\n'),
  'A/Goals.md': [
    '---', 'Status: Done', 'status:', 'topics: [a, " b ", "", 3, true, [x], {k: v}, null]', '---',
    '# Goals', '## Next', '[[Plan|the plan]] [[Plan#Next]] #later #work', '',
  ].join('\n'),
  'B/Goals.md': ['---', 'topics: a', 'status: done', '---', '# Other goals', '[[A/Goals]]', ''].join('\n'),
  'Loose.md': 'no properties, [[Nowhere]] [[Plan]]\n',
  'Drafts/Idea.md': '# Rough thought\n',
  'Refs.md': '# Refs\n[[Drafts/Idea]] [[Idea]]\n',
};

describe('index queries and writes', () => {
  const live = serveForSuite();

  // Opens `notes` as the foreground channel and waits for its index; answers the open's answer.
  async function openChannel(name, notes) {
    const { server, log } = live;
    const folder = path.join(server.home, 'Documents', name);
    fs.mkdirSync(folder, { recursive: true });
    writeChannel(folder, notes);
    const opened = await server.call('open_vault', { path: folder });
    assert.equal(opened.status, 200, opened.text);
    const ready = await log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === opened.json.epoch);
    assert.equal(ready.ok, true);
    return opened.json;
  }
  const { ok, refused } = answers(live);

  test('with no channel open, every guarded command refuses', async () => {
    for (const [name, args] of [
      ['list_property_keys', {}], ['list_property_values', { key: 'status' }], ['list_base_notes', {}],
      ['set_former_paths', { pairs: [] }], ['rebind_note_id', { path: 'a.md', docId: 'd' }],
      ['rebind_note_ids', { pairs: [] }], ['list_tags', {}],
    ]) {
      assert.equal(await refused(name, args), 'no channel is open', name);
    }
  });

  test('properties, Bases notes, former paths and rebinding on one channel', async () => {
    const { epoch } = await openChannel('Queried', CHANNEL);
    const ids = Object.fromEntries((await ok('list_note_titles', {})).map((n) => [n.path, n.id]));

    assert.deepEqual(await ok('list_property_keys', { expectedEpoch: epoch }), [
      { key: 'status', count: 3 }, { key: 'topics', count: 2 }, { key: 'Status', count: 1 },
      { key: 'aliases', count: 1 }, { key: 'done', count: 1 }, { key: 'rating', count: 1 }, { key: 'tags', count: 1 },
    ]);
    for (const [key, values] of [
      ['topics', ['3', 'a', 'b', 'true']], ['status', ['done', 'draft']], ['Status', ['Done']],
      ['rating', ['3']], ['done', ['true']], ['nothing', []],
    ]) {
      assert.deepEqual(await ok('list_property_values', { key, expectedEpoch: epoch }), values, key);
    }
    const base = (links, frontmatter, file, tags = []) => ({ path: file, frontmatter, links, tags, mtime: MTIME });
    assert.deepEqual(await ok('list_base_notes', { expectedEpoch: epoch }), [
      base(['Plan', 'Plan'], { Status: 'Done', status: null, topics: ['a', ' b ', '', 3, true, ['x'], { k: 'v' }, null] },
        'A/Goals.md', ['later', 'work']),
      base(['A/Goals'], { status: 'done', topics: 'a' }, 'B/Goals.md'),
      base([], null, 'Drafts/Idea.md'),
      base(['Nowhere', 'Plan'], null, 'Loose.md'),
      // The picture embed is no stored link; in code a tag still counts, a link does not.
      base(['Goals', 'A/Goals'], { aliases: ['Roadmap'], done: true, rating: 3, status: 'draft', tags: ['work'] },
        'Plan.md', ['notatag', 'work']),
      base(['Drafts/Idea', 'Idea'], null, 'Refs.md'),
    ]);

    // Former paths: links written to the old path reach the moved note, and stop when they go.
    const idea = ids['Drafts/Idea.md'];
    const refsBacklinks = [
      { id: ids['Refs.md'], path: 'Refs.md', title: 'Refs', linkText: 'Drafts/Idea' },
      { id: ids['Refs.md'], path: 'Refs.md', title: 'Refs', linkText: 'Idea' },
    ];
    assert.deepEqual(await ok('get_backlinks', { noteId: idea }), refsBacklinks);
    assert.equal(await ok('set_former_paths', { pairs: [[idea, ['Drafts/Idea.md']]], expectedEpoch: epoch }), true);
    assert.equal(await ok('set_former_paths', { pairs: [[idea, ['Drafts/Idea.md', 'Drafts/Idea.md']], ['x', []]] }), false);
    assert.equal(await ok('rename_path', { from: 'Drafts/Idea.md', to: 'Archive/Concept.md' }), 'Archive/Concept.md');
    assert.deepEqual(await ok('get_backlinks', { noteId: idea }), refsBacklinks);
    assert.deepEqual(await ok('resolve_wikilink', { name: 'Drafts/Idea' }), { kind: 'note', value: { id: idea, path: 'Archive/Concept.md' } });
    assert.equal(await ok('set_former_paths', { pairs: [] }), true);
    assert.deepEqual(await ok('get_backlinks', { noteId: idea }), []);
    assert.deepEqual(await ok('resolve_wikilink', { name: 'Drafts/Idea' }), { kind: 'broken' });
    assert.match(await refused('set_former_paths', { pairs: [[idea, ['a'], 'extra']] }), /^invalid args `pairs` for command `set_former_paths`/);
    assert.match(await refused('set_former_paths', { pairs: [[idea, [3]]] }), /^invalid args `pairs`/);

    // Rebinding one note, through every outcome.
    const planBacklinks = await ok('get_backlinks', { noteId: ids['Plan.md'] });
    const planMeta = await ok('get_note_meta', { path: 'Plan.md' });
    for (const [args, answer] of [
      [{ path: 'Plan.md', docId: 'doc-plan', expectedEpoch: epoch }, true],  // rekeyed
      [{ path: 'Plan.md', docId: 'doc-plan' }, true],                        // already correct
      [{ path: 'Loose.md', docId: 'doc-plan' }, false],                      // id taken
      [{ path: 'plan.md', docId: 'doc-other' }, false],                      // no row
    ]) {
      assert.equal(await ok('rebind_note_id', args), answer, JSON.stringify(args));
    }
    assert.deepEqual(await ok('get_note_meta', { path: 'Plan.md' }), { ...planMeta, id: 'doc-plan' });
    assert.deepEqual(await ok('get_backlinks', { noteId: 'doc-plan' }), planBacklinks);
    assert.deepEqual(await ok('get_backlinks', { noteId: ids['Plan.md'] }), []);
    assert.deepEqual((await ok('get_backlinks', { noteId: ids['A/Goals.md'] })).map((b) => [b.id, b.linkText]),
      [[ids['B/Goals.md'], 'A/Goals'], ['doc-plan', 'A/Goals#Next|next']]);  // by title: Other goals, Plan
    assert.equal((await ok('get_note_meta', { path: 'Loose.md' })).id, ids['Loose.md']);

    // Many at once: each outcome counted, in list order.
    assert.deepEqual(await ok('rebind_note_ids', {
      pairs: [['A/Goals.md', 'doc-goals'], ['Plan.md', 'doc-plan'], ['B/Goals.md', 'doc-goals'], ['gone.md', 'doc-gone']],
      expectedEpoch: epoch,
    }), { rekeyed: 1, alreadyCorrect: 1, idTaken: 1, noRow: 1 });
    assert.deepEqual(await ok('rebind_note_ids', { pairs: [] }), { rekeyed: 0, alreadyCorrect: 0, idTaken: 0, noRow: 0 });
    const goals = await ok('get_note_meta', { path: 'A/Goals.md' });
    assert.deepEqual([goals.id, goals.tags], ['doc-goals', ['later', 'work']]);
    assert.deepEqual((await ok('get_backlinks', { noteId: 'doc-goals' })).map((b) => b.id), [ids['B/Goals.md'], 'doc-plan']);
    assert.deepEqual((await ok('get_backlinks', { noteId: 'doc-plan' })).map((b) => b.id), ['doc-goals', 'doc-goals', ids['Loose.md']]);
    assert.deepEqual(await ok('list_tags', {}), [{ name: 'work', count: 2 }, { name: 'later', count: 1 }, { name: 'notatag', count: 1 }]);
    for (const pairs of [[['a.md']], [['a.md', 'b', 'c']], [['a.md', 7]], ['a.md']]) {
      assert.match(await refused('rebind_note_ids', { pairs }), /^invalid args `pairs` for command `rebind_note_ids`/);
    }

    // A stale epoch is refused before anything is read or written.
    const stale = epoch + 1000;
    for (const [name, args] of [
      ['list_property_keys', {}], ['list_property_values', { key: 'status' }], ['list_base_notes', {}],
      ['set_former_paths', { pairs: [[idea, ['x.md']]] }], ['rebind_note_id', { path: 'Refs.md', docId: 'doc-refs' }],
      ['rebind_note_ids', { pairs: [['Refs.md', 'doc-refs']] }],
    ]) {
      assert.match(await refused(name, { ...args, expectedEpoch: stale }), /^vault-mismatch/, name);
    }
    assert.equal((await ok('get_note_meta', { path: 'Refs.md' })).id, ids['Refs.md']);
    assert.equal(await ok('set_former_paths', { pairs: [] }), false);
  });

  test('rebinding a channel open in the background', async () => {
    const { server, log } = live;
    const { epoch: frontEpoch } = await openChannel('Front', { 'y.md': '# Front y\n' });
    const folder = path.join(server.home, 'Documents', 'Back');
    writeChannel(folder, { 'x.md': '# X\n[[y]]\n', 'y.md': '# Y\n#kept\n' });
    const held = await ok('open_background_vault', { path: folder });
    await log.waitFor((e) => e.name === 'index-ready' && e.data.path === folder && e.data.epoch === held.epoch);
    const pin = { vault: held.key, expectedEpoch: held.epoch };

    assert.equal(await ok('rebind_note_id', { path: 'y.md', docId: 'doc-y', ...pin }), true);
    assert.deepEqual(await ok('rebind_note_ids', { pairs: [['x.md', 'doc-x'], ['y.md', 'doc-y']], ...pin }),
      { rekeyed: 1, alreadyCorrect: 1, idTaken: 0, noRow: 0 });
    assert.deepEqual((await ok('list_note_titles', pin)).map((n) => [n.id, n.path]), [['doc-x', 'x.md'], ['doc-y', 'y.md']]);
    assert.deepEqual((await ok('get_note_meta', { path: 'y.md', ...pin })).tags, ['kept']);
    // The foreground channel is untouched, and a background call needs its epoch.
    assert.notEqual((await ok('get_note_meta', { path: 'y.md', expectedEpoch: frontEpoch })).id, 'doc-y');
    assert.match(await refused('rebind_note_id', { path: 'y.md', docId: 'doc-z', vault: held.key }), /^vault-mismatch/);
    assert.match(await refused('set_former_paths', { pairs: [], vault: held.key, expectedEpoch: held.epoch + 1 }), /^vault-mismatch/);
  });

  test('the tag list keeps the 500 most used; an empty channel answers empty lists', async () => {
    const many = Array.from({ length: 520 }, (_, i) => `t${String(i).padStart(3, '0')}`);
    await openChannel('Tagged', {
      'all.md': `---\ntags: [${[...many].reverse().join(', ')}]\n---\n`,
      'two.md': '#t519 #t518\n',
    });
    const tags = await ok('list_tags', {});
    assert.deepEqual(tags, [
      { name: 't518', count: 2 }, { name: 't519', count: 2 },
      ...many.slice(0, 498).map((name) => ({ name, count: 1 })),
    ]);
    // The first 200 values met (t519 down to t320), sorted: not the 200 smallest.
    assert.deepEqual(await ok('list_property_values', { key: 'tags' }), many.slice(320));

    await openChannel('Empty', {});
    for (const name of ['list_tags', 'list_property_keys', 'list_base_notes', 'list_note_titles']) {
      assert.deepEqual(await ok(name, {}), [], name);
    }
    assert.deepEqual(await ok('list_property_values', { key: 'tags' }), []);
    assert.deepEqual(await ok('rebind_note_ids', { pairs: [['a.md', 'doc-a']] }), { rekeyed: 0, alreadyCorrect: 0, idTaken: 0, noRow: 1 });
  });
});
