// For the store's tests on a real host: the store with one person signed in on the stand-in, and
// a screen sync double whose every start succeeds and primes at once.
import type { Standin } from "../../../../tests/standin/server.mjs";
import { getSession } from "../../server/endpoints";
import { ServerClient } from "../../server/serverClient";
import { createAppStore, type AppStoreParts } from "../appStore";
import { idleScreenSync, noAccounts, type Account, type ScreenSync } from "../syncParts";

/** A screen sync double: every enable succeeds and primes at once; the calls are kept. */
export function primingSync() {
  const enabled: { vaultId: string | null; path: string }[] = [];
  let on = false;
  const sync: ScreenSync = {
    ...idleScreenSync(),
    enable: async (_auth, vault, options) => {
      const channel = vault as { vaultId: string | null; path: string };
      enabled.push({ vaultId: channel.vaultId, path: channel.path });
      on = true;
      (options as { onPrimed?: () => void }).onPrimed?.();
      return { ok: true };
    },
    disable: () => void (on = false),
    isEnabled: () => on,
  };
  return { sync, enabled };
}

/** The store with `person` (id and session token on the stand-in) signed in and active. */
export async function signedInStore(
  standin: Standin,
  person: { id: string; token: string; email?: string; name?: string },
  parts: AppStoreParts = {},
) {
  const client = new ServerClient({ baseUrl: standin.url, token: person.token });
  const session = (await getSession(client))!;
  const account: Account = {
    serverUrl: standin.url,
    userId: person.id,
    email: person.email ?? "ada@example.test",
    name: person.name ?? "Ada",
    client,
    key: `${standin.url}|${person.id}`,
    session,
    status: "signed-in",
    organisations: [],
  };
  const accounts = {
    ...noAccounts(standin.url),
    accounts: () => [account],
    activeKey: () => account.key,
    activeAccount: () => account,
  };
  const { sync, enabled } = primingSync();
  const store = createAppStore({ screenSync: sync, accounts, fleetPassDelayMs: 60_000, ...parts });
  store.setState({ authStatus: "signed-in", session, serverUrl: standin.url });
  return { store, enabled, client };
}
