// @vitest-environment node
// Taking the channel's copy of a note on a real `tavlen --serve`: the local text goes to the trash
// when it differs, the history and the file become the channel's, and failures change nothing.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { stopServed, type ServedHost } from "../native/testing/hostForTests";
import * as commands from "../native/commands";
import { takeChannelCopy } from "./takeChannelCopy";
import { servedChannel } from "./testing/syncTestSupport";
import { typed } from "./testing/typedState";

let server: ServedHost;
let folder: string;
let epoch: number;

beforeAll(async () => {
  ({ server, folder, epoch } = await servedChannel("Copies"));
});

afterAll(async () => {
  await stopServed(server);
});

async function storedText(docId: string): Promise<string> {
  const loaded = await commands.loadYjsState(docId, epoch);
  const doc = new Y.Doc();
  if (loaded.snapshot) Y.applyUpdate(doc, loaded.snapshot);
  for (const update of loaded.updates) Y.applyUpdate(doc, update);
  return doc.getText("content").toString();
}

describe("taking the channel's copy", { timeout: 60_000 }, () => {
  const request = (docId: string, path: string, server: Uint8Array | null) => {
    const released: string[] = [];
    return {
      released,
      request: {
        docId,
        path,
        guard: epoch,
        serverState: async () => server,
        release: async () => void released.push(docId),
        now: () => 1234,
      },
    };
  };

  it("sets a differing local text aside, then makes history and file the channel's", async () => {
    writeFileSync(join(folder, "n.md"), "mine");
    await commands.appendYjsUpdate("n", typed("old history"), epoch);
    const { request: r, released } = request("n", "n.md", typed("theirs"));
    const kept = await takeChannelCopy(r);
    expect(kept).toMatch(/^\.context\/trash\/channel-copy-1234\/n\.md$/);
    expect(readFileSync(join(folder, kept!), "utf8")).toBe("mine");
    expect(readFileSync(join(folder, "n.md"), "utf8")).toBe("theirs");
    expect(await storedText("n")).toBe("theirs");
    expect(released).toEqual(["n"]);
  });

  it("keeps nothing when the local text equals the channel's, and reads history when the file is gone", async () => {
    writeFileSync(join(folder, "same.md"), "same");
    expect(await takeChannelCopy(request("same", "same.md", typed("same")).request)).toBeNull();
    await commands.appendYjsUpdate("gone", typed("only in history"), epoch);
    const kept = await takeChannelCopy(request("gone", "gone.md", typed("channel")).request);
    expect(readFileSync(join(folder, kept!), "utf8")).toBe("only in history");
    expect(readFileSync(join(folder, "gone.md"), "utf8")).toBe("channel");
  });

  it("changes nothing when the channel's copy cannot be read or the file cannot", async () => {
    writeFileSync(join(folder, "keep.md"), "local");
    const { request: r, released } = request("keep", "keep.md", null);
    await expect(takeChannelCopy(r)).rejects.toThrow("the channel's copy of the note could not be read");
    expect(released).toEqual([]);
    writeFileSync(join(folder, "bin.md"), Buffer.from([0x66, 0xff, 0xfe]));
    await expect(takeChannelCopy(request("bin", "bin.md", typed("x")).request)).rejects.toThrow(
      /^the note's file could not be read, so nothing was set aside \(Couldn't read the note .*valid UTF-8\)$/,
    );
    expect(readFileSync(join(folder, "bin.md"))).toEqual(Buffer.from([0x66, 0xff, 0xfe]));
    expect(readFileSync(join(folder, "keep.md"), "utf8")).toBe("local");
    expect(existsSync(join(folder, ".context", "trash", "channel-copy-1234", "keep.md"))).toBe(false);
  });
});
