// Events reach every SSE client of the serve door. Uses the door with a command table made for the
// tests (tests/programs/serve_test_door.cpp), whose `emit_event` emits one event.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

// Opens /events and answers a reader that yields each parsed {event, data} block.
async function openEvents(server, { byQuery = true } = {}) {
  const url = byQuery ? `${server.base}events?token=${server.token}` : `${server.base}events`;
  const headers = byQuery ? {} : { authorization: `Bearer ${server.token}` };
  const controller = new AbortController();
  const response = await fetch(url, { headers, signal: controller.signal });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffered = '';
  return {
    response,
    close: () => controller.abort(),
    async next() {
      for (;;) {
        const end = buffered.indexOf('\n\n');
        if (end >= 0) {
          const block = buffered.slice(0, end);
          buffered = buffered.slice(end + 2);
          const lines = block.split('\n');
          return {
            lines,
            event: lines.find((l) => l.startsWith('event: '))?.slice(7),
            data: lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n'),
          };
        }
        const { value, done } = await reader.read();
        if (done) throw new Error('the event stream ended');
        buffered += decoder.decode(value, { stream: true });
      }
    },
  };
}

describe('events over the serve door', () => {
  let server;
  before(async () => { server = await startServe({ binary: testProgram('serve_test_door'), args: [] }); });
  after(async () => { await server.stop(); });

  test('every SSE client gets each event as one event line and one data line', async () => {
    const first = await openEvents(server);
    const second = await openEvents(server, { byQuery: false });
    try {
      for (const stream of [first, second]) {
        assert.equal(stream.response.status, 200);
        assert.equal(stream.response.headers.get('content-type'), 'text/event-stream');
        assert.equal(stream.response.headers.get('cache-control'), 'no-store');
      }
      const payload = { vault: '/v', changes: [{ path: 'a\nb.md', kind: 'modify' }] };
      assert.equal((await server.call('emit_event', { name: 'files-changed', payload })).status, 200);
      assert.equal((await server.call('emit_event', { name: 'system-woke', payload: null })).status, 200);
      for (const stream of [first, second]) {
        const one = await stream.next();
        assert.deepEqual(one.lines, ['event: files-changed', `data: ${JSON.stringify(payload)}`]);
        const two = await stream.next();
        assert.deepEqual([two.event, two.data], ['system-woke', 'null']);
      }
    } finally {
      first.close();
      second.close();
    }
  });

  test('a client that hangs up is dropped and the others go on', async () => {
    const gone = await openEvents(server);
    gone.close();
    const staying = await openEvents(server);
    try {
      for (let i = 0; i < 20; i++) await server.call('emit_event', { name: 'tick', payload: i });
      for (let i = 0; i < 20; i++) assert.equal((await staying.next()).data, String(i));
    } finally {
      staying.close();
    }
  });

  test('the stream needs the token', async () => {
    assert.equal((await fetch(`${server.base}events`)).status, 401);
    assert.equal((await fetch(`${server.base}events?token=nope`)).status, 401);
  });
});
