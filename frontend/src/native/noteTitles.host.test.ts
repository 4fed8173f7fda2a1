// @vitest-environment node
// The page's list of note titles against a real `tavlen --serve`: read in columns, it names the same
// notes, paths and titles as the host's list of records. The binary comes from TAVLEN_BINARY, or
// the build folder beside the sources.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "./testing/hostForTests";
import * as commands from "./commands";
import { invoke } from "./transport";

let server: ServedHost;

const NOTES: Record<string, string> = {
  "Area/Topic/Note 1.md": "# Note 1\n",
  "Area/Topic/no heading.md": "just words\n",
  "Area/Other.md": "# Not the file's name\n",
  "top.md": "# top\n",
  "v1.2.md": "# v1.2\n",
  "v1.3.md": "# v1\n",
  "Été/« quoted ».md": "# « quoted »\n",
};

beforeAll(async () => {
  server = await serveForPage();
  const folder = join(server.home, "Documents", "Titles");
  for (const [path, text] of Object.entries(NOTES)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  await commands.openVault(folder);
  // The index of a channel just opened fills in the background.
  for (let tries = 0; (await commands.listNoteTitles()).length < 7 && tries < 100; tries++) {
    await new Promise((r) => setTimeout(r, 50));
  }
});

afterAll(async () => {
  await stopServed(server);
});

it("reads the same notes in columns as in records, in the same order", { timeout: 60_000 }, async () => {
  const records = (await invoke("list_note_titles", {})) as { id: string; path: string; title: string }[];
  const read = await commands.listNoteTitles();
  const values = ({ id, path, title }: { id: string; path: string; title: string }) => ({ id, path, title });
  expect(read.map(values)).toStrictEqual(records.map(values));
  expect(read.map((n) => n.path).sort()).toStrictEqual(Object.keys(NOTES).sort());
  expect(read.find((n) => n.path === "v1.3.md")?.title).toBe("v1");
  expect(read.find((n) => n.path === "Area/Other.md")?.title).toBe("Not the file's name");
});
