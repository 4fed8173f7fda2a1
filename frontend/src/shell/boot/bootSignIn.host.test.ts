// @vitest-environment node
// The boot with a synced channel opened last, against a real `tavlen --serve` and the sync server
// stand-in: with nobody signed in the host's session gate keeps the channel closed (and it stays
// the last channel); after signing in, the next boot reopens it with its tree and stays signed in.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Window } from "happy-dom";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { getLastVault, openVault, setServerUrl, setVaultConfig } from "../../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../../native/testing/hostForTests";
import { AccountManager, type SecretStore } from "../../server/accounts";
import { createAppStore } from "../../store/appStore";
import { bootSequence } from "./boot";

// The views' chunks are the page's build: the start only asks for them ahead.
vi.mock("../lazyViews", () => ({ fetchEditorAhead: () => {}, fetchTreeAhead: () => {} }));

// A page's local storage of its own (the node environment has none).
const memoryStorage = (): Storage => new Window().localStorage as unknown as Storage;

let standin: Standin;
let host: ServedHost;
beforeAll(async () => {
  standin = await startStandin();
  host = await serveForPage();
});
afterAll(async () => {
  await stopServed(host);
  await standin?.stop();
});

describe("the boot and the session gate", () => {
  it("reopens a synced channel opened last only once its account signed in here", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    // The page's local storage and the credential store live across the two boots, as on a reload.
    vi.stubGlobal("localStorage", memoryStorage());
    const secrets = new Map<string, string>();
    const secretStore: SecretStore = {
      get: async (k) => secrets.get(k) ?? null,
      set: async (k, v) => void secrets.set(k, v),
      delete: async (k) => void secrets.delete(k),
    };
    const user = standin.state.addUser({ email: "ada@example.com", password: "pw", name: "Ada" });
    const org = standin.state.addOrg({ name: "Team", ownerId: user.id });
    const channel = standin.state.addVault({ organizationId: org.id, name: "Notes" });
    await setServerUrl(standin.url);

    const folder = join(host.home, "Team", "Notes");
    mkdirSync(join(folder, "Ideas"), { recursive: true });
    writeFileSync(join(folder, "Plan.md"), "# Plan\n");
    const opened = (await openVault(folder)) as { epoch: number };
    const record = { organizationId: org.id, serverVaultId: channel.id, accountUserId: user.id, server: standin.url };
    await setVaultConfig(JSON.stringify(record), opened.epoch);

    const boot = async () => {
      const accounts = new AccountManager({ secrets: secretStore, storage: localStorage });
      const store = createAppStore({ accounts, fleetPassDelayMs: 60_000 });
      await bootSequence(store, () => {}, { retryMs: 1, nextFrame: async () => {}, releaseAfterPaintMs: 1 });
      return store;
    };

    // Nobody signed in on this computer: the gate refuses the open, and the channel stays the last one.
    const first = await boot();
    expect(first.getState().vault).toBeNull();
    expect(first.getState().authStatus).toBe("signed-out");
    expect(((await getLastVault()) as unknown as { path: string }).path).toBe(folder);

    await first.getState().signIn("ada@example.com", "pw");
    expect(first.getState().authStatus).toBe("signed-in");

    // The next boot names the stored account to the gate, reopens the channel and signs in again.
    const second = await boot();
    expect(second.getState().vault?.path).toBe(folder);
    expect(second.getState().tree?.children.map((n) => n.path)).toEqual(["Ideas", "Plan.md"]);
    expect(second.getState().authStatus).toBe("signed-in");
    expect(second.getState().session?.user.id).toBe(user.id);
    expect(second.getState().openFolderIsSynced).toBe(true);
  }, 60_000);
});
