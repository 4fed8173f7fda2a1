// @vitest-environment node
import { describe, expect, it } from "vitest";
import { filesThatStay, largeSize, stayLine } from "./filesThatStayRules";

const MB = 1_048_576;

describe("the files that stay on this computer", () => {
  it("sorts the host's kinds into the report's groups, in the report's order", () => {
    const report = filesThatStay(
      [
        {
          name: "Vault",
          groups: [
            { kind: "dot files", count: 1, files: [{ path: ".env", bytes: 12 }] },
            {
              kind: ".exe",
              count: 2,
              files: [
                { path: "b/setup.exe", bytes: 5 },
                { path: "a/tool.exe", bytes: 5 },
              ],
            },
            { kind: "notes over 10 MB", count: 1, files: [{ path: "Huge.md", bytes: 12.25 * MB }] },
            { kind: "files over 20 MB", count: 1, files: [{ path: "film.mp4", bytes: 150.4 * MB }] },
            { kind: ".psd (not on your plan)", count: 1, files: [{ path: "art.psd", bytes: 3 }] },
            { kind: "links", count: 1, files: [{ path: "elsewhere", bytes: 0 }] },
          ],
          skippedFolders: [".git", ".obsidian", "dist", "node_modules"],
        },
      ],
      ["Research"],
    );
    expect(report.title).toBe("7 files stay on this computer");
    expect(report.lede).toBe(
      "Your team and your AI can't see these files. Everything else in Research reaches your team.",
    );
    expect(report.groups).toEqual([
      { heading: "Tavlen doesn't sync this type", count: 2, lines: [], files: ["a/tool.exe", "b/setup.exe"] },
      {
        heading: "Too large to sync",
        count: 2,
        lines: [
          "The largest is 150 MB. The limit is 20 MB a file. The limit is 10 MB a note. Make it smaller, or keep it on this computer only.",
        ],
        files: ["Huge.md", "film.mp4"],
      },
      {
        heading: "Kept on this computer on purpose",
        count: 2,
        lines: [
          "Hidden files, such as .env, hold settings and passwords, so they never sync. Links to other places on this computer stay here.",
        ],
        files: [".env", "elsewhere"],
      },
      {
        heading: "Other files that stay here",
        count: 1,
        lines: [".psd (not on your plan). They don't sync."],
        files: ["art.psd"],
      },
      {
        heading: "Not counted: Obsidian's settings, not your notes",
        count: null,
        lines: [".obsidian hold Obsidian's settings for this computer. They stay here."],
        files: [],
      },
      {
        heading: "Not counted: folders that aren't your notes",
        count: null,
        lines: [
          ".git: Git's history, not your notes. dist: dist, a folder that does not sync. node_modules: Installed code packages, not your notes. They stay here.",
        ],
        files: [],
      },
    ]);
  });

  it("groups the files the server would not take by why, between the large files and those kept on purpose", () => {
    const report = filesThatStay(
      [
        {
          name: "Notes",
          groups: [
            { kind: "dot files", count: 1, files: [{ path: ".env", bytes: 3 }] },
            { kind: ".exe", count: 1, files: [{ path: "setup.exe", bytes: 3 }] },
            { kind: "files over 20 MB", count: 1, files: [{ path: "film.mp4", bytes: 30 * MB }] },
          ],
          skippedFolders: [],
          refused: [
            { path: "b/blank.png", reason: "empty" },
            { path: "scan.pdf", reason: "contents" },
            { path: "a/photo.jpg", reason: "storage" },
            { path: "a/blank.png", reason: "empty" },
            { path: "b/blank.png", reason: "empty" },
          ],
        },
      ],
      ["Notes"],
    );
    expect(report.title).toBe("7 files stay on this computer");
    expect(report.groups.map((g) => [g.heading, g.count, g.lines, g.files])).toEqual([
      ["Tavlen doesn't sync this type", 1, [], ["setup.exe"]],
      [
        "Too large to sync",
        1,
        ["This file is 30 MB. The limit is 20 MB a file. Make it smaller, or keep it on this computer only."],
        ["film.mp4"],
      ],
      [
        "Storage full",
        1,
        ["Your workspace has used all its storage, so these files wait here. They sync once there is room."],
        ["a/photo.jpg"],
      ],
      ["Empty files", 2, ["These files have nothing in them. They sync once they do."], ["a/blank.png", "b/blank.png"]],
      [
        "The file doesn't match its type",
        1,
        ["What is inside isn't what the name says, so Tavlen won't take it. Save it again in the right format."],
        ["scan.pdf"],
      ],
      [
        "Kept on this computer on purpose",
        1,
        ["Hidden files, such as .env, hold settings and passwords, so they never sync."],
        [".env"],
      ],
    ]);
  });

  it.each([
    ["only refused files", [{ path: "x.png", reason: "empty" }], "1 file stays on this computer", ["Empty files"]],
    ["no refused files", [], "No files stay on this computer", []],
  ] as const)("a channel with %s", (_case, refused, title, headings) => {
    const report = filesThatStay([{ name: "Notes", groups: [], skippedFolders: [], refused }], ["Notes"]);
    expect([report.title, report.groups.map((g) => g.heading)]).toEqual([title, headings]);
  });

  it("names each folder's paths when several folders stay, and joins the channels", () => {
    const large = (path: string) => ({ kind: "files over 20 MB", count: 1, files: [{ path, bytes: 25 * MB }] });
    const report = filesThatStay(
      [
        { name: "Work", groups: [large("a.zip")], skippedFolders: [".trash"] },
        { name: "Club", groups: [], skippedFolders: [".obsidian"] },
        { name: "Home", groups: [large("a.zip")], skippedFolders: [] },
      ],
      ["Work", "Club", "Home"],
    );
    expect(report.title).toBe("2 files stay on this computer");
    expect(report.lede).toContain("Everything else in Work, Club and Home reaches your team.");
    expect(report.groups.map((g) => [g.files, g.lines[0]])).toEqual([
      [
        ["Home/a.zip", "Work/a.zip"],
        "The largest is 25 MB. The limit is 20 MB a file. Make it smaller, or keep it on this computer only.",
      ],
      [[], ".obsidian and .trash hold Obsidian's settings for this computer. They stay here."],
    ]);
  });

  it("has a title and a lede when nothing stays, and the census line in each count", () => {
    expect(filesThatStay([{ name: "A", groups: [], skippedFolders: [] }], [])).toEqual({
      title: "No files stay on this computer",
      lede: "Your team and your AI can't see these files. Everything else in your channels reaches your team.",
      groups: [],
    });
    expect(stayLine(1, false)).toEqual({
      bold: "1 file stays on this computer",
      rest: ", so your team and your AI won't see it.",
    });
    expect(stayLine(3, true)).toEqual({
      bold: "3 files in the ticked folders stay on this computer",
      rest: ", so your team and your AI won't see them.",
    });
  });

  it.each([
    [20.04 * MB, "20 MB"],
    [20.55 * MB, "20.6 MB"],
    [99.96 * MB, "100 MB"],
    [150.6 * MB, "151 MB"],
  ])("writes a large file of %d bytes as %s", (bytes, text) => {
    expect(largeSize(bytes)).toBe(text);
  });
});
