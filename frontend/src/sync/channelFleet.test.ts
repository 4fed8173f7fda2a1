// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  ChannelFleet,
  type BackgroundInput,
  type FleetAccount,
  type FleetSession,
  type FolderState,
  type UnsentChange,
} from "./channelFleet";
import { ManualClock } from "./testing/manualClock";

class SessionDouble implements FleetSession {
  started = false;
  stopped = false;
  requeued: UnsentChange[] = [];
  unsent: UnsentChange[] = [];
  routed: unknown[] = [];
  constructor(
    readonly input: BackgroundInput,
    private readonly answer: { ok: boolean; reason?: string },
    private readonly failure: unknown = null,
  ) {}
  start = async () => {
    this.started = true;
    // As the real session does, a start that throws tells its host before it answers.
    if (this.failure !== null) this.input.host.sessionFailed(this.failure);
    return this.answer;
  };
  stop = async () => void (this.stopped = true);
  unsentLocalChanges = () => this.unsent;
  requeueLocalChanges = (list: UnsentChange[]) => void this.requeued.push(...list);
  handleLocalFilesChanged = (changes: unknown[]) => void this.routed.push(...changes);
  reconnectChannel() {}
  configWritesSettled = async () => {};
}

/** A fleet over folders /a, /b … with one signed-in account "u1"; everything the page gives is a plain field. */
function setUp(folders: Record<string, string> = { "/a": "v1", "/b": "v2" }) {
  const clock = new ManualClock();
  const sessions: SessionDouble[] = [];
  const published: Record<string, FolderState>[] = [];
  const told: string[] = [];
  const access = { listed: ["v1", "v2"] };
  const world = {
    folders,
    presence: {} as Record<string, "present" | "missing" | "unknown">,
    startAnswer: { ok: true } as { ok: boolean; reason?: string },
    startFailure: null as unknown,
    account: {
      userId: "u1",
      status: "signed-in",
      handle: {},
      session: { user: { id: "u1" } },
      revalidate: async () => "valid",
      listVaults: async () => access.listed,
    } as FleetAccount,
    onScreen: null as { key: string; path: string; vaultId: string; userId: string } | null,
    closed: [] as string[],
    /** While set, a session is made only once it settles (the engine's code loading). */
    loading: null as Promise<void> | null,
  };
  const fleet = new ChannelFleet({
    candidates: () => Object.entries(world.folders).map(([path, vaultId]) => ({ vaultId, path })),
    folderAccount: () => "u1",
    peekStamp: async (path) =>
      world.presence[path] && world.presence[path] !== "present"
        ? null
        : { organizationId: "o1", serverVaultId: world.folders[path], accountUserId: "u1" },
    folderPresence: async (path) => world.presence[path] ?? "present",
    account: (userId) => (userId === "u1" ? world.account : null),
    onScreen: () => world.onScreen,
    openBackground: async (path) => ({ key: `key:${path}`, epoch: 1 }),
    closeBackground: async (key) => void world.closed.push(key),
    makeSession: (input) => {
      const s = new SessionDouble(input, world.startAnswer, world.startFailure);
      sessions.push(s);
      return world.loading === null ? s : world.loading.then(() => s);
    },
    activityStatus: () => "online",
    publish: (states) => void published.push(states),
    announceSecond: (path, other) => void told.push(`second ${path} ${other}`),
    announceGone: (path, why) => void told.push(`gone ${path} ${why}`),
    detachGone: async (e) => void told.push(`detach ${e.path}`),
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    log: () => {},
  });
  const states = () => fleet.folderStates();
  return { clock, fleet, sessions, published, told, world, states, access };
}

describe("the channel fleet", () => {
  it.each([
    ["its account signs out", (fleet: ChannelFleet) => fleet.stopAccount("u1", "signed-out"), "paused"],
    ["its folder goes", (fleet: ChannelFleet) => fleet.folderGone("/a"), "not-synced"],
    ["the page ends", (fleet: ChannelFleet) => fleet.stopAll(), undefined],
  ] as const)("never starts a session made after %s while the engine loaded", async (_, stop, after) => {
    const { fleet, sessions, world, states } = setUp({ "/a": "v1" });
    let loaded!: () => void;
    world.loading = new Promise<void>((done) => (loaded = done));
    const pass = fleet.sync();
    await vi.waitFor(() => expect(sessions).toHaveLength(1));
    expect(states()).toEqual({ "/a": { kind: "starting" } });
    await stop(fleet);
    loaded();
    await pass;
    await fleet.settled();
    expect(sessions.map((s) => [s.started, s.stopped])).toEqual([[false, true]]);
    expect(states()["/a"]?.kind).toBe(after);
    expect(world.closed).toEqual(["key:/a"]);
    expect(fleet.syncingPaths()).toEqual([]);
  });

  it("runs one session per bound folder, none for the folder on screen, and routes watcher batches to it", async () => {
    const { fleet, sessions, world, states } = setUp({ "/a": "v1", "/b": "v2", "/c": "v3" });
    world.onScreen = { key: "key:/b", path: "/b", vaultId: "v2", userId: "u1" };
    await fleet.sync();
    expect(states()).toEqual({ "/a": { kind: "syncing" }, "/c": { kind: "syncing" } });
    expect(sessions.map((s) => [s.input.vault.vaultId, s.input.vault.epoch.vault])).toEqual([
      ["v1", "key:/a"],
      ["v3", "key:/c"],
    ]);
    fleet.route([{ path: "n.md" }], "key:/c");
    expect(sessions.map((s) => s.routed.length)).toEqual([0, 1]);
  });

  it("lets the first folder of a channel sync and shows the second as a second copy, told once", async () => {
    const { fleet, told, states } = setUp({ "/b": "v1", "/a": "v1" });
    await fleet.sync();
    await fleet.sync();
    expect(states()).toEqual({ "/a": { kind: "syncing" }, "/b": { kind: "second-folder", syncingFolder: "/a" } });
    expect(told).toEqual(["second /b /a"]);
    expect(fleet.claim("v1", "u1", "/b")).toEqual({ ok: false, syncingFolder: "/a" });
  });

  it.each([
    ["gone", { "/a": { kind: "paused", reason: "lapsed" } }, []],
    ["valid", { "/a": { kind: "not-synced", reason: "Authentication required" } }, [30_000]],
  ] as const)(
    "a start refused for its sign-in asks about the account's session, which is %s",
    async (probe, after, retries) => {
      const { clock, fleet, world, states } = setUp({ "/a": "v1" });
      world.account = { ...world.account, revalidate: async () => probe };
      world.startAnswer = { ok: false, reason: "Authentication required" };
      world.startFailure = Object.assign(new Error("Authentication required"), { status: 401 });
      await fleet.sync();
      await fleet.settled();
      expect(states()).toEqual(after);
      expect(clock.pending()).toEqual(retries);
    },
  );

  it("waits 30 s, 60 s, then 120 s after a start fails again and again", async () => {
    const { clock, fleet, world, sessions, states } = setUp({ "/a": "v1" });
    world.startAnswer = { ok: false, reason: "server down" };
    world.startFailure = new Error("server down");
    await fleet.sync();
    const waits: number[] = [];
    for (let i = 0; i < 3; i += 1) {
      waits.push(...clock.pending());
      clock.next();
      await fleet.settled();
    }
    expect(waits).toEqual([30_000, 60_000, 120_000]);
    expect(sessions).toHaveLength(4);
    expect(states()).toEqual({ "/a": { kind: "not-synced", reason: "server down" } });
    world.startAnswer = { ok: true };
    clock.next();
    await fleet.settled();
    expect(states()).toEqual({ "/a": { kind: "syncing" } });
  });

  it("shows a folder on a disconnected disk and a missing folder, each announced gone once", async () => {
    const { fleet, world, told, states } = setUp();
    world.presence = { "/a": "unknown", "/b": "missing" };
    await fleet.sync();
    await fleet.sync();
    expect(states()).toEqual({
      "/a": { kind: "not-synced", reason: "its disk isn't connected" },
      "/b": { kind: "not-synced", reason: "its folder is not there" },
    });
    expect(told).toEqual(["gone /a away", "gone /b missing"]);
  });

  it("pauses an account's folders when it signs out and resumes them on the next pass after signing in", async () => {
    const { fleet, world, sessions, states } = setUp();
    await fleet.sync();
    world.account = { ...world.account, status: "signed-out", handle: null, session: null };
    await fleet.stopAccount("u1", "signed-out");
    await fleet.sync();
    expect(states()).toEqual({
      "/a": { kind: "paused", reason: "signed-out" },
      "/b": { kind: "paused", reason: "signed-out" },
    });
    expect(sessions.every((s) => s.stopped)).toBe(true);
    world.account = { ...world.account, status: "signed-in", handle: {}, session: {} };
    await fleet.sync();
    expect(states()).toEqual({ "/a": { kind: "syncing" }, "/b": { kind: "syncing" } });
  });

  it("hands a folder over to the screen with its unsent changes, and takes them back when it returns", async () => {
    const { fleet, world, sessions, states } = setUp({ "/a": "v1" });
    await fleet.sync();
    sessions[0]!.unsent = [{ docId: "d1", relPath: "one.md" }];
    await fleet.handOver("key:/a", "/a");
    expect(sessions[0]!.stopped).toBe(true);
    expect(world.closed).toEqual(["key:/a"]);
    expect(states()).toEqual({});

    world.onScreen = { key: "key:/a", path: "/a", vaultId: "v1", userId: "u1" };
    await fleet.sync();
    expect(sessions).toHaveLength(1);
    expect(fleet.takeUnsent("v1", "u1")).toEqual([{ docId: "d1", relPath: "one.md" }]);
    fleet.keepUnsent("v1", "u1", [{ docId: "d2", relPath: "two.md" }]);
    world.onScreen = null;
    await fleet.sync();
    expect(sessions[1]!.requeued).toEqual([{ docId: "d2", relPath: "two.md" }]);
  });

  it.each([
    [["v2"], { kind: "gone" }, ["detach /a"]],
    [["v1", "v2"], { kind: "not-synced", reason: "its channel was refused, but the channel is still listed" }, []],
  ])("checks a refused channel against the listing %j", async (listed, state, told) => {
    const setup = setUp({ "/a": "v1" });
    await setup.fleet.sync();
    setup.access.listed = listed;
    setup.sessions[0]!.input.host.onVaultStatus("no-access");
    await setup.fleet.settled();
    expect(setup.states()).toEqual({ "/a": state });
    expect(setup.told).toEqual(told);
    await setup.fleet.sync();
    expect(setup.states()["/a"]).toEqual(state);
  });

  it("stops a folder's session when its folder goes, and stops everything for good", async () => {
    const { fleet, sessions, states } = setUp();
    await fleet.sync();
    expect(await fleet.folderGone("key:/a")).toBe(true);
    expect(states()["/a"]).toEqual({ kind: "not-synced", reason: "its folder is not there" });
    await fleet.stopAll();
    await fleet.sync();
    expect(sessions.map((s) => s.stopped)).toEqual([true, true]);
    expect(fleet.syncingPaths()).toEqual([]);
  });
});
