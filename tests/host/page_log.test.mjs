// The serve door's log route: the page's console lines reach the log with the bearer only, and a
// body that is not a line is refused with its reason and writes nothing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startServe } from './support.mjs';

test('the log route takes lines with the token and refuses anything else', async (t) => {
  const server = await startServe();
  t.after(() => server.stop());
  const post = (body, auth = true) => fetch(server.base + 'log', {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(auth ? { authorization: `Bearer ${server.token}` } : {}) },
    body: JSON.stringify(body),
  });
  assert.equal((await post({ level: 'warn', message: '[vault] x' }, false)).status, 401);
  const cases = [
    [{ level: 'debug', message: 'm' }, 'the log level debug is not info, warn or error'],
    [{ level: 'warn' }, 'a log line needs a string `level` and a string `message`'],
    [[1], 'a log line needs a string `level` and a string `message`'],
  ];
  for (const [body, text] of cases) {
    const answer = await post(body);
    assert.equal(answer.status, 400);
    assert.equal(await answer.text(), text);
  }
  const taken = await post({ level: 'info', message: '[sync] pushed' });
  assert.equal(taken.status, 204);
  // A line break in a message stays inside its record.
  const forged = '[sync] up\n[2026-01-05 9:04:07.125 +00:00:00][ERROR] [app] forged\r';
  assert.equal((await post({ level: 'warn', message: forged })).status, 204);
  const logFile = fs.readdirSync(server.home, { recursive: true }).filter((f) => path.basename(f) === 'context.log').map((f) => path.join(server.home, f))[0];
  assert.ok(logFile, 'no context.log under the home folder');
  const lines = fs.readFileSync(logFile, 'utf8').split('\n');
  assert.ok(lines.some((l) => l.endsWith('[WARN] [webview] [sync] up\\n[2026-01-05 9:04:07.125 +00:00:00][ERROR] [app] forged\\r')));
  assert.ok(!lines.some((l) => l.startsWith('[2026-01-05')));
  // The connection stays usable for a command after a line.
  assert.equal((await server.call('home_dir')).status, 200);
});
