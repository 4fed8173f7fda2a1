// @vitest-environment node
// A channel's start on a real `tavlen --serve` against the stand-in: which channel the folder is
// connected to, each refusal with its words, copies of a channel no longer shared removed, and an
// empty channel seeded.
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { ServerClient } from "../server/serverClient";
import { ChannelRegistry } from "./channelRegistry";
import { ChannelReconcile } from "./reconcile";
import { NO_LONGER_SHARED, NOT_SHARED, NOTHING_SHARED, OTHER_CHANNEL } from "./reconcileAccess";
import { hostReconcileDeps } from "./reconcileHost";

let server: ServedHost;
let standin: Standin;
let client: ServerClient;
let userId: string;
let orgId: string;
let shared: string;
let lost: string;
let folders = 0;

beforeAll(async () => {
  server = await serveForPage();
  standin = await startStandin();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  userId = user.id;
  orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
  shared = standin.state.addVault({ organizationId: orgId, name: "Shared" }).id;
  lost = standin.state.addVault({ organizationId: orgId, name: "Lost", access: {} }).id;
  client = new ServerClient({ baseUrl: standin.url, token: standin.signIn(user.email) });
});

afterAll(async () => {
  await standin?.stop();
  await stopServed(server);
});

/** A new channel folder holding `files` and, when given, a record naming `recorded`; its start. */
async function folderWith(files: Record<string, string>, recorded?: { org: string; vault: string; baseline: object }) {
  const folder = join(server.home, "Documents", `Start ${++folders}`);
  mkdirSync(join(folder, ".context"), { recursive: true });
  for (const [path, text] of Object.entries(files)) writeFileSync(join(folder, path), text);
  const epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
  // Written once open: the host opens a folder naming a channel only for a signed-in account.
  if (recorded) {
    const record = { organizationId: recorded.org, serverVaultId: recorded.vault, docs: {}, folders: {} };
    await commands.setVaultConfig(JSON.stringify({ ...record, pushed: [], baseline: recorded.baseline }), epoch);
  }
  const registry = new ChannelRegistry(
    {
      readConfig: () => commands.getVaultConfig(epoch),
      writeConfig: (text) => commands.setVaultConfig(text, epoch),
      movePath: (from, to) => commands.renamePath(from, to, epoch),
      current: () => true,
      signedInUserId: () => userId,
    },
    client,
  );
  const removed: string[] = [];
  const reconcile = new ChannelReconcile({
    registry,
    client,
    isCurrent: () => true,
    fileTypes: () => DEFAULT_FILE_TYPES,
    ...hostReconcileDeps(epoch),
    storedText: async () => null,
    gitHead: async () => null,
    seed: async () => void (await commands.writeNote("Welcome.md", "# Welcome\n", epoch)),
    removeAccessLost: async (notes) => void removed.push(...notes.map((n) => n.path)),
  });
  return { folder, registry, reconcile, removed };
}

describe("a channel's start", { timeout: 60_000 }, () => {
  it.each<[string, () => Promise<{ vaultId?: string; files?: Record<string, string>; recorded?: string }>, string]>([
    ["a channel not shared with the user", async () => ({ vaultId: lost }), NOT_SHARED],
    ["a folder whose record names another channel", async () => ({ vaultId: shared, recorded: lost }), OTHER_CHANNEL],
    ["a record naming a channel no longer shared", async () => ({ recorded: lost }), NO_LONGER_SHARED],
  ])("refuses %s", async (_name, setUp, words) => {
    const { vaultId, recorded } = await setUp();
    const { reconcile } = await folderWith(
      { "a.md": "# A\n" },
      recorded ? { org: orgId, vault: recorded, baseline: {} } : undefined,
    );
    await expect(
      reconcile.reconcile({ organizationId: orgId, vaultId, vaultName: "X", seedIfEmpty: false }),
    ).rejects.toThrow(words);
  });

  it("removes the copies of a channel no longer shared that the user can no longer read", async () => {
    const gone = standin.state.addNote({ vaultId: lost, relPath: "gone.md" });
    const { reconcile, removed } = await folderWith(
      { "gone.md": "# gone\n", "kept.md": "# kept\n" },
      { org: orgId, vault: lost, baseline: { [gone.docId]: "gone.md", "doc-not-on-disk": "elsewhere.md" } },
    );
    await expect(reconcile.reconcile({ organizationId: orgId, vaultName: "Lost", seedIfEmpty: false })).rejects.toThrow(
      NO_LONGER_SHARED,
    );
    expect(removed).toEqual(["gone.md"]);
  });

  it("removes the copies the user can no longer read when the server no longer knows the channel", async () => {
    const gone = standin.state.addNote({ vaultId: shared, relPath: "gone.md" });
    const kept = standin.state.addNote({ vaultId: shared, relPath: "kept.md" });
    standin.state.notes.delete(gone.docId);
    const { reconcile, removed } = await folderWith(
      { "gone.md": "# gone\n", "kept.md": "# kept\n" },
      { org: orgId, vault: shared, baseline: { [gone.docId]: "gone.md", [kept.docId]: "kept.md" } },
    );
    const unknown = standin.faults.set("GET /api/notes", {
      status: 404,
      code: "vault_not_found",
      message: "Unknown channel",
    });
    try {
      await expect(
        reconcile.reconcile({ organizationId: orgId, vaultId: shared, vaultName: "Shared", seedIfEmpty: false }),
      ).rejects.toThrow(NO_LONGER_SHARED);
    } finally {
      unknown();
      standin.state.notes.delete(kept.docId);
    }
    expect(removed).toEqual(["gone.md"]);
  });

  it("connects a workspace's first channel, seeding it when folder and channel are empty", async () => {
    const { reconcile, registry } = await folderWith({});
    expect(await reconcile.reconcile({ organizationId: orgId, vaultName: "Shared", seedIfEmpty: true })).toEqual({
      seeded: true,
    });
    expect(registry.vaultId).toBe(shared);
    expect(standin.state.notesOf(shared).map((n) => n.relPath)).toEqual(["Welcome.md"]);
    await registry.flushCheckpoint();
  });

  it("names the notes edited while closed once: all before a last-live mark, then those written after it", async () => {
    const { folder, reconcile, registry } = await folderWith({ "old.md": "# old\n", "new.md": "# new\n" });
    const start = () =>
      reconcile.reconcile({ organizationId: orgId, vaultId: shared, vaultName: "S", seedIfEmpty: false });
    await start();
    const first = reconcile.editedWhileClosed().map((n) => n.path);
    expect(first).toEqual(expect.arrayContaining(["new.md", "old.md"]));
    expect(reconcile.editedWhileClosed()).toEqual([]);
    await reconcile.stampLive();
    const anHourAgo = new Date(Date.now() - 3_600_000);
    utimesSync(join(folder, "old.md"), anHourAgo, anHourAgo);
    const before = standin.requests.length;
    await start();
    // The listings fetched while the channel was being confirmed are the ones the pass uses.
    const listings = standin.requests
      .slice(before)
      .filter((q) => q.method === "GET" && /^\/api\/(notes|folders)$/.test(q.path));
    expect(listings.map((q) => q.path).sort()).toEqual(["/api/folders", "/api/notes"]);
    // (The channel's other notes were just written here too.)
    const edited = reconcile.editedWhileClosed().map((n) => n.path);
    expect([edited.includes("new.md"), edited.includes("old.md")]).toEqual([true, false]);
    await registry.flushCheckpoint();
  });

  it("refuses a workspace with nothing shared", async () => {
    const empty = standin.state.addOrg({ name: "Empty", ownerId: userId }).id;
    const { reconcile } = await folderWith({});
    await expect(reconcile.reconcile({ organizationId: empty, vaultName: "X", seedIfEmpty: false })).rejects.toThrow(
      NOTHING_SHARED,
    );
  });
});
