// The serve door's stop signals let the pages on its event stream save first: SIGTERM or SIGINT
// asks them with `lifecycle:quit-requested`, and the run ends with 0 once every page asked has
// called quit_ready, after the 8 s watchdog, when the last page closes its stream or every page left
// has answered, or on a second signal. With no page on the stream a signal ends the run at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInterface } from 'node:readline';
import { eventLog, startServe } from './support.mjs';

// A served run with its log records kept as lines; `ended` settles once the process and its
// output are done.
async function served(t) {
  const server = await startServe();
  t.after(() => server.stop());
  const lines = [];
  createInterface({ input: server.child.stdout }).on('line', (line) => lines.push(line));
  const closed = new Promise((resolve) => server.child.once('close', resolve));
  return {
    server,
    lines,
    said: (text) => lines.some((line) => line.endsWith(text)),
    ended: async () => {
      const result = await server.exited;
      await closed;
      return result;
    },
  };
}

const asked = '[lifecycle] quit asked for: saving and stopping sync first';
const isQuitRequest = (e) => e.name === 'lifecycle:quit-requested';

test('a stop signal asks every page on the event stream, and the run ends with 0 once each has answered',
  { timeout: 60000 }, async (t) => {
  const { server, said, ended } = await served(t);
  const pages = [await eventLog(server), await eventLog(server)];
  t.after(() => pages.forEach((page) => page.close()));
  // An answer with no quit asked for changes nothing.
  assert.equal(await server.ok('quit_ready'), null);
  assert.equal(typeof (await server.ok('home_dir')), 'string');

  server.child.kill('SIGTERM');
  for (const page of pages) assert.equal(await page.waitFor(isQuitRequest), null);
  assert.equal(server.child.exitCode, null, 'the run ended before a page answered');
  // The first page's answer leaves the run for the other page, still saving.
  assert.equal(await server.ok('quit_ready'), null);
  assert.equal(typeof (await server.ok('home_dir')), 'string');
  assert.ok(said('[lifecycle] a page saved and stopped; waiting for the others'));
  assert.equal(await server.ok('quit_ready'), null);
  assert.deepEqual(await ended(), { code: 0, signal: null });
  assert.ok(said(asked));
  assert.ok(said('[lifecycle] saved and stopped; quitting'));
});

test('unanswered, the wait ends with 0 on the watchdog, a second signal or the last page going', { timeout: 60000 },
  async (t) => {
  const cases = [
    { name: 'the watchdog', signal: 'SIGTERM', act: () => {}, line: '[lifecycle] the window did not finish saving in time; quitting', waits: true },
    { name: 'a second signal', signal: 'SIGINT', act: ({ server }) => server.child.kill('SIGINT'), line: '[serve] a second stop signal: stopping without waiting for the page' },
    { name: 'the last page going', signal: 'SIGTERM', act: ({ pages }) => pages.forEach((page) => page.close()), line: '[serve] no page holds the event stream any more; stopping' },
    { name: 'the unanswered page going', signal: 'SIGTERM', act: async ({ server, pages }) => { await server.ok('quit_ready'); pages[1].close(); }, line: '[serve] every page left has saved; stopping' },
  ];
  await Promise.all(cases.map((c) => t.test(c.name, async (t) => {
    const run = await served(t);
    const pages = [await eventLog(run.server), await eventLog(run.server)];
    t.after(() => pages.forEach((page) => page.close()));
    const sent = Date.now();
    run.server.child.kill(c.signal);
    await pages[1].waitFor(isQuitRequest);
    await c.act({ ...run, pages });
    assert.deepEqual(await run.ended(), { code: 0, signal: null });
    assert.ok(run.said(asked));
    assert.ok(run.said(c.line), run.lines.join('\n'));
    assert.equal(run.said('[lifecycle] saved and stopped; quitting'), false);
    // The watchdog gives the page its whole 8 s.
    if (c.waits) assert.ok(Date.now() - sent >= 8000, `ended ${Date.now() - sent} ms after the signal`);
  })));
});

test('with no page on the event stream a stop signal ends the run at once', { timeout: 60000 }, async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const { server, said, lines, ended } = await served(t);
    server.child.kill(signal);
    assert.deepEqual(await ended(), { code: 0, signal: null });
    assert.equal(said(asked), false, lines.join('\n'));
    assert.ok(said('[serve] stopped'));
  }
});
