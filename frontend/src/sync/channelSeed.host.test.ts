// @vitest-environment node
// Seeding new channels on a real `tavlen --serve`: the starter notes' links resolve in the host's
// index and its search finds them; a template seed with a first step writes the start record.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { createChannelSeeder, readStartRecord, type ChannelSeeder } from "./channelSeed";
import { starterNotes } from "./starterNotes";

let server: ServedHost;
let seeder: ChannelSeeder;
const notes = starterNotes("Tavlen", (key, o = {}) => ["Ctrl", ...(o.shift ? ["Shift"] : []), key].join("+"), false);

beforeAll(async () => {
  server = await serveForPage();
  seeder = createChannelSeeder({
    writeTemplateFiles: (files, epoch) => commands.writeTemplateFiles(files, epoch) as Promise<{ notIndexed: number }>,
    setVaultStart: (text, epoch) => commands.setVaultStart(text, epoch),
    writeNote: (path, content, epoch) => commands.writeNote(path, content, epoch),
    starterNotes: () => notes,
  });
});

afterAll(async () => {
  await stopServed(server);
});

async function newChannel(name: string): Promise<{ folder: string; epoch: number }> {
  const folder = join(server.home, "Documents", name);
  mkdirSync(folder, { recursive: true });
  return { folder, epoch: ((await commands.openVault(folder)) as { epoch: number }).epoch };
}

describe("seeding a new channel", { timeout: 60_000 }, () => {
  it("writes the starter notes, whose every link resolves, and search and backlinks find them", async () => {
    const { folder, epoch } = await newChannel("Starter");
    seeder.setPendingSeed({ files: [{ path: "T.md", content: "# T\n" }], landing: "T.md" }, { path: "/elsewhere" });
    expect(await seeder.seedChannel(epoch, { path: folder })).toBe("Welcome.md");
    expect(notes).toHaveLength(18);
    expect(notes.filter((n) => !existsSync(join(folder, n.path)))).toEqual([]);
    expect(existsSync(join(folder, "T.md"))).toBe(false);

    const links = new Set(
      notes.flatMap((n) => [...n.content.matchAll(/\[\[([^\]|`]+)(?:\|[^\]]*)?\]\]/g)].map((m) => m[1])),
    );
    const resolved = new Map<string, commands.WikilinkHit>();
    const unresolved: string[] = [];
    for (const name of links) {
      const answer = await commands.resolveWikilink(name);
      if (answer.kind === "note") resolved.set(name, answer.value);
      else unresolved.push(name);
    }
    expect(unresolved).toEqual([]);
    // Every note of the set is linked from another.
    const targets = new Set([...resolved.values()].map((r) => r.path));
    expect(notes.filter((n) => !targets.has(n.path)).map((n) => n.path)).toEqual([]);

    const found = ((await commands.searchNotes("slip-box")) as { path: string }[]).map((h) => h.path);
    expect(found).toEqual(["Examples/How to Take Smart Notes.md"]);
    const welcome = resolved.get("Welcome")!.id;
    const from = ((await commands.getBacklinks(welcome)) as { path?: string; source_path?: string }[]).map(
      (b) => b.path ?? b.source_path,
    );
    expect(from).toEqual(expect.arrayContaining(["Map of Content.md", "Concepts/Wikilinks and backlinks.md"]));
  });

  it("writes a template seed and its start record for the channel it names", async () => {
    const { folder, epoch } = await newChannel("From a template");
    const start = { template: "project", read: "Start.md", prompt: "Help me plan the project." };
    seeder.setPendingSeed(
      {
        files: [
          { path: "Start.md", content: "# Start\n" },
          { path: "Plan/Goals.md", content: "# Goals\n" },
        ],
        start,
        landing: "Plan/Goals.md",
      },
      { path: folder },
    );
    expect(await seeder.seedChannel(epoch, { path: folder })).toBe("Plan/Goals.md");
    expect(existsSync(join(folder, "Plan/Goals.md")) && !existsSync(join(folder, "Welcome.md"))).toBe(true);
    const text = readFileSync(join(folder, ".context/start.json"), "utf8");
    expect(readStartRecord(text)).toEqual({ version: 1, ...start, landing: "Plan/Goals.md" });
    expect(text.endsWith("}\n") && text.includes('\n  "version": 1')).toBe(true);
    expect(seeder.takeSeedNotice()).toBeNull();
  });
});
