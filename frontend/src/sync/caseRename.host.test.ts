// @vitest-environment node
// A note renamed on disk in letter case only (Plan.md → PLAN.md) is a rename like any other: the
// server and the teammate's disk follow it, and nothing is deleted or made twice.
import { renameSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fileText, notesOnDisk, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until, untilRequestsRest } from "./testing/standinFixture";

const TEXT = "# Plan\n\nsteps\n";
let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers({ "Plan.md": TEXT }));
  await until(
    () => fileText(a, "Plan.md") === TEXT && fileText(b, "Plan.md") === TEXT,
    "both computers synced",
    60_000,
  );
  await untilRequestsRest(ch.standin);
}, 120_000);

afterAll(() => stop?.());

describe("a rename on disk that changes only letter case", { timeout: 90_000 }, () => {
  it("reaches the server and the teammate's disk as a rename", async () => {
    const docId = ch.standin.state.notesOf(ch.vaultId)[0]!.docId;
    renameSync(join(a.folder, "Plan.md"), join(a.folder, "PLAN.md"));
    const serverPaths = () => ch.standin.state.notesOf(ch.vaultId).map((n) => `${n.relPath} ${n.docId}`);
    await until(() => serverPaths().join() === `PLAN.md ${docId}`, "the server's note renamed", 30_000);
    await until(() => notesOnDisk(b.folder).join() === "PLAN.md", "the teammate's file renamed", 30_000);
    await untilRequestsRest(ch.standin);
    expect(fileText(b, "PLAN.md")).toBe(TEXT);
    expect(notesOnDisk(a.folder)).toEqual(["PLAN.md"]);
    expect(a.assembled.registry.pathForDocId(docId)).toBe("PLAN.md");
    expect(b.assembled.registry.pathForDocId(docId)).toBe("PLAN.md");
  });
});
