// @vitest-environment node
// A held rename on a real `tavlen --serve` running a session of the real parts against one
// stand-in, refused on its retry and put back, leaves no mark that its file is still at the new
// name: a teammate's text comes down into the file where it is.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest } from "./testing/assembledHosts";
import { heldMoves } from "./testing/heldMoves";
import { until, untilRequestsRest } from "./testing/standinFixture";

const REFUSED = { status: 403, code: "forbidden", message: "Not allowed" };

const perTest = computerPerTest();

describe("a held rename refused on its retry and put back", { timeout: 180_000 }, () => {
  it("takes a teammate's text into the file at the name it went back to", async () => {
    const NOTES = { "Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
    const { ch, docId, a, registry, move, stop } = await heldMoves(perTest, NOTES, "Plan.md");
    expect(await move("Plan.md", "Plan2.md")).toEqual({ kind: "pending" });
    ch.standin.faults.set("*", {
      ...REFUSED,
      match: ({ method }: { method: string }) => method === "PATCH",
    });
    stop();
    await until(() => registry.movesToSend.size === 0, "the held rename let go", 90_000);
    await untilRequestsRest(ch.standin);
    const teammate = "# Plan\n\nA teammate's words.\n";
    ch.standin.docs.setText(docId, teammate);
    const disk = () =>
      readdirSync(a.folder)
        .filter((f) => f.endsWith(".md"))
        .sort()
        .map((f) => [f, readFileSync(join(a.folder, f), "utf8")]);
    await until(() => disk().some(([, text]) => text === teammate), "the teammate's text on disk", 30_000);
    await untilRequestsRest(ch.standin);
    expect(disk()).toEqual([
      ["Other.md", "# Other\n"],
      ["Plan.md", teammate],
    ]);
  });
});
