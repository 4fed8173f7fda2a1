// Session secrets on a computer with no keychain running: the host answers in its usual
// "keychain <what> (<key>): <cause>" form with a cause that says so in a sentence, never the
// session bus's own text, and keeps nothing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startServe } from './support.mjs';

const KEY = 'session-v3:http://127.0.0.1:1|u1';

describe('no keychain on this computer', () => {
  for (const [name, bus] of [
    // The failing case as found: no session bus and none that can be started without a display.
    ['no session bus at all', undefined],
    ['a session bus address that leads nowhere', 'unix:path=/nonexistent/tavlen-test-bus'],
  ]) {
    test(name, async () => {
      const server = await startServe({ env: { DBUS_SESSION_BUS_ADDRESS: bus } });
      try {
        for (const [command, args, what] of [
          ['keychain_set', { serviceKey: KEY, value: 'the-token' }, 'set'],
          ['keychain_get', { serviceKey: KEY }, 'get'],
          ['keychain_delete', { serviceKey: KEY }, 'delete'],
        ]) {
          const refused = await server.call(command, args);
          assert.equal(refused.status, 400, `${command} answered ${refused.text}`);
          assert.match(refused.text, new RegExp(`^keychain ${what} \\(${KEY.replace(/[.|]/g, '\\$&')}\\): No keychain is running on this computer`));
          assert.match(refused.text, /Start your desktop's keyring, such as GNOME Keyring or KWallet, then sign in again\.$/);
          assert.doesNotMatch(refused.text, /dbus-launch|spawn|the-token|No such file/i);
        }
      } finally {
        await server.stop();
      }
    });
  }
});
