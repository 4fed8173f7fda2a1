// @vitest-environment node
// The page's atlas wrappers against a real `tavlen --serve`: each sends the arguments the host
// reads and gets back the answer shape the page expects, for an account whose one channel is open
// and listed. The binary comes from TAVLEN_BINARY, or the build folder beside the sources.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "./testing/hostForTests";
import * as commands from "./commands";

let server: ServedHost;
let folder: string;

beforeAll(async () => {
  server = await serveForPage();
  folder = join(server.home, "Documents", "Atlas");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "a.md"), "[[b]] [[nowhere]]\n");
  writeFileSync(join(folder, "b.md"), "b\n");
  await commands.openVault(folder);
  const titles = await commands.listNoteTitles();
  await commands.setChannelListing({
    account_id: "acc",
    workspace_id: "w",
    workspace_name: "Team",
    guest: false,
    channel_id: "c",
    channel_name: "Atlas",
    former_names: [],
    whole_channel: false,
    notes: titles.map((t) => ({ id: String(t.id), path: t.path, title: null, former_paths: [] })),
  });
});

afterAll(async () => {
  await stopServed(server);
});

const VIEW_KEYS = ["focus", "trail", "circles", "notes", "lines", "outside"];

describe("the atlas wrappers through a real host", { timeout: 60_000 }, () => {
  it("send what the host reads and read what it answers", async () => {
    expect(await commands.atlasView(null, null, null, "acc")).toEqual({
      focus: null,
      trail: [],
      circles: [],
      notes: [],
      lines: [],
      outside: 0,
    });
    expect(await commands.atlasOpen("acc")).toBeNull();
    expect(
      await commands.atlasSetContext("acc", {
        workspaces: [{ part: "member", id: "w", name: "Team", home: true, kind: "work", label: null, by_request: [] }],
        not_here: [],
      }),
    ).toBeNull();

    const view = (await commands.atlasView("c", null, "work", "acc")) as Record<string, unknown>;
    expect(Object.keys(view)).toEqual(VIEW_KEYS);
    const notes = view.notes as { title: string; links_out: unknown[] }[];
    expect(notes.map((n) => [n.title, n.links_out.length])).toEqual([
      ["a", 1],
      ["b", 0],
    ]);
    const snapshot = (await commands.atlasSnapshot(undefined, undefined, "acc")) as {
      nodes: unknown[];
      edges: unknown[];
    };
    expect([snapshot.nodes.length, snapshot.edges.length]).toEqual([4, 1]);

    const waiting = (await commands.atlasUnconfirmed("acc", "all", 10)) as { from: string; target: string }[];
    expect(waiting.map((p) => p.target)).toEqual(["nowhere"]);
    expect(await commands.atlasConfirm("acc", [[waiting[0], { kind: "missing" }]])).toBeNull();
    expect(await commands.atlasUnconfirmed("acc", "all", 10)).toEqual([]);
    expect(await commands.atlasNotesChanged("acc", folder, ["a.md"])).toBeNull();
    expect(await commands.atlasForget("acc")).toBeNull();
    expect(await commands.atlasClose("acc")).toBeNull();

    await expect(commands.atlasView(null, 0, null, "acc")).rejects.toThrow("The atlas preview is not in this build");
    await expect(commands.atlasUnconfirmed("acc", "Work", 1)).rejects.toThrow("invalid args `scope`");
  });
});
