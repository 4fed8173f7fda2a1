// @vitest-environment node
// Two computers make a note of the same name at once: one registration wins, the other's is refused
// (409) and then adopts the winner's note. The refusal leaves nothing behind once the note is mapped.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fileText, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until, untilRequestsRest } from "./testing/standinFixture";

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers({ "keep.md": "# Keep\n" }));
  await until(
    () => fileText(a, "keep.md") !== null && fileText(b, "keep.md") !== null,
    "both computers synced",
    60_000,
  );
}, 120_000);

afterAll(() => stop?.());

describe("a note made on two computers at once", { timeout: 90_000 }, () => {
  it("is one note on the server and leaves no failure on the computer whose registration lost", async () => {
    writeFileSync(join(a.folder, "Same.md"), "from A\n");
    writeFileSync(join(b.folder, "Same.md"), "from B\n");
    const mapped = (c: Computer) => c.assembled.registry.getMapping("Same.md")?.docId;
    await until(() => mapped(a) !== undefined && mapped(a) === mapped(b), "both computers on one note", 60_000);
    await untilRequestsRest(ch.standin);
    expect(ch.standin.state.notesOf(ch.vaultId).filter((n) => n.relPath === "Same.md")).toHaveLength(1);
    for (const c of [a, b]) {
      expect(c.assembled.session.syncFailures().registry).toEqual([]);
      expect(c.assembled.session.currentReport().attention ?? null).toBeNull();
    }
  });
});
