// A store request of the bridge cut off as the page goes away (a reload, the window closing) is the
// page's ordinary ending and reported as no failure; the same failure while the page stays is.
import { describe, expect, it, vi } from "vitest";
import { NoteBridge } from "./noteBridge";
import { memoryIo } from "./testing/memoryIo";

describe("a store request cut off", () => {
  it("is no failure once the page is going away, and one again when the page shows again", async () => {
    const io = memoryIo();
    io.files.set("a.md", "one\n");
    const bridge = await NoteBridge.open(io, { docId: "d", path: "a.md", ingestOnOpen: false });
    io.persistence.saveDiskReplica = () => Promise.reject(new TypeError("Failed to fetch"));
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const tags = [];
    for (const event of [null, "pagehide", "pageshow"]) {
      if (event !== null) window.dispatchEvent(new Event(event));
      bridge.edit((text) => text.insert(text.length, "more\n"));
      bridge.markDiskEqualsDoc();
      await bridge.whenPersisted();
      tags.push(io.reports.splice(0).map((report) => report.tag));
    }
    expect(tags).toEqual([["saveDiskReplica"], [], ["saveDiskReplica"]]);
    info.mockRestore();
    bridge.destroy();
  });
});
