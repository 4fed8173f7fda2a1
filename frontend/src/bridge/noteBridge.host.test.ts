// @vitest-environment node
// The bridge against a real `tavlen --serve` (TAVLEN_BINARY, or the build folder beside the
// sources): a note hydrated, edited, written and stored, the host restarted, and the note hydrated
// again equal to what was typed, its file too; and the edits made while a snapshot is saved kept
// in the store when the page goes away before the save has ended.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { NoteBridge } from "./noteBridge";
import { bridgeIo } from "./standardIo";

// The channel lives outside the host's home, which is removed when the host stops.
const folder = mkdtempSync(join(tmpdir(), "tavlen-bridge-"));
let server: ServedHost | undefined;

async function openChannel(): Promise<number> {
  await stopServed(server);
  server = await serveForPage();
  return ((await commands.openVault(folder)) as { epoch: number }).epoch;
}

afterAll(async () => {
  await stopServed(server);
  rmSync(folder, { recursive: true, force: true });
});

describe("the bridge through the serve door", { timeout: 60_000 }, () => {
  it("hydrates a note equal to what was stored before the host restarted", async () => {
    writeFileSync(join(folder, "note.md"), "# Title\n\nfirst paragraph\n");
    let epoch = await openChannel();
    const options = { docId: "doc-1", path: "note.md", config: { compactThreshold: 8 } };
    const bridge = await NoteBridge.open(bridgeIo(epoch), options);
    expect(bridge.serialize()).toBe("# Title\n\nfirst paragraph\n");
    for (let i = 0; i < 20; i += 1) bridge.edit((t) => t.insert(t.length, `line ${i}\n`));
    bridge.edit((t) => t.delete(0, 2));
    const typed = bridge.serialize();
    await bridge.flushEgest({ final: true });
    await bridge.whenPersisted();
    expect(readFileSync(join(folder, "note.md"), "utf8")).toBe(typed);
    bridge.destroy();

    epoch = await openChannel();
    const stored = await commands.loadYjsState("doc-1", epoch);
    expect(stored.snapshot).not.toBeNull();
    expect(stored.diskReplica).not.toBeNull();
    expect(stored.diskReplicaPending).toBeNull();
    const again = await NoteBridge.open(bridgeIo(epoch), options);
    expect(again.serialize()).toBe(typed);
    expect(again.diskReplicaRestored).toBe(true);
    expect(again.diskReplicaText).toBe(typed);
    // Nothing to merge: the file holds what the history holds.
    expect(await again.ingestNow()).toBe(false);
    again.destroy();
  });

  it("keeps the edits made while a snapshot is saved when the page goes away before it is stored", async () => {
    writeFileSync(join(folder, "held.md"), "start\n");
    const epoch = await openChannel();
    const real = bridgeIo(epoch);
    // The page goes away once it has sent its unload save: nothing it asked later reaches the host,
    // and the snapshot it had asked for before is stored only after the unload's append.
    let gone = false;
    let sendSnapshot: (() => void) | undefined;
    const persistence = real.persistence;
    const io = {
      ...real,
      writeFileAtomic: () => new Promise<never>(() => {}),
      persistence: {
        ...persistence,
        appendUpdate: (docId: string, update: Uint8Array) =>
          gone ? new Promise<never>(() => {}) : persistence.appendUpdate(docId, update),
        saveSnapshot: async (...args: Parameters<typeof persistence.saveSnapshot>) => {
          await new Promise<void>((resolve) => (sendSnapshot = resolve));
          return persistence.saveSnapshot(...args);
        },
      },
    };
    const bridge = await NoteBridge.open(io, { docId: "held", path: "held.md", config: { compactThreshold: 4 } });
    // Each edit stored before the next, so the first edit made while the snapshot is saved is held.
    for (let i = 0; bridge.pendingLogLength <= 4; i += 1) {
      bridge.edit((t) => t.insert(t.length, `before ${i}\n`));
      await bridge.whenPersisted();
    }
    await vi.waitFor(() => expect(sendSnapshot).toBeDefined(), { timeout: 10_000 });
    for (const word of ["typed ", "while ", "saving\n"]) bridge.edit((t) => t.insert(t.length, word));
    const typed = bridge.serialize();

    const storedText = async () => {
      const state = await commands.loadYjsState("held", epoch);
      const doc = new Y.Doc();
      if (state.snapshot !== null) Y.applyUpdate(doc, state.snapshot);
      for (const update of state.updates) Y.applyUpdate(doc, update);
      return { text: doc.getText("content").toString(), snapshot: state.snapshot !== null };
    };
    // The page goes away a moment after the last key, in a later task.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(bridge.saveOnUnload()).toBe(true);
    gone = true;
    await vi.waitFor(async () => expect((await storedText()).text).toBe(typed), { timeout: 5_000 }).catch(() => {});
    sendSnapshot!();
    await vi.waitFor(async () => expect((await storedText()).snapshot).toBe(true), { timeout: 10_000 });
    expect((await storedText()).text).toBe(typed);
    bridge.destroy();
  });
});
