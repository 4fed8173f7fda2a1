// @vitest-environment node
// The channel socket against the sync server stand-in: backfill against the manifest and the
// marker, the marker rules of a drain, every control frame and close code, presence and voice,
// back-pressure, the silence watch and the retry give-up.
import { afterEach, describe, expect, it } from "vitest";
import { memorySink, standinChannel, type Channel, type MemorySink } from "./testing/channelSocketFixture";
import { InboundBudget } from "./inboundBudget";
import { ManualClock } from "./testing/manualClock";
import { until } from "./testing/standinFixture";
import type { VaultSyncClient } from "./vaultSyncClient";

let ch: Channel;
/** A fault at the channel socket's hello (the fields tests/standin/faults.mjs lists). */
const wsFault = (fault: object) => ch.standin.faults.set("WS /vault-sync", fault as never);
const clients: VaultSyncClient[] = [];

afterEach(async () => {
  await Promise.all(clients.splice(0).map((c) => c.stop()));
  await ch?.standin.stop();
});

const NOTES = { "a.md": "alpha", "b.md": "bravo", "c.md": "charlie" };

function connect(sink: MemorySink, options: Parameters<Channel["client"]>[1] = {}) {
  const made = ch.client(sink, options);
  clients.push(made.client);
  made.client.start();
  return made;
}

async function synced(sink: MemorySink, options: Parameters<Channel["client"]>[1] = {}) {
  let idle = 0;
  const made = connect(sink, { ...options, onInboundIdle: () => (idle += 1) });
  await until(() => made.client.getStatus() === "synced" && idle > 0, "the backfill");
  return made;
}

describe("backfill", () => {
  it("sends every note beyond the manifest, and with a marker no unchanged note", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    const first = await synced(sink);
    expect(ch.docIds.map((id) => sink.text(id))).toEqual(["alpha", "bravo", "charlie"]);
    expect(first.client.inboundProgress()).toMatchObject({ done: 3, total: 3 });
    expect(sink.stored).toHaveLength(1);
    await first.client.stop();

    // The server changes one note while this computer is away.
    ch.standin.docs.setText(ch.docIds[1]!, "bravo two");
    const second = await synced(sink);
    expect(second.client.inboundProgress().total).toBe(1);
    expect(sink.text(ch.docIds[1]!)).toBe("bravo two");
    await second.client.stop();

    const third = await synced(sink);
    expect(third.client.inboundProgress().total).toBe(0);
  });

  it("backfills a note the registry maps but the manifest lacks", async () => {
    ch = await standinChannel({ "a.md": "" });
    const sink = memorySink();
    const { client } = await synced(sink, { heldNoteIds: () => [ch.docIds[0]!] });
    expect(client.inboundProgress().total).toBe(1);
  });

  it("leaves out of the manifest a note whose vector cannot be read", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    const seed = await synced(sink);
    await seed.client.stop();
    const broken = ch.docIds[2]!;
    const read = sink.stateVector;
    sink.stateVector = (id) => {
      if (id === broken) throw new Error("unreadable");
      return read(id);
    };
    const { client } = await synced({ ...sink, markerForHello: async () => null });
    expect(client.inboundProgress().total).toBe(1);
  });
});

describe("the marker of a drain", () => {
  const rows: [string, object | null, (sink: MemorySink) => void, boolean][] = [
    ["a clean ready", null, () => {}, true],
    ["a ready listing retry notes", { ready: { retry: ["x"] } }, () => {}, false],
    ["a ready listing revoked notes", { ready: { revoked: ["x"] } }, () => {}, false],
    ["a ready listing empty notes", { ready: { empty: ["x"] } }, () => {}, false],
    ["a ready listing behind notes", { ready: { behind: ["x"] } }, () => {}, false],
    ["a truncation flag alone", { ready: { emptyTruncated: true } }, () => {}, false],
    ["one failed apply", null, (s) => s.outcomes.set(ch.docIds[1]!, new Error("disk full")), false],
    ["one parked update", null, (s) => s.outcomes.set(ch.docIds[0]!, "parked"), false],
    ["one overflowed update", null, (s) => s.outcomes.set(ch.docIds[2]!, "overflowed"), false],
  ];
  it.each(rows)("%s", async (_name, fault, prepare, stores) => {
    ch = await standinChannel(NOTES);
    if (fault) wsFault(fault);
    const sink = memorySink();
    prepare(sink);
    await synced(sink);
    expect(sink.stored.length > 0).toBe(stores);
  });

  it("applies the backfill eight notes at a time and stores the marker once all are in", async () => {
    const notes = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`n${i}.md`, `note ${i}`]));
    ch = await standinChannel(notes);
    const sink = memorySink();
    const apply = sink.applyUpdate;
    const held: (() => void)[] = [];
    let running = 0;
    let most = 0;
    sink.applyUpdate = async (id, u) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((r) => held.push(r));
      running -= 1;
      return apply(id, u);
    };
    let idle = 0;
    const { client } = connect(sink, { onInboundIdle: () => (idle += 1) });
    await until(() => client.getStatus() === "synced" && held.length === 8, "eight applies under way");
    expect(client.inboundIdle()).toBe(false);
    while (held.length > 0 || running > 0) {
      held.splice(0).forEach((r) => r());
      await new Promise((r) => setTimeout(r, 5));
    }
    await until(() => idle > 0, "idle");
    expect(most).toBe(8);
    expect(ch.docIds.map((id) => sink.text(id)).sort()).toEqual(Object.values(notes).sort());
    expect(sink.stored).toHaveLength(1);
  });

  it.each([
    ["a backfill update that fails once the ready is in", false, []],
    ["every backfill update applied after the ready", true, ["marker"]],
  ])("%s", async (_name, allApplied, stored) => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    const apply = sink.applyUpdate;
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    // Every apply waits until the ready is in, so the whole backfill applies after it.
    sink.applyUpdate = async (id, u) => {
      await gate;
      return apply(id, u);
    };
    let idle = 0;
    const { client } = connect(sink, { onInboundIdle: () => (idle += 1) });
    await until(() => client.getStatus() === "synced", "ready");
    expect(client.inboundProgress().done).toBe(0);
    if (!allApplied) sink.outcomes.set(ch.docIds[2]!, new Error("disk full"));
    release();
    await until(() => idle > 0, "idle");
    expect(sink.stored.map(() => "marker")).toEqual(stored);
  });

  it("a live update after the ready cancels the marker", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const apply = sink.applyUpdate;
    let calls = 0;
    sink.applyUpdate = async (id, u) => {
      calls += 1;
      await gate;
      return apply(id, u);
    };
    let idle = 0;
    const { client } = connect(sink, { onInboundIdle: () => (idle += 1) });
    await until(() => client.getStatus() === "synced", "ready");
    ch.standin.docs.setText(ch.docIds[0]!, "alpha live");
    await until(() => calls >= 4, "the live frame");
    release();
    await until(() => idle > 0 && client.inboundIdle(), "idle");
    expect(sink.stored).toEqual([]);
    expect(sink.text(ch.docIds[0]!)).toBe("alpha live");
  });
});

describe("control frames", () => {
  it("passes each frame on as its callback", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    const seen: unknown[] = [];
    const { client } = await synced(sink, {
      onAclChanged: () => seen.push("reauth"),
      onRegistryChanged: () => seen.push("registry"),
      onMemberJoined: (n) => seen.push(["member", n]),
      onFileTypesChanged: (v) => seen.push(["file-types", v]),
      onServerRevoked: (ids, t) => seen.push(["revoked", ids, t]),
      onServerDrop: (id) => seen.push(["drop", id, sink.docs.has(id)]),
      onPresence: (p) => seen.push(["presence", p.userId, p.docId]),
      onRetryGivenUp: (ids) => seen.push(["given-up", ids]),
    });
    const frames = [
      { t: "reauth" },
      { t: "registry" },
      { t: "member", name: "Bo" },
      { t: "member" },
      { t: "file-types-changed", version: 3 },
      { t: "file-types-changed", version: 1.5 },
      { t: "revoked", docIds: ["r1", ""] },
      { t: "revoked", docIds: [] },
      { t: "drop", docId: ch.docIds[0] },
      { t: "presence", userId: "u2", docId: null, name: "Bo", color: "#fff", status: "online" },
      { t: "presence", userId: "u2", docId: 4, name: "Bo", color: "#fff", status: "online" },
      { t: "nonsense" },
      { t: "beat" },
    ];
    for (const f of frames) ch.standin.channels.broadcast(ch.vaultId, f);
    await until(() => seen.length >= 7, "the callbacks");
    expect(seen).toEqual([
      "reauth",
      "registry",
      ["member", "Bo"],
      ["file-types", 3],
      ["revoked", ["r1"], false],
      ["drop", ch.docIds[0], false],
      ["presence", "u2", null],
    ]);
    expect(client.getStatus()).toBe("synced");
  });

  it("holds a revocation until ready, then reports it with the ready's own", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    const revoked: [string[], boolean][] = [];
    const fault = { beforeReady: [{ t: "revoked", docIds: ["r1"] }], ready: { revoked: ["r2"] } };
    wsFault({ ...fault, times: 1 });
    const { client } = connect(sink, { onServerRevoked: (ids, t) => revoked.push([ids, t]) });
    await until(() => client.getStatus() === "synced", "ready");
    expect(revoked).toEqual([[["r1", "r2"], false]]);
  });

  it("a revocation held when the socket closes before ready is reported truncated", async () => {
    ch = await standinChannel(NOTES);
    const revoked: [string[], boolean][] = [];
    const fault = { beforeReady: [{ t: "revoked", docIds: ["r1"] }], close: 1011, on: "beforeReady", times: 1 };
    wsFault(fault);
    const { client } = connect(memorySink(), { onServerRevoked: (ids, t) => revoked.push([ids, t]) });
    await until(() => client.getStatus() === "synced", "the reconnect");
    expect(revoked).toEqual([[["r1"], true]]);
  });

  it("an error frame without a close disconnects after 2 s on the client's clock", async () => {
    ch = await standinChannel(NOTES);
    wsFault({ err: "overloaded", close: false, times: 1 });
    const clock = new ManualClock();
    const { client, lines } = connect(memorySink(), clock);
    await until(() => lines.some((l) => l.includes("server error")), "the error frame");
    expect(lines).toContain('[vault-sync] server error: "overloaded"; waiting for its close');
    expect(clock.pending()).toEqual([2_000]);
    clock.advance(2_000);
    expect(lines).toContain("[vault-sync] no close within 2000 ms of the server's error; reconnecting");
    expect(client.getStatus()).toBe("error");
    clock.next();
    await until(() => client.getStatus() === "synced", "the reconnect");
  });
});

describe("close codes", () => {
  const rows: [number, string, boolean, [number, number]][] = [
    // code, status after, onTooMany, reconnect delay range (ms)
    [4401, "no-access", false, [-1, -1]],
    [4429, "error", true, [15_000, 30_000]],
    [1009, "error", false, [1_000, 2_000]],
    [1011, "error", false, [25, 50]],
    [4000, "error", false, [25, 50]],
  ];
  it.each(rows)("close %i at the hello", async (code, status, tooMany, [lo, hi]) => {
    ch = await standinChannel(NOTES);
    wsFault({ close: code, times: 1 });
    const clock = new ManualClock();
    let told = 0;
    const { client, lines } = connect(memorySink(), { ...clock, onTooMany: () => (told += 1) });
    await until(() => lines.some((l) => l.startsWith(`[vault-sync] socket closed code=${code}`)), "the close");
    expect(client.getStatus()).toBe(status);
    expect(told).toBe(tooMany ? 1 : 0);
    if (lo < 0) {
      expect(clock.pending()).toEqual([]);
      client.start();
      expect(client.getStatus()).toBe("no-access");
      return;
    }
    const [delay] = clock.pending();
    expect(delay).toBeGreaterThanOrEqual(lo);
    expect(delay).toBeLessThanOrEqual(hi);
    // Inside a server-imposed floor, reconnecting now waits for the floor's end.
    client.reconnectNow();
    expect(client.getStatus()).toBe(status === "error" && lo >= 1_000 ? "error" : "connecting");
    clock.next();
    await until(() => client.getStatus() === "synced", "the reconnect");
  });

  it("a token refusal: 404 stops for good, 429 waits its retry-after", async () => {
    ch = await standinChannel(NOTES);
    const remove = ch.standin.faults.set("POST /api/vault-sync-token", { status: 404 });
    const first = connect(memorySink());
    await until(() => first.client.getStatus() === "no-access", "no access");
    remove();
    ch.standin.faults.set("POST /api/vault-sync-token", { retryAfter: 4, times: 1 });
    const clock = new ManualClock();
    const second = connect(memorySink(), clock);
    await until(() => clock.pending().length > 0, "the wait");
    const [delay] = clock.pending();
    expect(delay).toBeGreaterThanOrEqual(4_000);
    expect(delay).toBeLessThanOrEqual(6_000);
    expect(second.client.getStatus()).toBe("connecting");
    clock.next();
    await until(() => second.client.getStatus() === "synced", "the reconnect");
  });
});

describe("presence and voice", () => {
  it("relays presence and voice between two computers; voice before ready is not sent", async () => {
    ch = await standinChannel(NOTES);
    const heard: unknown[] = [];
    const a = connect(memorySink());
    expect(a.client.sendVoice({ s: "x", n: 0 }, new Uint8Array([1]))).toBe(false);
    await until(() => a.client.getStatus() === "synced", "a");
    const b = await synced(memorySink(), {
      onPresence: (p) => heard.push(["presence", p.userId, p.docId, p.name]),
      onVoice: (v) => heard.push(["voice", v.header.s, v.header.n, v.header.u, [...v.audio]]),
    });
    a.client.setPresence({ docId: ch.docIds[0]!, name: "Ada", color: "#123456", status: "online" });
    expect(a.client.sendVoice({ s: "s1", n: 0, fmt: "pcm16", sr: 16_000 }, new Uint8Array([7, 8, 9]))).toBe(true);
    await until(() => heard.length >= 2, "the relays");
    expect(heard).toEqual([
      ["presence", ch.userId, ch.docIds[0], "Ada"],
      ["voice", "s1", 0, ch.userId, [7, 8, 9]],
    ]);
    expect(b.client.getStatus()).toBe("synced");
  });
});

describe("inbound back-pressure", () => {
  it("a queue over the ceiling closes, drains and reconnects until every note is here", async () => {
    const notes = Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`n${i}.md`, "x".repeat(400 + i)]));
    ch = await standinChannel(notes);
    const sink = memorySink();
    const made = await synced(sink, { inboundQueueMaxBytes: 600 });
    expect(made.lines.some((l) => l.includes("pausing the feed to catch up"))).toBe(true);
    expect(ch.docIds.every((id, i) => sink.text(id) === "x".repeat(400 + i))).toBe(true);
  });

  it("an off-screen channel over the shared budget pauses until the budget has room", async () => {
    const notes = Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`n${i}.md`, "y".repeat(400)]));
    ch = await standinChannel(notes);
    const budget = new InboundBudget(500);
    const other = budget.lane({ onScreen: true });
    other.report(600); // the on-screen channel alone holds the budget past its ceiling
    const sink = memorySink();
    const lane = budget.lane({ onScreen: false });
    const clock = new ManualClock();
    let idle = 0;
    const { client, lines } = connect(sink, { ...clock, inboundLane: lane, onInboundIdle: () => (idle += 1) });
    await until(() => lines.some((l) => l.includes("pausing the feed to catch up")), "the pause");
    await until(() => sink.docs.size > 0 && client.inboundProgress().queued === 0, "the queue drained");
    // Drained, yet still waiting for room: no reconnect is armed and the drain has not ended.
    expect(clock.pending()).toEqual([]);
    expect(client.inboundIdle()).toBe(false);
    expect(client.getStatus()).toBe("connecting");
    other.report(0);
    for (;;) {
      await until(() => clock.pending().length > 0 || (client.getStatus() === "synced" && idle > 0), "the next step");
      if (client.getStatus() === "synced" && sink.docs.size === 6) break;
      clock.next();
    }
    expect(budget.total).toBe(0);
  });
});

describe("silence and retries", () => {
  it.each([
    [40_000, 90_000],
    [20_000, 70_000],
  ])("a beat of %i ms watches for %i ms of silence", async (beat, silence) => {
    ch = await standinChannel(NOTES);
    wsFault({ ready: { beat }, silentAfterReady: true, times: 1 });
    const clock = new ManualClock();
    const { client, lines } = connect(memorySink(), clock);
    await until(() => client.getStatus() === "synced", "ready");
    expect(clock.pending()).toEqual([silence]);
    clock.advance(silence);
    expect(lines).toContain(
      `[vault-sync] ${ch.vaultId.slice(0, 8)} heard nothing for ${silence / 1000} s; reconnecting`,
    );
    expect(client.getStatus()).toBe("connecting");
  });

  it("a note named in five retry rounds is given up once; a ready without it forgets it", async () => {
    ch = await standinChannel(NOTES);
    const retry = { ready: { retry: ["gone"] } };
    let remove = wsFault(retry);
    const clock = new ManualClock();
    const givenUp: string[][] = [];
    let readies = 0;
    const { client, lines } = connect(memorySink(), {
      ...clock,
      onRetryGivenUp: (ids) => givenUp.push(ids),
      onServerBehind: () => (readies += 1),
    });
    const reconnect = async () => {
      await until(() => clock.pending().length > 0, "the reconnect");
      clock.next();
    };
    for (let round = 1; round <= 5; round += 1) {
      await until(() => readies === round, `ready ${round}`);
      if (round < 5) {
        clock.next(); // the retry timer refreshes the connection
        await reconnect();
      }
    }
    expect(givenUp).toEqual([["gone"]]);
    expect(lines.filter((l) => l.startsWith("[vault-sync] giving up"))).toHaveLength(1);
    expect(clock.pending()).toEqual([]);
    remove();
    client.refresh();
    await reconnect();
    await until(() => readies === 6, "a ready without retries");
    remove = wsFault(retry);
    client.refresh();
    await reconnect();
    await until(() => readies === 7, "the note listed again");
    expect(givenUp).toHaveLength(1);
    expect(clock.pending()).toHaveLength(1);
    remove();
  });
});

describe("drain", () => {
  it("a stale channel epoch stops the client", async () => {
    ch = await standinChannel(NOTES);
    const sink = memorySink();
    sink.outcomes.set(ch.docIds[0]!, new Error("vault-mismatch: epoch 3"));
    const { client, lines } = connect(sink);
    await until(() => lines.some((l) => l.includes("vault epoch is stale")), "the stop");
    expect(client.getStatus()).toBe("idle");
    expect(ch.standin.channels.count(ch.vaultId)).toBeLessThanOrEqual(1);
  });
});
