// The first commands and the dispatcher's texts, end to end through a real `tavlen --serve`.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startServe } from './support.mjs';

describe('commands over the serve door', () => {
  let server;
  before(async () => { server = await startServe(); });
  after(async () => { await server.stop(); });

  test('home_dir answers HOME and ignores any body', async () => {
    for (const body of [undefined, {}, [1, 2], { path: 5 }]) {
      const answer = await server.call('home_dir', body);
      assert.equal(answer.status, 200);
      assert.equal(answer.type, 'application/json');
      assert.equal(answer.json, server.home);
    }
  });

  test('unknown names and near-misses are not found, named as sent', async () => {
    for (const name of ['Home_dir', 'home_dir ', 'home_dirs', ' home_dir', 'HOME_DIR', 'open_vaults', 'ünïcödé']) {
      const answer = await server.call(name, {});
      assert.equal(answer.status, 400, name);
      assert.equal(answer.type, 'text/plain; charset=utf-8');
      assert.equal(answer.text, `Command ${name} not found`);
    }
    // A line break in the name stays inside the one line of the error.
    const broken = await server.call('home_dir\r\nforged: yes', {});
    assert.equal(broken.status, 400);
    assert.equal(broken.text, 'Command home_dir\\r\\nforged: yes not found');
  });

  test('is_vault answers true or false by what the folder holds', async () => {
    const channel = path.join(server.home, 'Notes');
    fs.mkdirSync(channel);
    fs.writeFileSync(path.join(channel, 'Readme.MD'), '# hi');
    const other = path.join(server.home, 'Other');
    fs.mkdirSync(path.join(other, 'x.md'), { recursive: true });
    const cases = [[channel, true], [other, false], [path.join(server.home, 'missing'), false]];
    for (const [folder, expected] of cases) {
      const answer = await server.call('is_vault', { path: folder, extra: 'ignored' });
      assert.equal(answer.status, 200);
      assert.equal(answer.json, expected, folder);
    }
  });

  test('argument failures have the dispatcher texts', async () => {
    const prefix = 'invalid args `path` for command `is_vault`: ';
    const cases = [
      [{}, 'command is_vault missing required key path'],
      [['/tmp'], 'command is_vault missing required key path'],
      [undefined, 'command is_vault missing required key path'],
      [{ path: 5 }, 'invalid type: integer `5`, expected a string'],
      [{ path: true }, 'invalid type: boolean `true`, expected a string'],
      [{ path: ['a'] }, 'invalid type: sequence, expected a string'],
      [{ path: null }, 'invalid type: null, expected a string'],
      [new Uint8Array([1, 2, 3]), 'command is_vault expected a value for key path but the IPC call used a bytes payload'],
    ];
    for (const [body, inner] of cases) {
      const answer = await server.call('is_vault', body);
      assert.equal(answer.status, 400, JSON.stringify(body));
      assert.equal(answer.text, prefix + inner);
    }
  });

  test('a body that is not JSON, or of another type, is refused before any command runs', async () => {
    const broken = await server.call('is_vault', undefined, { headers: { 'content-type': 'application/json' } });
    assert.equal(broken.status, 400);  // empty JSON body: no arguments
    const bad = await fetch(server.base + 'ipc/is_vault', {
      method: 'POST', headers: { authorization: `Bearer ${server.token}`, 'content-type': 'application/json' }, body: '{"path":',
    });
    assert.equal(bad.status, 400);
    assert.equal(await bad.text(), 'The JSON arguments could not be read: EOF while parsing a value at line 1 column 8');
    const plain = await fetch(server.base + 'ipc/is_vault', {
      method: 'POST', headers: { authorization: `Bearer ${server.token}`, 'content-type': 'text/plain' }, body: '{}',
    });
    assert.equal(plain.status, 415);
  });
});
