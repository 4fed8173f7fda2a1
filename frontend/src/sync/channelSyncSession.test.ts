// @vitest-environment node
// The channel sync session's start, statuses and report, its registry pulls in bursts and holds,
// pull failures, access changes and the download watchdog, over in-memory parts on a manual clock.
import { describe, expect, it } from "vitest";
import { VaultScopes } from "../bridge/vaultScopes";
import { BulkRunGate } from "./bulkRunGate";
import { ChannelSyncSession } from "./channelSyncSession";
import { liveWorld } from "./testing/sessionDoubles";

describe("starting a channel session", () => {
  it.each([
    ["no channel", null, { activeOrganizationId: "o1" }],
    ["no active workspace", { orgId: "o1", path: "/c", epoch: 1, vaultId: "v", name: "C" }, {}],
  ])("refuses with %s", async (reason, vault, auth) => {
    const session = new ChannelSyncSession({
      vault,
      scopes: new VaultScopes(),
      parts: { registry: {}, disk: {} } as never,
    });
    expect(await session.start(auth)).toEqual({ ok: false, reason });
  });

  it("starts once, goes live on synced and reports the channel", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    expect(w.session.isEnabled()).toBe(true);
    expect(w.session.isLive()).toBe(true);
    expect(w.engine.started).toBe(true);
    expect(w.session.currentReport()).toMatchObject({ channel: "synced", tooMany: false });
    expect(w.pulls).toHaveLength(1);
    expect(await w.session.start({ activeOrganizationId: "o1" })).toEqual({
      ok: false,
      reason: "a channel session starts once",
    });
    w.handlers().onTooMany?.();
    expect(w.session.currentReport().tooMany).toBe(true);
    w.handlers().onStatus("synced", "offline");
    expect(w.session.currentReport().tooMany).toBe(false);
  });

  it("a session halted before its start never starts, and opens no scope", async () => {
    const scopes = new VaultScopes();
    const session = new ChannelSyncSession({
      vault: { orgId: "o1", path: "/c", epoch: 1, vaultId: "v", name: "C" },
      scopes,
      parts: { registry: { reset() {} }, disk: {} } as never,
    });
    session.halt();
    expect(await session.start({ activeOrganizationId: "o1" })).toEqual({
      ok: false,
      reason: "a channel session starts once",
    });
    expect(session.currentScope()).toBeNull();
    expect(session.isActive()).toBe(false);
  });

  it("a failed reconcile stops the session and answers its reason", async () => {
    await expect(liveWorld({}, { reconcileError: new Error("server down") })).rejects.toThrow("server down");
  });
});

describe("statuses", () => {
  it("logs each published status with its words", async () => {
    const w = await liveWorld({});
    for (const s of ["synced", "offline", "no-access", "paused", "error"]) w.session.logStatus(s);
    expect(
      w.session
        .syncLog()
        .entries()
        .map((e) => [e.level, e.event, e.message.slice(0, 24)]),
    ).toEqual(
      expect.arrayContaining([
        ["info", "connect", "Connected to sync.exampl"],
        ["warn", "offline", "Connection lost. Reconne"],
        ["error", "no-access", "The server refused acces"],
        ["warn", "writes-paused", "Changes to the open note"],
        ["warn", "error", "The server could not be "],
      ]),
    );
  });

  it.each([
    ["synced", "synced"],
    ["connecting", "connecting"],
    ["no-access", "no-access"],
    ["error", "error"],
    ["read-only", "offline"],
    ["idle", "offline"],
  ])("reads %s as %s on screen", async (status, shown) => {
    const w = await liveWorld({}, { synced: false });
    w.handlers().onStatus(status, "connecting");
    expect(w.session.vaultStatusAsSync()).toBe(shown);
  });

  it("halt drops the report, closes the scope and keeps unsent changes", async () => {
    const w = await liveWorld({ "a.md": "alpha" });
    w.files.set("a.md", "alpha 2");
    w.session.handleLocalFilesChanged([{ path: "a.md", kind: "modified" }]);
    w.session.halt();
    expect(w.session.channelStatus()).toBe("idle");
    expect(w.session.currentScope()).toBeNull();
    expect(w.engine.started).toBe(false);
    expect(w.session.unsentLocalChanges()).toEqual([{ docId: "d1", relPath: "a.md" }]);
    await w.advance(5_000);
    expect(w.drains).toEqual([]);
  });
});

describe("voice on the channel's socket", () => {
  it.each([
    [true, ["frame a", "ended"]],
    [false, []],
  ])("on screen %s: frames reach the host and end when the socket drops", async (onScreen, heard) => {
    const seen: string[] = [];
    const host = {
      onVoiceFrame: (f: { header: Record<string, unknown> }) => void seen.push(`frame ${String(f.header.s)}`),
      voiceEnded: () => void seen.push("ended"),
    };
    const w = await liveWorld({}, { onScreen, host });
    w.handlers().onVoice?.({ header: { s: "a", n: 0, u: "u2" }, audio: new Uint8Array(2) });
    w.handlers().onStatus("offline", "synced");
    w.handlers().onStatus("synced", "offline");
    w.session.halt();
    expect(seen).toEqual(heard);
  });
});

describe("registry pulls", () => {
  it("each pull applies the updates held up to its start, and asks again for notes whose early updates overflowed", async () => {
    let mark = 5;
    const settled: (number | undefined)[] = [];
    let overflowed: string[] = [];
    const w = await liveWorld(
      {},
      {
        parked: {
          mark: () => mark,
          settle: async (upTo) => void settled.push(upTo),
          takeOverflowed: async () => overflowed.splice(0),
        },
      },
    );
    // The start applies every held update once sync is enabled.
    expect(settled[0]).toBeUndefined();
    const refreshed = w.engine.refreshed;
    overflowed = ["d7", "d8"];
    w.handlers().onRegistryChanged?.();
    mark = 9;
    await w.advance(300);
    expect(settled.at(-1)).toBe(9);
    expect(w.lines).toContain("[sync] asking again for 2 note(s) whose early backfill overflowed the buffer");
    expect(w.engine.refreshed).toBe(refreshed + 1);
    // A failed pull applies all that is held.
    w.pullErrors.push(new Error("server down"));
    w.handlers().onRegistryChanged?.();
    await w.advance(300);
    expect(settled.at(-1)).toBeUndefined();
  });

  it("a frame tells the pictures sync at once, and the pull it asks for follows", async () => {
    const calls: string[] = [];
    const pictures = {
      reconcile: () => void calls.push("pass"),
      serverChanged: () => void calls.push("server changed"),
      stop: () => {},
    };
    const w = await liveWorld({}, { pictures });
    calls.length = 0;
    w.handlers().onRegistryChanged?.();
    expect(calls).toEqual(["server changed"]);
    await w.advance(300);
    expect(calls).toEqual(["server changed", "pass"]);
  });

  it("a frame every 100 ms for 5 s pulls about every 1.2 s", async () => {
    const w = await liveWorld({});
    const first = w.pulls.length;
    for (let t = 0; t < 5_000; t += 100) {
      w.handlers().onRegistryChanged?.();
      await w.advance(100);
    }
    await w.advance(2_000);
    const times = w.pulls.slice(first).map((p) => p.at);
    expect(times.length).toBeGreaterThanOrEqual(4);
    expect(times.length).toBeLessThanOrEqual(5);
    for (let i = 1; i < times.length - 1; i += 1) {
      expect(times[i]! - times[i - 1]!).toBeGreaterThanOrEqual(1_100);
      expect(times[i]! - times[i - 1]!).toBeLessThanOrEqual(1_300);
    }
  });

  it("a change announced on a socket opened from the local record before the reconcile ended is pulled", async () => {
    // The reconcile read the server's listings before the note was registered; the frame came before sync was enabled.
    const w = await liveWorld(
      { "a.md": "a" },
      {
        primed: true,
        synced: false,
        duringReconcile: (world) => {
          world.handlers().onStatus("synced", "connecting");
          world.handlers().onRegistryChanged?.();
        },
      },
    );
    expect(w.pulls).toHaveLength(0);
    await w.advance(300);
    expect(w.pulls).toHaveLength(1);
    expect(w.session.isLive()).toBe(true);
  });

  it("is held while deletes wait and runs at the 10 s ceiling", async () => {
    const w = await liveWorld({ "a.md": "a", "b.md": "b", "c.md": "c" });
    const session = w.session as unknown as { disk: { noteExists: () => Promise<boolean> } };
    session.disk.noteExists = () => new Promise(() => {});
    w.awaitWork = false;
    for (const p of ["a.md", "b.md", "c.md"]) w.files.delete(p);
    w.session.handleLocalFilesChanged(["a.md", "b.md", "c.md"].map((path) => ({ path, kind: "removed" })));
    const before = w.pulls.length;
    w.session.handleRegistryChanged("registry-frame");
    await w.advance(9_000);
    expect(w.pulls.length).toBe(before);
    await w.advance(2_000);
    expect(w.pulls.length).toBe(before + 1);
    expect(w.lines).toContain("[sync] registry pull requested (hold-ceiling)");
    // The drain still judges them: the pass that runs at the ceiling does not make them again.
    expect(["a.md", "b.md", "c.md"].map((p) => w.session.isRemovalQueued(p))).toEqual([true, true, true]);
  });

  it("two failures 5 minutes apart turn a finished run into an error; a 401 never counts", async () => {
    const w = await liveWorld({});
    expect(w.session.currentReport().progress?.phase).toBe("done");
    const unauthorised = Object.assign(new Error("sign in"), { status: 401 });
    w.pullErrors.push(unauthorised, unauthorised, unauthorised);
    for (let i = 0; i < 3; i += 1) {
      w.session.handleRegistryChanged("registry-frame");
      await w.advance(400);
    }
    expect(w.session.syncFailures().registry).toEqual([]);
    w.pullErrors.push(new Error("502 bad gateway"), new Error("502 bad gateway"));
    w.session.handleRegistryChanged("registry-frame");
    await w.advance(400);
    await w.advance(300_000);
    w.session.handleRegistryChanged("registry-frame");
    await w.advance(400);
    expect(w.session.syncFailures().registry).toEqual([
      { kind: "pull", path: "", docId: null, reason: "502 bad gateway", code: "registry_pull_failed" },
    ]);
    expect(w.session.currentReport().progress?.phase).toBe("error");
  });

  it("an access change carries authority for a minute; revoked notes are told", async () => {
    const w = await liveWorld({ "a.md": "a" });
    w.handlers().onAclChanged?.();
    await w.advance(400);
    expect(w.pulls.at(-1)?.authority).toBe(true);
    expect(w.session.revocationAuthority()).toBe(true);
    const retries = () => w.lines.filter((l) => l === "[sync] registry pull requested (reauth)").length;
    w.handlers().onAclChanged?.();
    expect(retries()).toBe(2);
    await w.advance(61_000);
    expect(w.session.revocationAuthority()).toBe(false);
    w.handlers().onServerRevoked?.(["d1"], false);
    expect(w.session.authoritativeRevoked()).toEqual(["d1"]);
    expect(w.session.syncLog().entries().at(-1)?.message).toBe("Access to 1 note was removed");
  });
});

describe("the download phase", () => {
  it("a background channel that never reaches synced ends in error and gives its turn back", async () => {
    const w = await liveWorld({ "a.md": "a" }, { onScreen: false, firstSync: true, synced: false });
    expect(w.engine.started).toBe(true);
    await w.advance(30_000);
    expect(w.session.currentReport().progress?.phase).toBe("error");
    expect(w.lines.some((l) => l.endsWith("first-sync turn given back, its channel stalled"))).toBe(true);
    // A held move let go meanwhile leaves the stall shown: the channel is still not in sync.
    w.session.failuresLetGo();
    expect(w.session.currentReport().progress?.phase).toBe("error");
  });
});

describe("the states a session names", () => {
  it("each is reached and shows in the report or the session's status", async () => {
    const phases: string[] = [];
    // Another channel's run holds the only turn of the bulk budget.
    const bulk = new BulkRunGate(1);
    const other = bulk.acquire({ onScreen: false });
    const w = await liveWorld(
      { "a.md": "a" },
      {
        onScreen: false,
        firstSync: true,
        synced: false,
        bulk,
        host: { onSyncProgress: (p) => void (p && phases.at(-1) !== p.phase && phases.push(p.phase)) },
      },
    );
    expect([w.session.channelStatus(), w.engine.started]).toEqual(["connecting", false]);
    expect(w.session.currentReport().waiting).toBe(true);
    other.release();
    await w.advance(10);
    expect([w.engine.started, w.session.currentReport().waiting]).toEqual([true, false]);
    expect(w.session.currentReport().progress?.phase).toBe("downloading");

    w.handlers().onStatus("synced", "connecting");
    w.handlers().onInboundIdle?.();
    await w.advance(300);
    expect([w.session.isEnabled(), w.session.isLive(), w.session.currentReport().channel]).toEqual([
      true,
      true,
      "synced",
    ]);
    expect(w.session.currentReport().progress?.phase).toBe("done");
    w.session.retrySync();
    await w.advance(10);
    expect(phases).toEqual(expect.arrayContaining(["downloading", "done", "registering"]));
    expect(phases.at(-1)).toBe("done");

    for (const [status, shown] of [
      ["offline", "offline"],
      ["no-access", "no-access"],
      ["error", "error"],
      ["paused", "offline"],
    ] as const) {
      w.handlers().onStatus(status, "synced");
      expect([w.session.currentReport().channel, w.session.vaultStatusAsSync()]).toEqual([status, shown]);
    }
    w.session.halt();
    expect([w.session.channelStatus(), w.session.isActive(), w.session.isLive()]).toEqual(["idle", false, false]);
  });
});
