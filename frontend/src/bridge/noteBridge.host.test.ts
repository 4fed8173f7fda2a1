// @vitest-environment node
// The bridge against a real `tavlen --serve` (TAVLEN_BINARY, or the build folder beside the
// sources): a note hydrated, edited, written and stored, the host restarted, and the note hydrated
// again equal to what was typed, its file too.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { NoteBridge } from "./noteBridge";
import { bridgeIo } from "./standardIo";

// The channel lives outside the host's home, which is removed when the host stops.
const folder = mkdtempSync(join(tmpdir(), "tavlen-bridge-"));
let server: ServedHost | undefined;

async function openChannel(): Promise<number> {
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

    await stopServed(server);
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
});
