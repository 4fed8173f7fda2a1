// @vitest-environment node
import { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ManualClock } from "./testing/manualClock";
import type { SessionStatus } from "./noteStatus";
import type { OpenNoteHost } from "./openNoteSession";
import { PaceRunner } from "./paceRunner";
import { SyncLog } from "./syncLog";
import {
  ScreenSyncManager,
  type RegistryMapChange,
  type ScreenNote,
  type ScreenSession,
  type ScreenSyncOptions,
  type SessionHost,
} from "./screenSyncManager";
import { VoicePlayer } from "./voicePlayer";

/** A channel session whose state the test sets; it records what the manager asks of it. */
class SessionDouble implements ScreenSession {
  status = "offline";
  stopped = false;
  started: unknown[] = [];
  logged: string[] = [];
  scope: unknown = { id: 1 };
  notes = [{ docId: "d1", relPath: "a.md" }];
  private logListeners = new Set<() => void>();
  constructor(
    readonly host: SessionHost,
    readonly account: unknown,
    private readonly startAnswer = { ok: true },
  ) {}
  start = async (auth: unknown) => (this.started.push(auth), this.startAnswer);
  stop = async () => void (this.stopped = true);
  isActive = () => this.started.length > 0 && !this.stopped;
  isEnabled = () => this.isActive();
  isSyncable = () => this.isActive();
  willSync = (path: string) => this.isActive() && this.notes.some((n) => n.relPath === path);
  vaultStatusAsSync = () => this.status;
  log = new SyncLog();
  syncLog = () => this.log;
  onSyncLog = (fn: () => void) => (this.logListeners.add(fn), () => void this.logListeners.delete(fn));
  logChanged = () => this.logListeners.forEach((fn) => fn());
  logStatus = (status: string) => void this.logged.push(status);
  currentScope = () => this.scope;
  owns = (scope: unknown) => scope === this.scope;
  /** The paths the test changed since the manager took them; null: not kept, so "all". */
  changed: string[] | null = null;
  get registry() {
    return {
      mappedNotes: () => this.notes,
      getMapping: (p: string) => this.notes.find((n) => n.relPath === p),
      takeMapChanges: () => {
        const changed = this.changed;
        if (changed !== null) this.changed = [];
        return changed ?? ("all" as const);
      },
    };
  }
  setViewing() {}
  announcePresence = vi.fn();
  voiceSent: { header: unknown; bytes: number }[] = [];
  sendVoice = (header: unknown, pcm: Uint8Array) => (this.voiceSent.push({ header, bytes: pcm.length }), true);
  handleLocalFilesChanged() {}
  handlePicturesChanged() {}
}

class NoteDouble implements ScreenNote {
  providerStatus: SessionStatus | null = null;
  opened: (string | null)[] = [];
  closed: unknown[] = [];
  constructor(readonly host: OpenNoteHost) {}
  open(bridge: { doc: Y.Doc }, _path: string, docId: string | null) {
    this.opened.push(docId);
    return {
      awareness: new Awareness(bridge.doc),
      sync: docId === null ? null : {},
      readOnly: false,
      status: "connecting" as const,
    };
  }
  prepare = async () => {};
  close = (until?: Promise<unknown>) => void this.closed.push(until);
  applyPresenceAll = vi.fn();
}

function setUp(startAnswer = { ok: true }, voice: Pick<ScreenSyncOptions, "capture" | "voicePlayer"> = {}) {
  const clock = new ManualClock();
  const sessions: SessionDouble[] = [];
  const notes: NoteDouble[] = [];
  const pace = new PaceRunner(1_000, clock.setTimeout, clock.clearTimeout);
  /** While set, a channel's session is made once it settles (the engine's code loading). */
  const loading = { until: null as Promise<void> | null };
  const manager = new ScreenSyncManager({
    makeSession: ({ host, account }) => {
      const s = new SessionDouble(host, account, account === null ? { ok: true } : startAnswer);
      sessions.push(s);
      const made = { session: s, registry: s.registry };
      return account === null || loading.until === null ? made : loading.until.then(() => made);
    },
    makeNote: (_session, host) => {
      const n = new NoteDouble(host);
      notes.push(n);
      return n;
    },
    revalidate: async () => "gone",
    ...voice,
    pace,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
  });
  const statuses: string[] = [];
  // What the page was told, and the map it holds after each.
  const changes: RegistryMapChange[] = [];
  const maps: Record<string, string>[] = [];
  const told = (change: RegistryMapChange) => {
    changes.push(change);
    const map: Record<string, string> = change.all ? {} : { ...maps[maps.length - 1] };
    for (const [path, id] of change.entries) {
      if (id === null) delete map[path];
      else map[path] = id;
    }
    maps.push(map);
  };
  manager.listen({ status: (s) => statuses.push(s) });
  const last = () => sessions[sessions.length - 1]!;
  const note = () => notes[notes.length - 1]!;
  const enable = () => manager.enable({ activeOrganizationId: "o1" }, { vaultId: "v1" }, {}, { key: "acc" });
  return { clock, manager, statuses, maps, changes, told, last, note, enable, sessions, pace, loading };
}

afterEach(() => vi.restoreAllMocks());

describe("the screen sync manager", () => {
  it("holds a short drop from synced and shows a rise to synced at once", async () => {
    const { clock, manager, statuses, last, enable } = setUp();
    await enable();
    last().status = "synced";
    manager.emitStatus();
    last().status = "offline";
    manager.emitStatus();
    clock.advance(300);
    last().status = "synced";
    manager.emitStatus();
    clock.advance(500);
    expect(statuses).toEqual(["synced"]);

    last().status = "offline";
    manager.emitStatus();
    clock.advance(400);
    last().status = "synced";
    last().host.emitStatus!();
    expect(statuses).toEqual(["synced", "offline", "synced"]);
    expect(last().logged).toEqual(statuses);
  });

  it.each([
    ["synced", "read-only", "read-only"],
    ["synced", "synced", "synced"],
    ["offline", "too-large", "too-large"],
    ["synced", "too-large", "too-large"],
    ["offline", "connecting", "connecting"],
    ["connecting", null, "connecting"],
  ] as const)("with the channel %s and the open note %s the status reads %s", async (channel, open, shown) => {
    const { manager, last, note, enable } = setUp();
    await enable();
    last().status = channel;
    note().providerStatus = open;
    expect(manager.effectiveStatus()).toBe(shown);
  });

  it("answers 'no active workspace' and stays disabled without an active workspace", async () => {
    const { manager, sessions } = setUp();
    expect(await manager.enable({ activeOrganizationId: null }, {}, {}, { key: "acc" })).toEqual({
      ok: false,
      reason: "no active workspace",
    });
    expect(manager.isEnabled()).toBe(false);
    expect(sessions).toHaveLength(1);
  });

  it("replaces the session on enable: the old one stops and no longer speaks for the screen", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { clock, manager, statuses, last, enable } = setUp();
    const told: string[] = [];
    manager.onSyncLog(() => {
      throw new Error("a listener that fails");
    });
    manager.onSyncLog(() => told.push("log"));
    await enable();
    const first = last();
    await enable();
    expect(first.stopped).toBe(true);
    expect(told).toEqual(["log", "log"]);
    first.status = "synced";
    first.host.emitStatus!();
    clock.advance(1000);
    expect(statuses).toEqual([]);
    last().logChanged();
    first.logChanged();
    expect(told).toEqual(["log", "log", "log"]);
  });

  it("reads the on-screen session's failures and tells of their changes, never of a replaced session's", async () => {
    const { manager, last, enable, sessions } = setUp();
    expect(manager.syncFailures()).toEqual({ registry: [], content: [] });
    await enable();
    const first = last();
    const failed = { registry: [], content: [{ docId: "d1", relPath: "a.md", reason: "HTTP 503" }] };
    Object.assign(first, { syncFailures: () => failed, retryDoc: vi.fn() });
    let told = 0;
    manager.onSyncFailures(() => (told += 1));
    first.host.onFailuresChanged!();
    first.logChanged();
    expect([told, manager.syncFailures()]).toEqual([2, failed]);
    manager.retryDoc("d1");
    expect((first as unknown as { retryDoc: ReturnType<typeof vi.fn> }).retryDoc).toHaveBeenCalledWith("d1");
    await enable();
    const afterSwap = told;
    expect(afterSwap).toBeGreaterThan(2);
    first.host.onFailuresChanged!();
    expect([told, manager.syncFailures(), sessions.length]).toEqual([afterSwap, { registry: [], content: [] }, 3]);
  });

  it.each([
    ["the channel closes", (manager: ScreenSyncManager) => manager.disable(), 1],
    ["another channel opens", (_: ScreenSyncManager, enable: () => Promise<unknown>) => void enable(), 2],
  ] as const)("never starts a session whose code still loaded when %s", async (_, meanwhile, sessionsMade) => {
    const { manager, sessions, loading, enable } = setUp();
    let loaded!: () => void;
    loading.until = new Promise<void>((done) => (loaded = done));
    const first = enable();
    meanwhile(manager, enable);
    loaded();
    expect(await first).toEqual({ ok: false, reason: "channel changed" });
    await vi.waitFor(() => expect(sessions).toHaveLength(1 + sessionsMade));
    const [, made, next] = sessions;
    expect([made!.started, made!.stopped]).toEqual([[], true]);
    if (next === undefined) expect(manager.isEnabled()).toBe(false);
    else {
      await vi.waitFor(() => expect(next.started).toHaveLength(1));
      expect([manager.onScreenSession() === next, manager.isEnabled()]).toEqual([true, true]);
    }
  });

  it("answers no registry while the next channel's code loads, never the previous channel's", async () => {
    const { manager, sessions, loading, enable } = setUp();
    await enable();
    expect(manager.registry()?.getMapping("a.md")?.docId).toBe("d1");
    let loaded!: () => void;
    loading.until = new Promise<void>((done) => (loaded = done));
    const next = enable();
    expect([manager.registry(), manager.isSyncable()]).toEqual([null, false]);
    loaded();
    await vi.waitFor(() => expect(sessions).toHaveLength(3));
    sessions[2]!.notes = [{ docId: "d9", relPath: "a.md" }];
    await next;
    expect(manager.registry()?.getMapping("a.md")?.docId).toBe("d9");
  });

  it("answers the registry for a change once the start under way has ended, or without it after the bound", async () => {
    const { clock, manager, loading, enable } = setUp();
    // No start under way: at once, sync off.
    expect(await manager.registryForChange()).toBeNull();
    let loaded!: () => void;
    loading.until = new Promise<void>((done) => (loaded = done));
    const enabling = enable();
    const asked: unknown[] = [];
    void manager.registryForChange(5_000).then((registry) => asked.push(registry));
    clock.advance(4_999);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(asked).toEqual([]);
    loaded();
    await enabling;
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    expect(asked[0]).not.toBeNull();
    expect(asked[0]).toBe(manager.registry());
    // A start that does not end: the change waits the bound and is then made without sync.
    loading.until = new Promise<void>(() => {});
    void enable();
    const late = manager.registryForChange(5_000);
    clock.advance(5_000);
    expect(await late).toBeNull();
  });

  it.each([
    ["the channel closes", (manager: ScreenSyncManager) => manager.disable()],
    ["another channel opens", (_: ScreenSyncManager, enable: () => Promise<unknown>) => void enable()],
  ] as const)("answers no registry for a change that waited for a start when %s meanwhile", async (_, meanwhile) => {
    const { manager, loading, enable } = setUp();
    let loaded!: () => void;
    loading.until = new Promise<void>((done) => (loaded = done));
    const first = enable();
    const asked = manager.registryForChange(5_000);
    meanwhile(manager, enable);
    loading.until = Promise.resolve();
    loaded();
    await first;
    expect(await asked).toBeNull();
  });

  it("leaves sync off with the reason when the engine's code fails to load", async () => {
    const { manager, statuses, loading, enable } = setUp();
    loading.until = Promise.reject(new Error("Failed to fetch dynamically imported module"));
    expect(await enable()).toEqual({ ok: false, reason: "Failed to fetch dynamically imported module" });
    expect([manager.isEnabled(), statuses]).toEqual([false, ["offline"]]);
  });

  it("disables sync when the on-screen session fails to start", async () => {
    const { manager, last, enable } = setUp({ ok: false, reason: "refused" } as never);
    expect(await enable()).toEqual({ ok: false, reason: "refused" });
    expect(last().stopped).toBe(true);
    expect(manager.isEnabled()).toBe(false);
  });

  it("publishes the registry map 100 ms after changes, once per second while a large run is under way", async () => {
    const { clock, manager, last, enable, maps, told } = setUp();
    await enable();
    manager.listen({ registryMap: told });
    expect(maps).toEqual([{ "a.md": "d1" }]);
    last().host.registryMapChanged!();
    last().host.registryMapChanged!();
    clock.advance(99);
    expect(maps).toHaveLength(1);
    clock.advance(1);
    expect(maps).toHaveLength(2);

    last().host.onSyncProgress!({ phase: "downloading", done: 0, total: 51, failed: 0 });
    last().notes.push({ docId: "d2", relPath: "b.md" });
    last().host.registryMapChanged!();
    clock.advance(999);
    expect(maps).toHaveLength(2);
    clock.advance(1);
    await vi.waitFor(() => expect(maps[2]).toEqual({ "a.md": "d1", "b.md": "d2" }));

    last().scope = null;
    last().host.publishRegistryMap!();
    expect(maps[3]).toEqual({});
  });

  it("tells the page only the paths whose mapping changed, and every mapping anew for another scope or too many", async () => {
    const { clock, manager, last, enable, maps, changes, told } = setUp();
    await enable();
    manager.listen({ registryMap: told });
    const session = last();
    session.changed = [];
    const change = (paths: string[]) => {
      session.changed!.push(...paths);
      session.host.registryMapChanged!();
      clock.advance(100);
      return changes[changes.length - 1];
    };
    session.notes.push({ docId: "d2", relPath: "b.md" });
    expect(change(["b.md"])).toEqual({ all: false, entries: [["b.md", "d2"]] });
    // A rename: the old path goes, the new one comes.
    session.notes = [{ docId: "d1", relPath: "c.md" }, session.notes[1]!];
    expect(change(["a.md", "c.md"])).toEqual({
      all: false,
      entries: [
        ["a.md", null],
        ["c.md", "d1"],
      ],
    });
    expect(maps[maps.length - 1]).toEqual({ "b.md": "d2", "c.md": "d1" });
    // Nothing changed: nothing is told.
    const told0 = changes.length;
    session.host.registryMapChanged!();
    clock.advance(100);
    expect(changes).toHaveLength(told0);
    // Another scope of the session: its map is told whole.
    session.scope = { id: 2 };
    expect(change(["b.md"])).toMatchObject({ all: true });
    // Too many changed at once for the registry to keep: told whole.
    session.changed = null;
    session.host.registryMapChanged!();
    clock.advance(100);
    expect(changes[changes.length - 1]).toMatchObject({ all: true });
    expect(maps[maps.length - 1]).toEqual({ "b.md": "d2", "c.md": "d1" });
  });

  it("opens a note with the document the registry maps and hands its closing on", async () => {
    const { manager, note, enable } = setUp();
    await enable();
    expect(manager.willSync("a.md")).toBe(true);
    expect(manager.willSync("z.md")).toBe(false);
    const opened = await manager.openDoc({ doc: new Y.Doc() } as never, "a.md");
    await manager.openDoc({ doc: new Y.Doc() } as never, "z.md");
    expect(note().opened).toEqual(["d1", null]);
    expect(opened.sync).toBe(true);
    const closing = Promise.resolve();
    manager.closeCurrent(closing);
    expect(note().closed).toEqual([closing]);
  });

  it("reports a session the server refused, once its account's session is gone", async () => {
    const { manager, last, enable } = setUp();
    const rejected: (string | null)[] = [];
    manager.listen({ sessionRejected: (key) => rejected.push(key) });
    await enable();
    last().host.sessionRejected!();
    await vi.waitFor(() => expect(rejected).toEqual(["acc"]));
  });

  it("applies and announces a new presence status", async () => {
    const { manager, last, note, enable } = setUp();
    await enable();
    manager.setPresenceStatus("busy");
    expect(note().host.activityStatus()).toBe("busy");
    expect(note().applyPresenceAll).toHaveBeenCalled();
    expect(last().announcePresence).toHaveBeenCalled();
  });
});

describe("push-to-talk on the channel on screen", () => {
  /** A microphone the test speaks into: each `say` is one captured chunk. */
  function microphone() {
    const mic = { say: (_bytes: number) => {}, stopped: 0 };
    const capture = async (onChunk: (pcm: Uint8Array, seq: number) => void) => {
      let seq = 0;
      mic.say = (bytes) => onChunk(new Uint8Array(bytes), seq++);
      return { stop: async () => void (mic.stopped += 1) };
    };
    return { mic, capture };
  }

  it("sends one stream of frames, the first with its format, then the closing frame after the capture stops", async () => {
    const { mic, capture } = microphone();
    const { manager, last, enable } = setUp({ ok: true }, { capture });
    await enable();
    const broadcast = await manager.startBroadcast();
    mic.say(640);
    mic.say(640);
    await broadcast.stop();
    await broadcast.stop();
    const sent = last().voiceSent;
    const s = (sent[0]!.header as { s: string }).s;
    expect(s).toMatch(/^[0-9a-z]+-[0-9a-z]{6}$/);
    expect(sent).toEqual([
      { header: { s, n: 0, fmt: "pcm16", sr: 16000 }, bytes: 640 },
      { header: { s, n: 1 }, bytes: 640 },
      { header: { s, n: 2, f: 1 }, bytes: 0 },
    ]);
    expect(mic.stopped).toBe(1);

    // Let go before the microphone gave anything: nothing at all goes out, not even a closing frame.
    await (await manager.startBroadcast()).stop();
    expect(sent).toHaveLength(3);
  });

  it("sends nothing to a channel that replaced the one on screen mid-press", async () => {
    const { mic, capture } = microphone();
    const { manager, sessions, enable } = setUp({ ok: true }, { capture });
    await enable();
    const broadcast = await manager.startBroadcast();
    await enable();
    mic.say(640);
    await broadcast.stop();
    expect(sessions.flatMap((s) => s.voiceSent)).toEqual([]);
  });

  it("publishes who speaks from received frames, and an empty list when the channel's socket stops", async () => {
    const player = new VoicePlayer({ makeContext: () => null, setTimeout: (fn) => setTimeout(fn, 0) });
    const { manager, last, enable } = setUp({ ok: true }, { voicePlayer: player });
    const lists: unknown[][] = [];
    await enable();
    manager.listen({ voice: (list) => lists.push(list) });
    const frame = (header: Record<string, unknown>) => last().host.onVoiceFrame!({ header, audio: new Uint8Array(4) });
    frame({ s: "x", n: 0, m: "Ada" });
    frame({ s: "a", n: 0, u: "u1", m: "Ada", c: "#123456", sr: 16000 });
    frame({ s: "b", n: 0, u: "u2" });
    expect(lists).toEqual([
      [{ userId: "u1", name: "Ada", color: "#123456" }],
      [
        { userId: "u1", name: "Ada", color: "#123456" },
        { userId: "u2", name: "Someone", color: expect.stringMatching(/^#/) },
      ],
    ]);
    last().host.voiceEnded!();
    expect(lists.at(-1)).toEqual([]);
    expect(player.streams.size).toBe(0);
  });
});
