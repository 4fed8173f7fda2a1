// @vitest-environment node
// The channel-health wrappers against a real `tavlen --serve`: the host takes the arguments the page
// sends and answers the report and statistics the checks page reads. The binary comes from
// TAVLEN_BINARY, or the build folder beside the sources.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "./testing/hostForTests";
import * as commands from "./commands";

let server: ServedHost;
let epoch: number;

beforeAll(async () => {
  server = await serveForPage();
  const folder = join(server.home, "Documents", "Checked");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "Plan.md"), "# Plan\n[[Nowhere]]\n");
  writeFileSync(join(folder, "Empty.md"), "");
  epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
  // The index of a channel just opened fills in the background.
  for (let tries = 0; (await commands.listNoteTitles()).length < 2 && tries < 100; tries++) {
    await new Promise((r) => setTimeout(r, 50));
  }
});

afterAll(async () => {
  await stopServed(server);
});

describe("channel health through a real host", { timeout: 60_000 }, () => {
  it("runs the checks with the live documents the page sends", async () => {
    const report = (await commands.vaultChecks({ "doc-1": "Plan.md" }, epoch)) as {
      results: { id: string; count: number; items: { path: string }[] }[];
    };
    expect(report.results).toHaveLength(16);
    const empty = report.results.find((r) => r.id === "empty-notes");
    expect(empty?.items.map((i) => i.path)).toStrictEqual(["Empty.md"]);
    expect(report.results.find((r) => r.id === "broken-links")?.count).toBe(1);
  });

  it("answers the statistics with and without a day start", async () => {
    const stats = (await commands.vaultStats({}, Date.now() - 1000, epoch)) as { notes: { count: number } };
    expect(stats.notes.count).toBe(2);
    await expect(commands.vaultStats({ "doc-1": "Plan.md" })).resolves.toHaveProperty("notes.empty", 1);
  });

  it("is refused for a channel that is no longer the open one", async () => {
    await expect(commands.vaultChecks({}, epoch + 5)).rejects.toThrow(/^vault-mismatch/);
  });
});
