// Events reach every SSE client of the serve door. Uses the door with a command table made for the
// tests (tests/programs/serve_test_door.cpp), whose `emit_event` emits one event.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startServe, testProgram } from './support.mjs';

// Opens /events and answers a reader that yields each parsed {id, event, data} block. `since`: the
// position the stream resumes from, as the page's first stream names it; `lastEventId`: as a
// browser's reconnect names it.
async function openEvents(server, { byQuery = true, since, lastEventId } = {}) {
  let url = byQuery ? `${server.base}events?token=${server.token}` : `${server.base}events`;
  if (since !== undefined) url += `${byQuery ? '&' : '?'}since=${encodeURIComponent(since)}`;
  const headers = byQuery ? {} : { authorization: `Bearer ${server.token}` };
  if (lastEventId !== undefined) headers['last-event-id'] = lastEventId;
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
            id: lines.find((l) => l.startsWith('id: '))?.slice(4),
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
        assert.match(one.id, /^[0-9a-f]{32}\.\d+$/);
        assert.deepEqual(one.lines, [`id: ${one.id}`, 'event: files-changed', `data: ${JSON.stringify(payload)}`]);
        const two = await stream.next();
        assert.deepEqual([two.event, two.data], ['system-woke', 'null']);
        assert.equal(two.id, nextId(one.id));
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
    const since = await loadPosition(server);
    assert.equal((await fetch(`${server.base}events?since=${since}`)).status, 401);
    assert.equal((await fetch(`${server.base}events`, { headers: { 'last-event-id': since } })).status, 401);
  });

  test('events emitted after the page was served and before its stream opened reach the stream', async () => {
    const since = await loadPosition(server);
    await emit(server, 'files-changed', { changes: [{ path: 'Early.md', kind: 'created' }] });
    await emit(server, 'tick', 'before');
    const stream = await openEvents(server, { since });
    try {
      const early = await stream.next();
      assert.deepEqual([early.event, JSON.parse(early.data)], ['files-changed', { changes: [{ path: 'Early.md', kind: 'created' }] }]);
      assert.equal(early.id, nextId(since));
      assert.equal((await stream.next()).data, '"before"');
      await emit(server, 'tick', 'live');
      assert.equal((await stream.next()).data, '"live"');
    } finally {
      stream.close();
    }
  });

  test('a stream that comes back with its last event id gets what was emitted while it was away', async () => {
    const first = await openEvents(server, { byQuery: false });
    await emit(server, 'tick', 'seen');
    const seen = await first.next();
    first.close();
    await emit(server, 'tick', 'away 1');
    await emit(server, 'tick', 'away 2');
    const again = await openEvents(server, { lastEventId: seen.id, since: 'ignored when the header is there' });
    try {
      assert.deepEqual([(await again.next()).data, (await again.next()).data], ['"away 1"', '"away 2"']);
      await emit(server, 'tick', 'after');
      assert.equal((await again.next()).data, '"after"');
    } finally {
      again.close();
    }
  });

  test('a stream from an id the host no longer keeps, or never gave, is told it missed events', async () => {
    const other = await startServe({ binary: testProgram('serve_test_door'), args: [] });
    try {
      const before = await loadPosition(server);
      // More than the host keeps for streams that come back.
      for (let i = 0; i < 9; i++) await emit(server, 'large', 'x'.repeat(1024 * 1024));
      for (const since of [before, await loadPosition(other), 'not an id']) {
        const stream = await openEvents(server, { since });
        try {
          const missed = await stream.next();
          assert.deepEqual([missed.event, missed.data, missed.id], ['events-missed', 'null', await loadPosition(server)]);
          await emit(server, 'tick', since);
          assert.equal((await stream.next()).data, JSON.stringify(since));
        } finally {
          stream.close();
        }
      }
    } finally {
      await other.stop();
    }
  });
});

// The event position the page is served at, as its navigation's server timing names it.
async function loadPosition(server) {
  const page = await fetch(server.base);
  assert.equal(page.status, 200);
  await page.arrayBuffer();
  const timing = page.headers.get('server-timing') ?? '';
  const position = /^events;desc="([^"]+)"$/.exec(timing)?.[1];
  assert.ok(position, `no event position in the page's Server-Timing: ${timing}`);
  return position;
}

async function emit(server, name, payload) {
  assert.equal((await server.call('emit_event', { name, payload })).status, 200);
}

// The id of the event after `id`.
function nextId(id) {
  const dot = id.lastIndexOf('.');
  return `${id.slice(0, dot)}.${BigInt(id.slice(dot + 1)) + 1n}`;
}
