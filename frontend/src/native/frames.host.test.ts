// @vitest-environment node
// The page's binary frames against a real `tavlen --serve`: every request frame the page builds is
// stored by the host byte for byte, and the host's own replies read back through the page's
// readers. The binary comes from TAVLEN_BINARY, or the build folder beside the sources.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "./testing/hostForTests";
import * as commands from "./commands";

let server: ServedHost;
let epoch: number;

const bytes = (...values: number[]) => new Uint8Array(values);
// Bytes of every value, so an off-by-one or a lost high bit shows.
const ramp = (length: number, from: number) => Uint8Array.from({ length }, (_, i) => (from + i * 37) & 0xff);

beforeAll(async () => {
  server = await serveForPage();
  const folder = join(server.home, "Documents", "Frames");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "a.md"), "a");
  epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
});

afterAll(async () => {
  await stopServed(server);
});

describe("frames through a real host", { timeout: 60_000 }, () => {
  it("stores each document frame byte for byte and reads the host's state reply", async () => {
    const snapshot = ramp(300, 1);
    const vector = ramp(5, 200);
    const updates = [ramp(1, 9), ramp(70000, 3)];
    await commands.saveYjsSnapshot("doc-full", snapshot, vector, epoch);
    for (const update of updates) await commands.appendYjsUpdate("doc-full", update, epoch);
    await commands.saveYjsDiskReplica("doc-full", ramp(40, 5), epoch);
    await commands.saveYjsDiskReplicaPending("doc-full", "ab".repeat(32), ramp(12, 77), epoch);

    const full = await commands.loadYjsState("doc-full", epoch);
    expect(full.snapshot).toStrictEqual(snapshot);
    expect(full.updateCount).toBe(full.updates.length);
    expect(full.diskReplica).toStrictEqual(ramp(40, 5));
    expect(full.diskReplicaPending).toStrictEqual({ state: ramp(12, 77), fileHash: "ab".repeat(32) });
    // The snapshot folds what came before it; the updates after it are kept as sent.
    expect(full.updates.slice(-2)).toStrictEqual(updates);
  });

  it("reads a document without snapshot or replica as the host lays it out", async () => {
    await commands.appendYjsUpdate("doc-bare", bytes(1, 2, 3), epoch);
    const bare = await commands.loadYjsState("doc-bare", epoch);
    expect(bare).toStrictEqual({
      snapshot: null,
      updates: [bytes(1, 2, 3)],
      updateCount: 1,
      diskReplica: null,
      diskReplicaPending: null,
    });
    // A pending replica alone: the confirmed slot says none, the pair follows.
    await commands.saveYjsDiskReplicaPending("doc-pending", "cd".repeat(32), bytes(4), epoch);
    const pending = await commands.loadYjsState("doc-pending", epoch);
    expect([pending.diskReplica, pending.diskReplicaPending]).toStrictEqual([
      null,
      { state: bytes(4), fileHash: "cd".repeat(32) },
    ]);
  });

  it("stores state vectors by their entries and lists them back", async () => {
    const rows = [
      { docId: "v-one", stateVector: ramp(3, 11) },
      { docId: "v-empty", stateVector: new Uint8Array() },
      { docId: "v-ünï", stateVector: ramp(600, 250) },
    ];
    await commands.saveYjsStateVectors(rows, epoch);
    const listed = await commands.listYjsStateVectors(epoch);
    for (const row of rows) expect(listed.find((r) => r.docId === row.docId)).toStrictEqual(row);
  });
});
