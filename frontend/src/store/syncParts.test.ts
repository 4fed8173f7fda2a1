// @vitest-environment node
// The fleet and the screen sync manager together, over channel sessions that count what they send:
// switching the channel on screen hands each channel between them with no change lost or sent twice.
import { Awareness } from "y-protocols/awareness";
import { describe, expect, expectTypeOf, it } from "vitest";
import { ChannelFleet, type UnsentChange } from "../sync/channelFleet";
import { ChannelSyncReports } from "../sync/channelSyncReports";
import { screenSessionMaker } from "../sync/pageSync";
import { syncBudgets } from "../sync/syncBudgets";
import { ScreenSyncManager, type ScreenRegistry } from "../sync/screenSyncManager";
import { SyncLog } from "../sync/syncLog";
import { storeFleet, type ChannelRegistry, type ScreenSync } from "./syncParts";

/** One channel session, on screen or in the background; what it sends goes to the shared ledger. */
class CountingSession {
  running = false;
  queued: UnsentChange[] = [];
  constructor(
    readonly vaultId: string,
    private readonly sent: Map<string, number>,
  ) {}
  start = async () => ((this.running = true), { ok: true });
  stop = async () => void (this.running = false);
  /** A local edit: queued, sent when `flush` runs. */
  edit = (docId: string) => void this.queued.push({ docId, relPath: `${docId}.md` });
  flush() {
    for (const c of this.queued) this.sent.set(c.docId, (this.sent.get(c.docId) ?? 0) + 1);
    this.queued = [];
  }
  unsentLocalChanges = () => [...this.queued];
  requeueLocalChanges = (list: UnsentChange[]) => void this.queued.push(...list);
  handleLocalFilesChanged() {}
  reconnectChannel() {}
  configWritesSettled = async () => {};
  isActive = () => this.running;
  isEnabled = () => this.running;
  isSyncable = () => this.running;
  willSync = () => this.running;
  vaultStatusAsSync = () => "synced";
  syncLog = () => new SyncLog();
  onSyncLog = () => () => {};
  logStatus() {}
  currentScope = () => null;
  owns = () => false;
  setViewing() {}
  announcePresence() {}
  handlePicturesChanged() {}
}

function page() {
  const sent = new Map<string, number>();
  const sessions: CountingSession[] = [];
  const folders: Record<string, string> = { "/a": "va", "/b": "vb", "/c": "vc" };
  let onScreen: { key: string; path: string; vaultId: string; userId: string } | null = null;
  const account = {
    userId: "u1",
    status: "signed-in" as const,
    handle: {},
    session: {},
    revalidate: async () => "valid" as const,
    listVaults: async () => Object.values(folders),
  };
  const made = (vaultId: string) => {
    const s = new CountingSession(vaultId, sent);
    sessions.push(s);
    return s;
  };
  const channelFleet = new ChannelFleet({
    candidates: () => Object.entries(folders).map(([path, vaultId]) => ({ vaultId, path })),
    folderAccount: () => "u1",
    peekStamp: async (path) => ({ organizationId: "o1", serverVaultId: folders[path], accountUserId: "u1" }),
    folderPresence: async () => "present",
    account: () => account,
    onScreen: () => onScreen,
    openBackground: async (path) => ({ key: `key:${path}`, epoch: 1 }),
    closeBackground: async () => {},
    makeSession: (input) => made(input.vault.vaultId),
    activityStatus: () => "online",
    publish: () => {},
    log: () => {},
  });
  const fleet = storeFleet(channelFleet, () => "u1");
  const screen = new ScreenSyncManager({
    makeSession: screenSessionMaker({
      make: ({ vault }) => ({ session: made(vault.vaultId), registry: null }),
      budget: syncBudgets(),
      reports: new ChannelSyncReports(),
      fleet: () => channelFleet,
      boundChannel: (path) => folders[path] ?? null,
      activeWorkspace: () => "o1",
    }),
    makeNote: () => ({
      open: (bridge) => ({ awareness: new Awareness(bridge.doc), sync: null, readOnly: false, status: "offline" }),
      prepare: async () => {},
      close() {},
      applyPresenceAll() {},
      providerStatus: null,
    }),
  });
  /**
   * What the page does to put a channel on screen: claim it, hand the folder over from the fleet and
   * enable it; the screen's session takes what the fleet kept and leaves what it had not sent.
   */
  async function show(path: string) {
    const vaultId = folders[path]!;
    expect(fleet.claim(vaultId, path)).toBeNull();
    fleet.handOver(`key:${path}`);
    onScreen = { key: `key:${path}`, path, vaultId, userId: "u1" };
    await screen.enable({ activeOrganizationId: "o1" }, { path, epoch: 1, key: `key:${path}` }, {}, { userId: "u1" });
    await channelFleet.sync();
  }
  const live = () =>
    sessions.filter((s) => s.running).map((s) => `${s.vaultId}${s.vaultId === onScreen?.vaultId ? "*" : ""}`);
  const sessionOf = (vaultId: string) => sessions.find((s) => s.running && s.vaultId === vaultId)!;
  return { sent, show, live, sessionOf, channelFleet, screen };
}

describe("the channel on screen and the fleet", () => {
  it("give the store its screen sync manager", () => {
    expectTypeOf<ScreenSyncManager<ScreenRegistry & ChannelRegistry>>().toMatchTypeOf<ScreenSync>();
  });

  it("hand each channel over on a switch with no edit lost or sent twice", async () => {
    const p = page();
    await p.show("/a");
    expect(p.live().sort()).toEqual(["va*", "vb", "vc"]);

    // Edits not yet sent in every channel, then two switches.
    p.sessionOf("va").edit("a1");
    p.sessionOf("vb").edit("b1");
    p.sessionOf("vc").edit("c1");
    await p.show("/b");
    expect(p.live().sort()).toEqual(["va", "vb*", "vc"]);
    p.sessionOf("vb").flush();
    p.sessionOf("vb").edit("b2");
    await p.show("/c");
    expect(p.live().sort()).toEqual(["va", "vb", "vc*"]);

    for (const v of ["va", "vb", "vc"]) p.sessionOf(v).flush();
    expect(Object.fromEntries(p.sent)).toEqual({ a1: 1, b1: 1, b2: 1, c1: 1 });
    expect(p.channelFleet.syncingPaths().sort()).toEqual(["/a", "/b"]);
  });
});
