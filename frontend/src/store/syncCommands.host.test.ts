// @vitest-environment node
// The store's sync commands over a screen sync manager whose on-screen session is made of the real
// parts, on a real `tavlen --serve` against the stand-in.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadYjsState } from "../native/commands";
import { startComputer, type Computer } from "../sync/testing/assembledHosts";
import { standinChannel, type Channel } from "../sync/testing/channelSocketFixture";
import { until } from "../sync/testing/standinFixture";
import { ScreenSyncManager, type ScreenNote, type ScreenSession } from "../sync/screenSyncManager";
import { syncCommandActions } from "./syncCommands";

let ch: Channel;
let a: Computer;
let actions: ReturnType<typeof syncCommandActions>;

const fileText = (path: string) =>
  existsSync(join(a.folder, path)) ? readFileSync(join(a.folder, path), "utf8") : null;
const docIdOf = (path: string) => ch.docIds[["heavy.md", "later.md"].indexOf(path)];
const serverText = (path: string) => ch.standin.docs.text(docIdOf(path));
const arrived = (path: string, text: string) =>
  until(() => fileText(path) === text && serverText(path) === text, `${path} reading ${JSON.stringify(text)}`, 30_000);
const logged = (event: string, path?: string) =>
  a.assembled.session
    .syncLog()
    .entries()
    .some((e) => e.event === event && (path === undefined || e.path === path));
/** The bytes of the note's edit history kept on this computer. */
const historyBytes = async (docId: string) => {
  const state = await a.as(() => loadYjsState(docId, a.epoch));
  return [state.snapshot, ...state.updates].reduce((sum, part) => sum + (part?.byteLength ?? 0), 0);
};

beforeAll(async () => {
  ch = await standinChannel({ "heavy.md": "start\n", "later.md": "later\n" });
  const orgId = ch.standin.state.vaults.get(ch.vaultId)!.organizationId;
  a = await startComputer("A", {}, { ...ch, url: ch.standin.url, orgId });
  await arrived("heavy.md", "start\n");
  await arrived("later.md", "later\n");
  // The page's manager, its session being the one on screen from the start.
  const session = a.assembled.session as unknown as ScreenSession;
  const note = { close() {}, prepare: async () => {}, applyPresenceAll() {}, providerStatus: null } as unknown;
  const manager = new ScreenSyncManager({
    makeSession: () => ({ session, registry: null }),
    makeNote: () => note as ScreenNote,
  });
  actions = syncCommandActions({ screenSync: manager });
}, 90_000);

afterAll(async () => {
  await a?.stop();
  await ch?.standin.stop();
});

describe("the store's sync commands on a synced channel", { timeout: 90_000 }, () => {
  it("a history reset keeps the note's text and drops the history behind it, here and on the server", async () => {
    const path = "heavy.md";
    const docId = docIdOf(path);
    // Text written and taken away again leaves a history larger than the note.
    for (let i = 0; i < 4; i++) {
      const big = `start\n${`line ${i} ${"x".repeat(60)}\n`.repeat(200)}`;
      writeFileSync(join(a.folder, path), big);
      await arrived(path, big);
      writeFileSync(join(a.folder, path), "start\n");
      await arrived(path, "start\n");
    }
    const before = await historyBytes(docId);
    const answer = await a.as(() => actions.resetNoteHistory(docId));
    expect(answer.bytesFreed).toBeGreaterThan(0);
    expect(logged("reset-history", path)).toBe(true);
    // What is kept here now is at most the fresh history of the text alone.
    expect(await historyBytes(docId)).toBeLessThan(before / 2);
    await until(() => a.assembled.registry.isPushed(docId), "the note sent again", 30_000);
    expect([fileText(path), serverText(path)]).toEqual(["start\n", "start\n"]);
    await expect(a.as(() => actions.resetNoteHistory("no-such-doc"))).rejects.toThrow(
      "no note is mapped to no-such-doc",
    );
  });

  it("Sync now runs a pass that sends an edit whose push failed", async () => {
    const faults = ch.standin.faults;
    faults.set("POST /api/sync-token", { status: 503, match: (call) => call.userId === ch.userId });
    writeFileSync(join(a.folder, "later.md"), "later\nsent by Sync now\n");
    await until(() => logged("push-failed", "later.md"), "the push failing", 30_000);
    faults.clear();
    await a.as(() => actions.syncNow());
    expect(logged("retry")).toBe(true);
    await arrived("later.md", "later\nsent by Sync now\n");
  });
});
