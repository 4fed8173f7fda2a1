// Channel listings end to end through a real `tavlen --serve`: two channels of one account open,
// one of them in the background, listed for the account; a link in one that names a note of the
// other is answered by `backlinks_across`, dropping a listing clears it, and a folder that records
// another account is refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { answers, openForeground, serveForSuite, writeNote } from './support.mjs';

// Rows of a channel's index through the sqlite3 shell; the shell is part of the test machine.
function indexRows(folder, sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(folder, '.context', 'index.sqlite'), sql], { encoding: 'utf8' })
    .split('\n').filter((line) => line !== '');
}

const listing = (channelId, channelName, notes) => ({
  account_id: 'acc', workspace_id: 'w1', workspace_name: 'Team', guest: false,
  channel_id: channelId, channel_name: channelName, former_names: [], whole_channel: false, notes,
});

describe('channel listings', () => {
  const live = serveForSuite();
  const { ok, refused } = answers(live);

  test('a link into another listed channel is answered until its listing goes', async () => {
    const home = live.server.home;
    const front = path.join(home, 'Documents', 'Front');
    const back = path.join(home, 'Documents', 'Back');
    writeNote(front, 'Source.md', '# Source\nSee [[Target|the target]] and [[Nowhere]].\n');
    writeNote(back, 'Target.md', '# Target\n');
    await openForeground(live, front);
    const held = await ok('open_background_vault', { path: back });
    await live.log.waitFor((e) => e.name === 'index-ready' && e.data.path === back);
    const inBack = { vault: held.key, expectedEpoch: held.epoch };
    const [source] = await ok('list_note_titles', {});

    const backListing = listing('cb', 'Back', [{ id: 'doc-target', path: 'Target.md', title: 'Target', former_paths: [] }]);
    const frontListing = listing('cf', 'Front', [['doc-source', 'Source.md', null, []]]);
    assert.equal(await ok('set_channel_listing', { listing: backListing, ...inBack }), 0);
    // The front's listing changes the account: both channels are answered, the front's link is stored.
    assert.equal(await ok('set_channel_listing', { listing: frontListing }), 1);
    // The same listing again answers only its own channel.
    assert.equal(await ok('set_channel_listing', { listing: frontListing }), 1);

    const asked = { accountId: 'acc', vaultId: 'cb', noteId: 'doc-target' };
    const expected = [{ vaultId: 'cf', id: source.id, path: 'Source.md', title: source.title, linkText: 'Target|the target' }];
    assert.deepEqual(await ok('backlinks_across', asked), expected);
    assert.deepEqual(await ok('backlinks_across', { ...asked, accountId: 'ACC' }), []);

    // Dropping the target's listing answers the front again: its link no longer reaches a note.
    assert.equal(await ok('drop_channel_listing', { accountId: 'acc', channelId: 'cb' }), null);
    assert.deepEqual(indexRows(front, 'SELECT count(*) FROM links_across'), ['0']);
    assert.equal(await ok('set_channel_listing', { listing: backListing, ...inBack }), 1);
    assert.deepEqual(await ok('backlinks_across', asked), expected);
    // Dropping the linking channel's listing clears what its index held.
    assert.equal(await ok('drop_channel_listing', { accountId: 'acc', channelId: 'cf' }), null);
    assert.deepEqual(indexRows(front, 'SELECT count(*) FROM links_across'), ['0']);
    assert.deepEqual(await ok('backlinks_across', asked), []);
    assert.equal(await ok('drop_channel_listing', { accountId: 'acc', channelId: 'cf' }), null);
    assert.equal(await ok('set_channel_listing', { listing: frontListing }), 1);
    assert.equal(await ok('drop_account_listings', { accountId: 'acc' }), null);
    assert.deepEqual(indexRows(front, 'SELECT count(*) FROM links_across'), ['0']);
    assert.deepEqual(await ok('backlinks_across', asked), []);
  });

  test('a folder that records another account is refused, and nothing is stored', async () => {
    const folder = path.join(live.server.home, 'Documents', 'Elsewhere');
    writeNote(folder, 'Note.md', '[[Target]]\n');
    await openForeground(live, folder);
    const record = path.join(folder, '.context', 'config.json');
    const stored = fs.existsSync(record) ? JSON.parse(fs.readFileSync(record, 'utf8')) : {};
    fs.writeFileSync(record, JSON.stringify({ ...stored, accountUserId: 'ACC' }));
    const elsewhere = listing('ce', 'Elsewhere', [['doc-note', 'Note.md', null, []]]);
    assert.equal(await refused('set_channel_listing', { listing: elsewhere }),
      'This folder is synced as another account on this computer.');
    assert.deepEqual(await ok('backlinks_across', { accountId: 'acc', vaultId: 'ce', noteId: 'doc-note' }), []);
    fs.writeFileSync(record, '{"accountUserId":"acc"} trailing');
    assert.equal(await refused('set_channel_listing', { listing: elsewhere }), "This folder's sync record could not be read.");
    fs.writeFileSync(record, JSON.stringify({ ...stored, accountUserId: 'acc' }));
    assert.equal(await ok('set_channel_listing', { listing: elsewhere }), 0);
    assert.match(await refused('set_channel_listing', { listing: { ...elsewhere, guest: 'true' } }),
      /^invalid args `listing` for command `set_channel_listing`: /);
  });
});
