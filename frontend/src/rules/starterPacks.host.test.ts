// @vitest-environment node
// Each carried pack written into a real channel of a real `tavlen --serve` through the host's
// template writer, and its notes found by the host's search.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import * as commands from "../native/commands";
import { readStarterPack, type StarterPackId } from "./starterPacks";
import type { TemplateBundle, TemplateFile } from "./templateBundle";

let server: ServedHost;

beforeAll(async () => {
  server = await serveForPage();
});

afterAll(async () => {
  await stopServed(server);
});

// The spine with overrides put in place of files of the same path, the core modules and the extras.
function coreFiles(pack: TemplateBundle): TemplateFile[] {
  const overrides = new Map(pack.overrides.map((file) => [file.path, file]));
  const spine = pack.spine.files.map((file) => overrides.get(file.path) ?? file);
  const added = pack.overrides.filter((file) => !pack.spine.files.some((s) => s.path === file.path));
  const core = pack.modules.filter((m) => pack.template.modules.core.includes(m.id)).flatMap((m) => m.files);
  return [...spine, ...added, ...core, ...pack.extras];
}

describe("carried packs through a real host", { timeout: 60_000 }, () => {
  it.each([
    ["second-brain", "evergreen", "Knowledge/Knowledge Guide.md"],
    ["project", "newcomer", "Reference/Glossary.md"],
    ["small-business", "till", "Playbooks/Closing the Day.md"],
    ["tessark", "handbook", "Start Here.md"],
  ] as [StarterPackId, string, string][])("writes %s into a channel and finds its notes", async (id, word, hit) => {
    const text = readFileSync(join(__dirname, "../../public/starter", `${id}.json`), "utf8");
    const files = coreFiles(readStarterPack(text, "Tavlen"));
    const folder = join(server.home, "Documents", `Pack ${id}`);
    mkdirSync(folder, { recursive: true });
    const { epoch } = (await commands.openVault(folder)) as { epoch: number };

    expect(await commands.writeTemplateFiles(files, epoch)).toEqual({ written: files.length, notIndexed: 0 });
    expect(files.filter((file) => !existsSync(join(folder, file.path)))).toEqual([]);
    const found = ((await commands.searchNotes(word)) as { path: string }[]).map((h) => h.path);
    expect(found).toContain(hit);
    expect(found.every((path) => files.some((file) => file.path === path))).toBe(true);
    // The product's name went in before the notes were written.
    const start = readStarterPack(text, "Tavlen").template.start!.read;
    expect(readFileSync(join(folder, start), "utf8")).not.toContain("%%PRODUCT_NAME%%");
  });
});
