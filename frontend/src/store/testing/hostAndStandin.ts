// For the store's tests on a real host: one `tavlen --serve` and one stand-in for the whole file,
// with Ada signed up on it, and a fresh local storage for every test. The fields are filled
// before the first test runs.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { serveForPage, stopServed, type ServedHost } from "../../native/testing/hostForTests";
import * as commands from "../../native/commands";
import { AccountManager, accountKey, type SecretStore } from "../../server/accounts";
import { memoryStorage } from "../../server/testing/memoryStorage";
import { createAppStore } from "../appStore";
import { primingSync } from "./signedInStore";

export interface HostAndStandin {
  standin: Standin;
  host: ServedHost;
  ada: { id: string; token: string };
}

/** Starts both around the file's tests; `ready` runs once they are up. */
export function hostAndStandin(ready?: (world: HostAndStandin) => void): HostAndStandin {
  const world = {} as HostAndStandin;
  beforeAll(async () => {
    world.standin = await startStandin();
    world.host = await serveForPage();
    const user = world.standin.state.addUser({ email: "ada@example.test", name: "Ada" });
    world.ada = { id: user.id, token: world.standin.signIn(user.email) };
    ready?.(world);
  }, 30_000);
  afterAll(async () => {
    await stopServed(world.host);
    await world.standin?.stop();
  });
  beforeEach(() => vi.stubGlobal("localStorage", memoryStorage()));
  afterEach(() => vi.unstubAllGlobals());
  return world;
}

/** A credential store in memory, for a real account manager in a test. */
export function memorySecrets(): SecretStore {
  const kept = new Map<string, string>();
  return {
    get: async (k) => kept.get(k) ?? null,
    set: async (k, v) => void kept.set(k, v),
    delete: async (k) => void kept.delete(k),
  };
}

/**
 * The store as the page starts it over a real account manager (credentials in memory) that has
 * signed in here as each of `emails` (password "pw"), the first active, with a screen sync double
 * that primes at once. Answers the accounts' keys in the same order.
 */
export async function storeSignedInAs(world: HostAndStandin, emails: string[]) {
  const { standin } = world;
  await commands.setServerUrl(standin.url);
  const accounts = new AccountManager({ secrets: memorySecrets(), storage: localStorage });
  await accounts.init();
  for (const email of emails) await accounts.signIn({ email, password: "pw" });
  const keys = emails.map((email) => accountKey(standin.url, standin.state.userByEmail(email)!.id));
  accounts.activate(keys[0]);
  const { sync, enabled } = primingSync();
  const store = createAppStore({ accounts, screenSync: sync, fleetPassDelayMs: 60_000 });
  await store.getState().initAuth();
  return { store, sync, enabled, accounts, keys };
}
