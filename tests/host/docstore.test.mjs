// The document store's commands through a real `tavlen --serve`. No channel is open in a fresh
// serve run, so these show what comes before the channel: the frame and meta refusals, with their
// exact texts for raw and JSON-array bodies, then the guard's "no channel is open".
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

function u32(n) {
  const b = new Uint8Array(4);
  new DataView(b.buffer).setUint32(0, n, true);
  return b;
}
function frame(meta, payload = new Uint8Array()) {
  const text = new TextEncoder().encode(typeof meta === 'string' ? meta : JSON.stringify(meta));
  return new Uint8Array([...u32(text.length), ...text, ...payload]);
}

describe('document store over the serve door', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server.stop(); });

  test('malformed frames and metas are refused with their texts, before the guard', async () => {
    const big = new Uint8Array(3 * 1024 * 1024).map((_, i) => (i * 7) & 0xff);
    const cases = [
      ['append_yjs_update', new Uint8Array(), 'binary ipc: truncated frame'],
      ['append_yjs_update', new Uint8Array([1, 0, 0]), 'binary ipc: truncated frame'],
      ['append_yjs_update', new Uint8Array([...u32(3), 0x7b, 0x7d]), 'binary ipc: meta length past end of frame'],
      ['append_yjs_update', new Uint8Array([...u32(0xffffffff), 1]), 'binary ipc: meta length past end of frame'],
      ['append_yjs_update', { a: 1 }, /^binary ipc: bad json payload: /],
      ['append_yjs_update', [300], /^binary ipc: bad json payload: /],
      ['append_yjs_update', frame('{"docId": 5}', big), / at line 1 column \d+$/],
      ['append_yjs_update', frame('{"docId":"a","docId":"b"}'), / at line 1 column \d+$/],
      ['save_yjs_snapshot', frame({ docId: 'd', snapshotLen: 4 }, new Uint8Array([1, 2, 3])),
        'binary ipc: snapshot length past end of frame'],
      ['save_yjs_snapshot', frame('["a", 7, null]'), / at line 1 column \d+$/],
      ['save_yjs_state_vectors', frame({ entries: [['a', 4]] }, new Uint8Array([1, 2, 3])),
        'binary ipc: state vector past end of frame'],
      ['save_yjs_state_vectors', frame({ entries: [{ a: 1 }] }), / at line 1 column \d+$/],
      ['save_yjs_disk_replica_pending', frame({ docId: 'd', durable: 'yes', fileHash: 'h' }), / at line 1 column \d+$/],
      ['save_yjs_disk_replica', frame({ docId: 'd', expectedEpoch: -1 }), / at line 1 column \d+$/],
    ];
    for (const [command, body, expected] of cases) {
      const answer = await server.call(command, body);
      assert.equal(answer.status, 400, `${command}: ${answer.text}`);
      assert.equal(answer.type, 'text/plain; charset=utf-8');
      if (expected instanceof RegExp) assert.match(answer.text, expected, command);
      else assert.equal(answer.text, expected, command);
      assert.ok(!answer.text.startsWith('no channel'), command);
    }
  });

  test('a well-formed call meets the guard, in raw and JSON-array form alike', async () => {
    const good = [
      ['append_yjs_update', frame({ docId: 'd' }, new Uint8Array([1, 2]))],
      ['append_yjs_update', [...frame('["d", null]')]],
      ['save_yjs_snapshot', frame(['a', null, null, 3], new Uint8Array([1, 2, 3, 4]))],
      ['save_yjs_disk_replica', frame({ docId: 'd', extra: true })],
      ['save_yjs_disk_replica_pending', frame({ docId: 'd', fileHash: 'h' })],
      ['save_yjs_state_vectors', frame({ entries: [['a', 2], ['b', 0]] }, new Uint8Array([1, 2, 3]))],
      ['load_yjs_state', { docId: 'd' }],
      ['list_yjs_state_vectors', {}],
      ['clear_yjs_doc', { docId: 'd' }],
      ['prune_yjs_docs', { live: ['d'] }],
      ['get_sync_marker', {}],
      ['set_sync_marker', { marker: 'm', gen: 0 }],
      ['get_note_ui_state', { docId: 'd' }],
      ['set_note_ui_state', { docId: 'd', uiState: '{}' }],
    ];
    for (const [command, body] of good) {
      const answer = await server.call(command, body);
      assert.equal(answer.status, 400, command);
      assert.equal(answer.text, 'no channel is open', command);
    }
    // The array-form meta's epoch reaches the guard.
    const pinned = await server.call('save_yjs_snapshot', frame(['a', 7, null, 3], new Uint8Array([1, 2, 3, 4])));
    assert.equal(pinned.text, 'vault-mismatch: caller pinned channel epoch 7, but epoch 0 is open');
    const missing = await server.call('load_yjs_state', {});
    assert.equal(missing.text,
      'invalid args `docId` for command `load_yjs_state`: command load_yjs_state missing required key docId');
  });
});
