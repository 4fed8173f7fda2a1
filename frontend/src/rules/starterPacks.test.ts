// @vitest-environment node
// The packs the program carries, read from public/starter/ as the page loads them.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadStarterPack, readStarterPack, withProductName } from "./starterPacks";
import { templatePathProblem } from "./templatePath";

const packText = (id: string) => readFileSync(join(__dirname, "../../public/starter", `${id}.json`), "utf8");

const spinePaths = [
  ".obsidian/app.json",
  ".obsidian/templates.json",
  "AGENTS.md",
  "Attachments/Attachments Guide.md",
  "Getting Started.md",
  "Inbox/Inbox Guide.md",
  "Setup/Connect your AI.md",
  "Setup/Setup Guide.md",
  "Setup/Setup Record.md",
  "Templates/Templates Guide.md",
];

describe("carried packs", () => {
  it.each([
    ["second-brain", "Second brain", "0.4.0", 5, 2, 16, 0],
    ["project", "Project", "0.3.0", 7, 3, 24, 1],
    ["small-business", "Small business", "0.3.0", 9, 3, 30, 20],
    ["tessark", "Tessark", "1.0.0", 0, 0, 0, 442],
  ])("%s reads as its name, version, modules and counts", (id, name, version, core, optional, moduleFiles, extras) => {
    const text = packText(id);
    const pack = readStarterPack(text, "Tavlen");
    expect(pack.template).toMatchObject({ id, name, version, kind: "modular" });
    expect([pack.format, pack.library.version, pack.spine.version]).toEqual([1, "0.5.0", "0.3.0"]);
    expect([pack.template.modules.core.length, pack.template.modules.optional.length]).toEqual([core, optional]);
    expect(pack.modules.map((m) => m.id)).toEqual([...pack.template.modules.core, ...pack.template.modules.optional]);
    expect(pack.modules.reduce((n, m) => n + m.files.length, 0)).toBe(moduleFiles);
    expect(pack.extras).toHaveLength(extras);
    expect(pack.variants).toEqual([]);

    const files = [...pack.spine.files, ...pack.modules.flatMap((m) => m.files), ...pack.overrides, ...pack.extras];
    expect(files.filter((f) => templatePathProblem(f.path) !== undefined)).toEqual([]);
    expect(new Set(files.map((f) => f.path.toLowerCase())).size).toBe(files.length);
    expect(files.map((f) => f.path)).toContain(pack.template.start!.read);
    expect(JSON.stringify(pack)).not.toContain("%%PRODUCT_NAME%%");

    if (id === "tessark") {
      expect([pack.spine.files, pack.modules, pack.module_folders]).toEqual([[], [], []]);
      expect(pack.template.start!.read).not.toContain("/");
      expect(new Set(pack.extras.filter((f) => f.path.includes("/")).map((f) => f.path.split("/")[0])).size).toBe(16);
    } else {
      expect(pack.spine.files.map((f) => f.path)).toEqual(spinePaths);
      expect(pack.overrides.map((f) => f.path)).toEqual(["Home.md"]);
      expect(pack.template.start!.read).toBe("Getting Started.md");
      expect(text.split("%%PRODUCT_NAME%%")).toHaveLength(18);
      expect(pack.modules.filter((m) => Object.keys(m.obsidian_settings).length > 0)).toHaveLength(1);
      expect(pack.module_folders).toHaveLength(13);
    }
  });

  it("puts in a product name that needs escaping without breaking the JSON", () => {
    const pack = readStarterPack(packText("second-brain"), 'Notes "Q"\\');
    expect(pack.spine.files.find((f) => f.path === "Getting Started.md")!.content).toContain('Notes "Q"\\');
    expect(withProductName("%%PRODUCT_NAME%% and %%PRODUCT_NAME%%", "T")).toBe("T and T");
  });

  it("loads a pack from ./starter/<id>.json, and fails on a missing one", async () => {
    const asked: string[] = [];
    const fetcher = (async (url: string) => {
      asked.push(url);
      return url.endsWith("/project.json") ? new Response(packText("project")) : new Response("", { status: 404 });
    }) as typeof fetch;
    expect((await loadStarterPack("project", "Tavlen", fetcher)).template.id).toBe("project");
    await expect(loadStarterPack("tessark", "Tavlen", fetcher)).rejects.toThrow("404");
    expect(asked).toEqual(["./starter/project.json", "./starter/tessark.json"]);
  });
});
