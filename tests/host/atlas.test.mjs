// The atlas through a real `tavlen --serve`: two channels of one account in one workspace, one of
// them open in the background, both listed. Views and snapshots answer in their exact key order;
// a link to nothing waits for an answer until the page gives one; a saved note changes the next
// view once the page reports it.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { answers, openForeground, serveForSuite, writeNote } from './support.mjs';

const listing = (channelId, channelName, notes) => ({
  account_id: 'acc', workspace_id: 'w1', workspace_name: 'Team', guest: false,
  channel_id: channelId, channel_name: channelName, former_names: [], whole_channel: false, notes,
});

const EMPTY_VIEW = '{"focus":null,"trail":[],"circles":[],"notes":[],"lines":[],"outside":0}';
const CIRCLE_KEYS = ['id', 'name', 'kind', 'notes', 'by_request', 'not_here', 'guest', 'home', 'personal', 'label',
  'broken', 'ambiguous', 'closed', 'unconfirmed'];
const NOTE_KEYS = ['id', 'title', 'path', 'links_out', 'links_in', 'broken', 'ambiguous', 'closed', 'unconfirmed', 'workspace'];
const NODE_KEYS = ['id', 'kind', 'name', 'parent', 'workspace', 'channel', 'notes', 'can_open', 'by_request', 'not_here',
  'guest', 'home', 'personal', 'label', 'broken', 'ambiguous', 'closed', 'unconfirmed', 'path'];

describe('atlas', () => {
  const live = serveForSuite();
  const { ok, refused } = answers(live);
  // The view's text as the host wrote it, and what it reads as.
  const viewText = async (args) => {
    const answer = await live.server.call('atlas_view', { account: 'acc', ...args });
    assert.equal(answer.status, 200, answer.text);
    return answer.text;
  };

  test('an account that never opened its atlas gets empty answers', async () => {
    assert.equal(await viewText({ focus: 'w1' }), EMPTY_VIEW);
    assert.equal((await live.server.call('atlas_snapshot', { account: 'acc' })).text, '{"nodes":[],"edges":[]}');
    assert.deepEqual(await ok('atlas_unconfirmed', { account: 'acc', scope: 'all', limit: 10 }), []);
    assert.equal(await refused('atlas_view', { account: 'acc', notes: 0 }), 'The atlas preview is not in this build');
    assert.equal(await refused('atlas_snapshot', {}), 'The atlas preview is not in this build');
    assert.match(await refused('atlas_view', { account: 'acc', scope: 'Work' }), /^invalid args `scope` for command `atlas_view`/);
  });

  test('views, answers and note changes of two listed channels', async () => {
    const home = live.server.home;
    const front = path.join(home, 'Documents', 'Front');
    const back = path.join(home, 'Documents', 'Back');
    writeNote(front, 'Source.md', '# Source\nSee [[Target]] and [[Nowhere]].\n');
    writeNote(front, 'Sub/Inner.md', '[[Source]]\n');
    writeNote(back, 'Target.md', '# Target\n');
    const opened = await openForeground(live, front);
    const held = await ok('open_background_vault', { path: back });
    await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === back);
    const idOf = (notes, p) => notes.find((n) => n.path === p).id;
    const frontNotes = await ok('list_note_titles', {});
    const backNotes = await ok('list_note_titles', { vault: held.key, expectedEpoch: held.epoch });
    const source = idOf(frontNotes, 'Source.md');
    const inner = idOf(frontNotes, 'Sub/Inner.md');
    const target = idOf(backNotes, 'Target.md');
    await ok('set_channel_listing', {
      listing: listing('cb', 'Back', [{ id: target, path: 'Target.md', title: null, former_paths: [] }]),
      vault: held.key, expectedEpoch: held.epoch,
    });
    await ok('set_channel_listing', {
      listing: listing('cf', 'Front', [
        { id: source, path: 'Source.md', title: 'Source', former_paths: [] },
        { id: inner, path: 'Sub/Inner.md', title: null, former_paths: [] },
      ]),
    });

    assert.equal(await ok('atlas_open', { account: 'acc' }), null);
    const top = JSON.parse(await viewText({}));
    assert.deepEqual(Object.keys(top), ['focus', 'trail', 'circles', 'notes', 'lines', 'outside']);
    assert.deepEqual(top.circles.map((c) => [c.id, c.kind, c.notes, c.unconfirmed]), [['w1', 'workspace', 3, 1]]);
    assert.deepEqual(Object.keys(top.circles[0]), CIRCLE_KEYS);

    const team = JSON.parse(await viewText({ focus: 'w1' }));
    assert.deepEqual(team.trail, [{ id: 'w1', name: 'Team' }]);
    assert.deepEqual(team.circles.map((c) => [c.id, c.name, c.notes]), [['cb', 'Back', 1], ['cf', 'Front', 2]]);
    assert.deepEqual(team.lines, [{ from: 'cb', to: 'cf', count: 1 }]);
    assert.equal(team.outside, 0);

    const frontView = JSON.parse(await viewText({ focus: 'cf' }));
    assert.deepEqual(frontView.circles.map((c) => c.id), ['cf/Sub']);
    assert.equal(frontView.notes.length, 1);
    assert.deepEqual(Object.keys(frontView.notes[0]), NOTE_KEYS);
    assert.deepEqual(frontView.notes[0].links_out, [{ id: target, title: 'Target', place: 'cb' }]);
    assert.deepEqual(frontView.notes[0].links_in, [{ id: inner, title: 'Inner', place: 'cf/Sub' }]);
    assert.equal(frontView.outside, 1);

    const snapshot = await ok('atlas_snapshot', { account: 'acc', scope: 'all' });
    assert.deepEqual(snapshot.nodes.map((n) => n.id), ['w1', 'cb', target, 'cf', source, 'cf/Sub', inner]);
    assert.deepEqual(Object.keys(snapshot.nodes[0]), NODE_KEYS);
    assert.deepEqual(snapshot.edges, [{ from: source, to: target, property: false }, { from: inner, to: source, property: false }]);

    // The link to nothing waits for an answer; an answers element of the wrong shape stores nothing.
    const waiting = [{ from: source, target: 'Nowhere' }];
    assert.deepEqual(await ok('atlas_unconfirmed', { account: 'acc', scope: 'all', limit: 500 }), waiting);
    const pair = { from: source, target: 'Nowhere' };
    assert.match(await refused('atlas_confirm', { account: 'acc', answers: [[pair, { kind: 'missing' }], [pair, { kind: 'missing' }, 1]] }),
      /^invalid args `answers` for command `atlas_confirm`/);
    assert.deepEqual(await ok('atlas_unconfirmed', { account: 'acc', scope: 'all', limit: 500 }), waiting);
    assert.equal(await ok('atlas_confirm', { account: 'acc', answers: [[pair, { kind: 'missing' }]] }), null);
    assert.deepEqual(await ok('atlas_unconfirmed', { account: 'acc', scope: 'all', limit: 500 }), []);
    const answered = JSON.parse(await viewText({ focus: 'w1' }));
    assert.deepEqual(answered.circles.map((c) => [c.id, c.broken, c.unconfirmed]), [['cb', 0, 0], ['cf', 1, 0]]);

    // A saved note reaches the next view once reported: the link to Target goes, one to Inner comes.
    await ok('write_note', { path: 'Source.md', content: '# Source\n[[Inner]] and [[Nowhere]]\n', expectedEpoch: opened.epoch });
    const before = await viewText({ focus: 'w1' });
    assert.equal(before, JSON.stringify(answered));
    assert.equal(await ok('atlas_notes_changed', { account: 'acc', vault: front, paths: ['Source.md', 'Gone.md'] }), null);
    const after = JSON.parse(await viewText({ focus: 'w1' }));
    assert.deepEqual(after.lines, []);
    assert.deepEqual(after.circles.map((c) => [c.id, c.broken]), [['cb', 0], ['cf', 1]]);
    const frontAfter = JSON.parse(await viewText({ focus: 'cf' }));
    assert.deepEqual(frontAfter.notes[0].links_out, [{ id: inner, title: 'Inner', place: 'cf/Sub' }]);

    // Forgetting drops the answers; closing drops the whole atlas.
    assert.equal(await ok('atlas_forget', { account: 'acc' }), null);
    assert.deepEqual(await ok('atlas_unconfirmed', { account: 'acc', scope: 'all', limit: 1 }), waiting);
    assert.equal(await ok('atlas_close', { account: 'acc' }), null);
    assert.equal(await viewText({}), EMPTY_VIEW);
  });

  test('a context decides the scopes, and a bad context is refused', async () => {
    await ok('atlas_open', { account: 'acc' });
    const context = {
      workspaces: [{ part: 'member', id: 'w1', name: 'Team', home: true, kind: 'personal', label: 'ours',
        by_request: [{ id: 'cask', name: 'Ask' }] }],
      not_here: [{ id: 'caway', workspace_id: 'w1', name: 'Away' }],
    };
    assert.equal(await ok('atlas_set_context', { account: 'acc', context }), null);
    assert.match(await refused('atlas_set_context', { account: 'acc', context: null }), /^invalid args `context`/);
    assert.equal(await viewText({ scope: 'work' }), EMPTY_VIEW);
    const personal = JSON.parse(await viewText({ scope: 'personal', focus: 'w1' }));
    assert.deepEqual(personal.circles.map((c) => [c.id, c.by_request, c.not_here]),
      [['cask', true, false], ['caway', false, true], ['cb', false, false], ['cf', false, false]]);
    const top = JSON.parse(await viewText({ scope: 'personal' }));
    assert.deepEqual([top.circles[0].label, top.circles[0].home, top.circles[0].personal], ['ours', true, true]);
    await ok('drop_account_listings', { accountId: 'acc' });
    assert.equal(await viewText({}), EMPTY_VIEW);
  });
});
