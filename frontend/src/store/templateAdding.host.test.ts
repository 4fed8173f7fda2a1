// @vitest-environment node
// A template's files added to a channel already on this computer, through a real `tavlen --serve`:
// only the missing files are written, where their paths say; what is there is left as it is; a path
// the host refuses and a folder that is not a channel write nothing and count as already there.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { addTemplateToChannel } from "./templateAdding";

let server: ServedHost;
beforeAll(async () => {
  server = await serveForPage();
});
afterAll(async () => {
  await stopServed(server);
});

const everything = (folder: string) => readdirSync(folder, { recursive: true }).map(String).sort();

describe("adding a template to an existing channel", { timeout: 60_000 }, () => {
  it("writes only what the channel is missing and says what it did", async () => {
    const folder = join(server.home, "Documents", "Studio");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "Home.md"), "mine");
    await commands.openVault(folder);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    const files = [
      { path: "Home.md", content: "# Home from the template" },
      { path: "People/Ada.md", content: "# Ada\r\nno BOM, line ends kept\n" },
      { path: ".obsidian/app.json", content: '{"a":1}' },
      { path: "Notes/what?.md", content: "refused by the host" },
    ];
    expect(await addTemplateToChannel("Studio", folder, files)).toEqual({
      added: 2,
      kept: 2,
      note: "2 files added to Studio; 2 were already there and were left as they are.",
    });
    expect(readFileSync(join(folder, "Home.md"), "utf8")).toBe("mine");
    expect(readFileSync(join(folder, "People/Ada.md"), "utf8")).toBe(files[1].content);
    expect(readFileSync(join(folder, ".obsidian/app.json"), "utf8")).toBe('{"a":1}');
    expect(existsSync(join(folder, "Notes"))).toBe(false);
    expect(String(warn.mock.calls[0]?.[1])).toContain("a character Windows refuses in a name");

    // A second run finds everything there and changes nothing.
    const before = everything(folder);
    expect((await addTemplateToChannel("Studio", folder, files.slice(0, 2))).note).toBe(
      "0 files added to Studio; 2 were already there and were left as they are.",
    );
    expect(everything(folder)).toEqual(before);
    warn.mockRestore();
  });

  it.each([
    ["a folder that is not a channel", "plain", "that folder is not a channel"],
    ["a folder that is not on this computer", "missing", "that channel's folder is not on this computer"],
  ])("writes nothing into %s", async (_, name, refusal) => {
    const folder = join(server.home, "Documents", name);
    if (name === "plain") mkdirSync(folder, { recursive: true });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answer = await addTemplateToChannel("Plain", folder, [{ path: "One.md", content: "1" }]);
    expect(answer).toEqual({
      added: 0,
      kept: 1,
      note: "0 files added to Plain; 1 were already there and were left as they are.",
    });
    expect(existsSync(join(folder, "One.md"))).toBe(false);
    expect(String(warn.mock.calls[0]?.[1])).toContain(refusal);
    warn.mockRestore();
  });

  it("adds nothing to a channel with no folder here", async () => {
    expect(await addTemplateToChannel("Far", null, [{ path: "One.md", content: "1" }])).toEqual({
      added: 0,
      kept: 0,
      note: "Far is not on this computer, so nothing was added to it.",
    });
  });

  it("counts one file as one", async () => {
    const folder = join(server.home, "Documents", "Single");
    mkdirSync(folder, { recursive: true });
    await commands.openVault(folder);
    expect((await addTemplateToChannel("Single", folder, [{ path: "A.md", content: "a" }])).note).toBe(
      "1 file added to Single; 0 were already there and were left as they are.",
    );
  });
});
