// Commands that take a full path from the page refuse a relative one with one line and leave the
// program's working folder as it was: such a path is never read against that folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { eventLog, openForeground, startServe, writeNote } from './support.mjs';

// Every file below `folder` with its bytes, and every folder, in one sorted list.
function snapshot(folder) {
  const out = [];
  const walk = (dir, rel) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const here = path.join(rel, entry.name);
      if (entry.isDirectory()) {
        out.push(`${here}/`);
        walk(path.join(dir, entry.name), here);
      } else {
        out.push(`${here}: ${fs.readFileSync(path.join(dir, entry.name), 'utf8')}`);
      }
    }
  };
  walk(folder, '');
  return out.sort();
}

test('a relative path is refused by every command that takes a full path, and nothing changes', async () => {
  // The working folder holds a channel of this program's own, so that a command reading "." or
  // "victim" against it would find something to change.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlen-cwd-'));
  const server = await startServe({ cwd: work });
  const log = await eventLog(server);
  try {
    writeNote(work, 'victim/a.md', '# A\n');
    writeNote(work, 'victim/.context/config.json', '{"serverVaultId":"v1"}');
    writeNote(work, 'a.md', '# top\n');
    writeNote(work, '.context/config.json', '{"serverVaultId":"v1"}');
    const channel = path.join(server.home, 'Channel');
    writeNote(channel, 'n.md', '# N\n');
    const { epoch } = await openForeground({ server, log }, channel);
    const before = snapshot(work);

    const relatives = ['.', 'victim', './victim/', 'victim/.'];
    const file = (p) => (p ? `${p}/a.md` : 'a.md');
    const calls = [
      ['delete_vault', (p) => ({ path: p, goAhead: true })],
      ['bin_vault_context', (p) => ({ path: p, vaultId: 'v1' })],
      ['discard_new_vault_folder', (p) => ({ path: p })],
      ['open_vault', (p) => ({ path: p })],
      ['open_background_vault', (p) => ({ path: p })],
      ['create_vault', (p) => ({ parent: p, name: 'Made' })],
      ['detach_vault_folder', (p) => ({ path: p, vaultId: 'v1', detachedFrom: { vaultId: 'v1' } })],
      ['forget_vault_identity', (p) => ({ path: p, vaultId: 'v1' })],
      ['rename_vault_folder', (p) => ({ path: p, newPath: `${p}-renamed`, vaultId: 'v1' })],
      ['rename_vault_folder', (p) => ({ path: path.join(work, 'victim'), newPath: `${p}-renamed`, vaultId: 'v1' })],
      ['discard_brought_in_context', (p) => ({ path: p })],
      ['clear_bring_in_leftovers', (p) => ({ path: p, known: [] })],
      ['mark_brought_in', (p) => ({ path: p, vaultId: 'v1' })],
      ['read_external_file', (p) => ({ path: file(p) })],
      ['folder_note_hashes', (p) => ({ path: p })],
      ['list_subfolders', (p) => ({ path: p })],
      ['unsynced_files', (p) => ({ path: p })],
      ['bring_in_check', (p) => ({ path: p, known: [] })],
      ['copy_size', (p) => ({ path: p })],
      ['export_path', (p) => ({ rel: 'n.md', dest: p, expectedEpoch: epoch })],
      ['import_paths', (p) => ({ dest: '', sources: [file(p)], expectedEpoch: epoch })],
    ];
    for (const [name, args] of calls) {
      for (const relative of [...relatives, '']) {
        const answer = await server.call(name, args(relative));
        assert.deepEqual([answer.status, answer.text], [400, 'the path must be absolute'], `${name} ${JSON.stringify(relative)}`);
      }
    }
    assert.deepEqual(snapshot(work), before);
    assert.deepEqual(snapshot(channel).filter((e) => !e.startsWith('.context')), ['n.md: # N\n']);
  } finally {
    log.close();
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
