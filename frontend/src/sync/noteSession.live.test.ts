// @vitest-environment node
// Note sessions against the sync server stand-in (tests/standin/): two clients edit one note and
// converge, tokens are renewed before they expire, and every close and token refusal the server
// can send ends in the status the session promises.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import * as Y from "yjs";
import type { StandinFault } from "../../../tests/standin/server.mjs";
import * as liveFaults from "../../../tests/standin/routes/live_faults.mjs";
import { NoteSession, type NoteSessionOptions } from "./noteSession";
import type { SessionStatus } from "./noteStatus";
import { standinSessionApi } from "./testing/standinApi";
import { standinWithNote, until, type StandinNote } from "./testing/standinFixture";

let { standin, vaultId, docId, userId, token } = {} as StandinNote;
const sessions: NoteSession[] = [];

beforeEach(async () => {
  ({ standin, vaultId, docId, userId, token } = await standinWithNote([liveFaults]));
});

afterEach(async () => {
  for (const session of sessions.splice(0)) session.destroy();
  await standin.stop();
});

function open(extra: Partial<NoteSessionOptions> = {}) {
  const api = standinSessionApi(standin.url, token);
  const doc = new Y.Doc();
  const statuses: SessionStatus[] = [];
  const session = new NoteSession({
    api,
    doc,
    docId,
    vaultId,
    WebSocket,
    onStatus: (status) => statuses.push(status),
    ...extra,
  });
  sessions.push(session);
  return { session, doc, api, statuses, text: doc.getText("content") };
}

const inProtocolClose = (reason: string) =>
  fetch(`${standin.url}/api/test/live-close`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: JSON.stringify({ docId, reason }),
  });

describe("two live sessions on one note", { timeout: 30_000 }, () => {
  it("edit concurrently and converge, on both clients and on the server, acknowledged to zero", async () => {
    const acknowledged: Uint8Array[] = [];
    const a = open({ onAcknowledged: (_v, _d, vector) => acknowledged.push(vector), settleDelayMs: 50 });
    const b = open({ settleDelayMs: 50 });
    await Promise.all([a.session.whenSynced(), b.session.whenSynced()]);
    expect([a.session.status, b.session.status, a.session.isSynced]).toEqual(["synced", "synced", true]);
    a.text.insert(0, "hello ");
    b.text.insert(0, "world");
    for (let i = 0; i < 20; i++) (i % 2 ? a : b).text.insert(i % 3, String(i % 10));
    await until(
      () =>
        a.text.length === 31 &&
        a.text.toString() === b.text.toString() &&
        standin.docs.text(docId) === a.text.toString(),
      "both clients and the server to agree",
    );
    expect(await a.session.whenFlushed()).toBe(true);
    expect(await b.session.whenFlushed()).toBe(true);
    await until(() => !a.session.pending && !b.session.pending, "pending to settle");
    // The last acknowledgement names a state that holds every edit of a's own.
    const ownClock = Y.decodeStateVector(Y.encodeStateVector(a.doc)).get(a.doc.clientID);
    expect(Y.decodeStateVector(acknowledged.at(-1)!).get(a.doc.clientID)).toBe(ownClock);
  });

  it("renews the token before it expires and goes on syncing", async () => {
    // Lifetime 62 s: the renewal is due after max(5 s, 62 s − 60 s) = 5 s.
    standin.state.syncTokenSeconds = 62;
    const a = open();
    await a.session.whenSynced();
    expect(a.api.mints).toBe(1);
    const started = Date.now();
    await until(() => a.api.mints === 2 && a.session.isSynced, "a renewed token and a new sync", 15_000);
    expect(Date.now() - started).toBeLessThan(62_000);
    a.text.insert(0, "after renewal");
    await until(() => standin.docs.text(docId) === "after renewal", "the edit to reach the server");
  });
});

describe("closes and refusals", { timeout: 30_000 }, () => {
  const future = () => new Date(Date.now() + 3_600_000).toISOString();
  type Row = {
    name: string;
    /** A fault in place before the session opens. */
    before?: [string, StandinFault];
    act?: () => unknown;
    status: SessionStatus;
    /** The session comes back synced by itself (with a fresh token). */
    returns: boolean;
  };
  const rows: Row[] = [
    {
      name: "socket closed with 4413",
      act: () => standin.live.close(4413, "", docId),
      status: "too-large",
      returns: false,
    },
    {
      name: "socket closed with 1009",
      act: () => standin.live.close(1009, "", docId),
      status: "too-large",
      returns: false,
    },
    {
      name: 'close reason "note exceeds the maximum size"',
      act: () => inProtocolClose("note exceeds the maximum size"),
      status: "too-large",
      returns: false,
    },
    {
      name: "4413 at connect",
      before: ["WS /sync", { close: 4413, on: "connect", times: 1 }],
      status: "too-large",
      returns: false,
    },
    {
      name: '"writes paused until <date>"',
      act: () => inProtocolClose(`writes paused until ${future()}`),
      status: "paused",
      returns: true,
    },
    {
      name: '"writes paused until" with no date: an ordinary close',
      act: () => inProtocolClose("writes paused until later"),
      status: "synced",
      returns: true,
    },
    {
      name: "1000 with the socket still open",
      act: () => inProtocolClose("server ended it"),
      status: "synced",
      returns: true,
    },
    {
      name: "socket closed with 1000",
      act: () => standin.live.close(1000, "", docId),
      status: "synced",
      returns: true,
    },
  ];

  for (const row of rows)
    it(`${row.name} → ${row.status}${row.returns ? ", then synced again" : ", nothing reconnects"}`, async () => {
      if (row.before) standin.faults.set(...row.before);
      const a = open({ pauseRecheckMs: 200 });
      if (!row.before) await a.session.whenSynced();
      const mints = a.api.mints;
      await row.act?.();
      if (row.status !== "synced") await until(() => a.statuses.includes(row.status), row.status);
      if (row.returns) {
        await until(() => a.api.mints > mints && a.session.isSynced, "a fresh token and a new sync");
        if (row.status === "paused") expect(a.session.pausedMs).toBeNull();
        a.text.insert(0, "still writes");
        await until(() => standin.docs.text(docId) === "still writes", "the edit to reach the server");
        return;
      }
      expect(a.session.status).toBe("too-large");
      a.text.insert(0, "kept here");
      expect(await a.session.whenFlushed()).toBe(false);
      // Longer than the provider's own reconnect delay (1 s): no new token is asked for.
      const seen = a.api.mints;
      await new Promise((r) => setTimeout(r, 1_500));
      expect([a.api.mints, a.session.status]).toEqual([seen, "too-large"]);
    });

  it("a pause holds the session until it ends", async () => {
    const a = open({ pauseRecheckMs: 600_000 });
    await a.session.whenSynced();
    await inProtocolClose(`writes paused until ${future()}`);
    await until(() => a.session.status === "paused", "the pause");
    expect(a.session.pausedMs).toBeGreaterThan(3_000_000);
    expect(await a.session.whenFlushed()).toBe(false);
    await a.session.whenSynced(); // resolves at once while paused
    expect(a.session.isSynced).toBe(false);
  });

  type MintRow = { status: number; retryAfter?: number; becomes: SessionStatus; refusal: boolean };
  const mintRows: MintRow[] = [
    { status: 403, becomes: "no-access", refusal: true },
    { status: 404, becomes: "deleted", refusal: true },
    { status: 401, becomes: "offline", refusal: false },
    { status: 500, becomes: "error", refusal: false },
    { status: 429, retryAfter: 2, becomes: "connecting", refusal: false },
  ];
  for (const row of mintRows)
    it(`a token answer of ${row.status} → ${row.becomes}`, async () => {
      standin.faults.set("POST /api/sync-token", { status: row.status, retryAfter: row.retryAfter, times: 1 });
      let rejected = 0;
      const a = open({ onSessionRejected: () => rejected++ });
      await until(
        () => a.api.mints >= 1 && (a.statuses.includes(row.becomes) || a.session.rateLimitedMs !== null),
        "the mapped status",
      );
      expect(rejected).toBe(row.status === 401 ? 1 : 0);
      if (row.refusal) {
        await expect(a.session.whenSynced()).rejects.toThrow(row.becomes);
        expect(await a.session.whenFlushed()).toBe(false);
      } else if (row.status === 429) {
        expect(a.session.rateLimitedMs).toBe(2_000);
        // Resolves at once: before the retry asks for a second token, however busy the machine.
        await a.session.whenSynced();
        expect([a.session.isSynced, a.api.mints]).toEqual([false, 1]);
        // The next attempt waits at least the server's retry-after, then syncs.
        await until(() => a.session.isSynced, "the retry to sync");
        expect(a.api.mintedAt[1] - a.api.mintedAt[0]).toBeGreaterThanOrEqual(2_000);
        expect(a.session.rateLimitedMs).toBeNull();
      } else {
        // The next attempt, with the fault gone, syncs.
        await until(() => a.session.isSynced, "the retry to sync");
      }
    });

  it("a view-only note edited here and then granted writing stays read-only and is held once", async () => {
    // The stand-in keeps access per channel and person.
    const vaults = (standin.state as unknown as { vaults: Map<string, { access: Map<string, string> }> }).vaults;
    vaults.get(vaultId)!.access.set(userId, "read");
    let changed = 0;
    let held = 0;
    const a = open({ onChangedWhileReadOnly: () => changed++, onHeldOnUnlock: () => held++ });
    await a.session.whenSynced();
    expect([a.session.status, a.session.readOnly]).toEqual(["read-only", true]);
    a.text.insert(0, "typed while view-only");
    a.text.insert(0, "more");
    expect(changed).toBe(1);
    vaults.get(vaultId)!.access.set(userId, "write");
    a.session.refreshAccess();
    await until(() => held === 1, "the hold on unlock");
    // Held on unlock, the session sends nothing and does not connect again by itself.
    a.session.refreshAccess();
    expect([held, a.api.mints, a.session.status, a.session.readOnly]).toEqual([1, 2, "read-only", true]);
    expect(standin.docs.text(docId)).toBe("");
    expect(await a.session.whenFlushed()).toBe(false);
  });
});
