import { beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { sha256Hex } from "../bridge/bridgeIo";
import * as commands from "../native/commands";
import { finishKeptRewrites, renameWithLinks } from "./keptLinks";

vi.mock("../native/commands", () => ({
  getNoteMeta: vi.fn(),
  getBacklinks: vi.fn(),
  noteHashes: vi.fn(),
  readNote: vi.fn(),
  resolveWikilink: vi.fn(),
  writeNote: vi.fn(),
}));

const cmd = vi.mocked(commands);

/** Files on "disk"; the index says each of `linking` links to Old.md, and the name resolves by disk. */
function channel(files: Record<string, string>, linking: string[]) {
  cmd.getNoteMeta.mockResolvedValue({ id: "old-id" });
  cmd.getBacklinks.mockResolvedValue(linking.map((path) => ({ path })));
  cmd.noteHashes.mockImplementation(async (paths: string[]) =>
    Promise.all(paths.map((p) => (p in files ? sha256Hex(files[p]) : null))),
  );
  cmd.readNote.mockImplementation(async (path: string) => files[path]);
  cmd.resolveWikilink.mockImplementation(async (target: string) =>
    `${target}.md` in files
      ? { kind: "note", value: { id: `id-${target}`, path: `${target}.md` } }
      : { kind: "broken" },
  );
  // As the host: a missing file passes the hash guard and is made, folders included, unless it must exist.
  cmd.writeNote.mockImplementation(async (path, text, _guard, expected, _durable, mustExist) => {
    if (!(path in files)) {
      if (mustExist) return "gone" as const;
    } else if (expected !== (await sha256Hex(files[path]))) return "changed" as const;
    files[path] = text;
    return "written" as const;
  });
  const move = renaming(files, "Old.md", "New.md");
  return move;
}

/** The rename of `from` to `to` among `files`. */
const renaming = (files: Record<string, string>, from: string, to: string) => async () => {
  files[to] = files[from];
  delete files[from];
  return true;
};

/** The renames whose rewrite of links the page's storage keeps, by the channel's folder. */
const keptRenames = () =>
  Object.fromEntries(
    Object.entries(
      JSON.parse(localStorage.getItem("context.linkRewrites") ?? "{}") as Record<string, { from: string }[]>,
    ).map(([folder, kept]) => [folder, kept.map((r) => r.from)]),
  );

const errors = () =>
  currentNotices()
    .filter((n) => n.tone === "error")
    .map((n) => n.text);

describe("renaming a note in a kept channel", () => {
  beforeEach(() => {
    vi.clearAllMocks();
    for (const n of currentNotices()) dismissNotice(n.id);
    localStorage.clear();
  });

  it("rewrites only notes whose text read is the file hashed; one that changed between is named", async () => {
    const files: Record<string, string> = { "Old.md": "# Old\n", "A.md": "see [[Old]]\n", "B.md": "and [[Old]]\n" };
    const move = channel(files, ["A.md", "B.md"]);
    // B changes after it was hashed and before it is read, then changes back before the write.
    cmd.readNote.mockImplementation(async (path: string) => (path === "B.md" ? "and [[Old]] edited\n" : files[path]));
    expect(await renameWithLinks("Old.md", "New.md", 1, move)).toBe(true);
    expect(files["A.md"]).toBe("see [[New]]\n");
    expect(files["B.md"]).toBe("and [[Old]]\n");
    expect(errors()).toEqual([
      '"B.md" still links to the old name: it could not be read whole, or changed while the note was renamed.',
    ]);
  });

  it("reads again a note saved between its hash and its read (the renamed note typed in, linking to itself), and names one still changing by its new name", async () => {
    for (const [saves, written, told] of [
      [1, /^# Old \[\[New\]\] typed 1\n$/, []],
      [Infinity, /^# Old \[\[Old\]\] typed \d+\n$/, ['"New.md" still links']],
    ] as const) {
      for (const n of currentNotices()) dismissNotice(n.id);
      const files: Record<string, string> = { "Old.md": "# Old [[Old]]\n" };
      const move = channel(files, ["Old.md"]);
      // Each read, `saves` times, finds a save written after the file was hashed.
      let saved = 0;
      cmd.readNote.mockImplementation(async (path: string) => {
        if (path === "Old.md" && saved < saves) files[path] = `# Old [[Old]] typed ${++saved}\n`;
        return files[path];
      });
      expect(await renameWithLinks("Old.md", "New.md", 1, move)).toBe(true);
      expect(files["New.md"]).toMatch(written);
      expect(errors().map((text) => text.slice(0, text.indexOf(" to the old name")))).toEqual(told);
    }
  });

  it("points the renamed note's own link at its new name over saves that land after it was read; another note changed so is named", async () => {
    const files: Record<string, string> = { "Old.md": "# Old [[Old]]\n", "A.md": "see [[Old]]\n" };
    const move = channel(files, ["Old.md", "A.md"]);
    const write = cmd.writeNote.getMockImplementation()!;
    // The first two writes of each note meet a save typed since.
    const saves: Record<string, number> = {};
    cmd.writeNote.mockImplementation(async (path, ...rest) => {
      saves[path] = (saves[path] ?? 0) + 1;
      if (saves[path] <= 2) files[path] = `${files[path]}typed ${saves[path]}\n`;
      return write(path, ...rest);
    });
    expect(await renameWithLinks("Old.md", "New.md", 1, move)).toBe(true);
    expect(files["New.md"]).toBe("# Old [[New]]\ntyped 1\ntyped 2\n");
    expect(files["A.md"]).toBe("see [[Old]]\ntyped 1\n");
    expect(errors()).toEqual([
      '"A.md" still links to the old name: it could not be read whole, or changed while the note was renamed.',
    ]);
  });

  it("names a linking note that cannot be read, and says so when the links cannot be read at all", async () => {
    const files: Record<string, string> = { "Old.md": "# Old\n", "A.md": "see [[Old]]\n" };
    const move = channel(files, ["A.md"]);
    cmd.readNote.mockRejectedValueOnce(new Error("permission denied"));
    await renameWithLinks("Old.md", "New.md", 1, move);
    expect(errors()).toEqual([
      '"A.md" still links to the old name: it could not be read whole, or changed while the note was renamed.',
    ]);

    for (const n of currentNotices()) dismissNotice(n.id);
    const again: Record<string, string> = { "Old.md": "# Old\n", "A.md": "see [[Old]]\n" };
    const moveAgain = channel(again, ["A.md"]);
    cmd.getBacklinks.mockRejectedValueOnce(new Error("index busy"));
    expect(await renameWithLinks("Old.md", "New.md", 1, moveAgain)).toBe(true);
    expect(again["New.md"]).toBe("# Old\n");
    expect(errors()).toEqual(["The links to this note could not be read, so they still use its old name."]);
  });

  it("does not make again a linking note deleted or moved away before its rewrite, and names it", async () => {
    const files: Record<string, string> = { "Old.md": "# Old\n", "A.md": "see [[Old]]\n", "sub/B.md": "[[Old]]\n" };
    const rename = channel(files, ["A.md", "sub/B.md"]);
    // The links are read before the rename; the linking note goes while it runs.
    const move = async () => {
      files["elsewhere/B.md"] = files["sub/B.md"];
      delete files["sub/B.md"];
      return rename();
    };
    expect(await renameWithLinks("Old.md", "New.md", 1, move)).toBe(true);
    expect(Object.keys(files).sort()).toEqual(["A.md", "New.md", "elsewhere/B.md"]);
    expect(files["A.md"]).toBe("see [[New]]\n");
    expect(files["elsewhere/B.md"]).toBe("[[Old]]\n");
    expect(errors()).toEqual([
      '"sub/B.md" still links to the old name: it could not be read whole, or changed while the note was renamed.',
    ]);
  });

  it("keeps each rename's rewrite on its own, also through the channel closing part-way, and finishes it", async () => {
    const files: Record<string, string> = {
      "Old.md": "# Old\n",
      "A.md": "see [[Old]]\n",
      "Other.md": "# Other\n",
      "C.md": "see [[Other]]\n",
    };
    channel(files, []);
    cmd.getBacklinks.mockImplementation(async () => [{ path: "A.md" }, { path: "C.md" }]);
    const write = cmd.writeNote.getMockImplementation()!;
    // The channel closes while A.md's links are being rewritten.
    let close!: () => void;
    const closed = new Promise<void>((done) => (close = done));
    let writing!: () => void;
    const reached = new Promise<void>((done) => (writing = done));
    cmd.writeNote.mockImplementation(async (path, ...rest) => {
      if (path !== "A.md") return write(path, ...rest);
      writing();
      await closed;
      throw new Error("vault-mismatch: another channel is open");
    });
    const first = renameWithLinks("Old.md", "New.md", 1, renaming(files, "Old.md", "New.md"), "/Notes");
    await reached;
    // Another rename runs to its end meanwhile, and drops only its own record.
    expect(await renameWithLinks("Other.md", "Else.md", 1, renaming(files, "Other.md", "Else.md"), "/Notes")).toBe(
      true,
    );
    expect(files["C.md"]).toBe("see [[Else]]\n");
    expect(keptRenames()).toEqual({ "/Notes": ["Old.md"] });
    close();
    expect(await first).toBe(true);
    expect(files["A.md"]).toBe("see [[Old]]\n");
    expect(keptRenames()).toEqual({ "/Notes": ["Old.md"] });
    expect(errors()).toEqual([]);

    // The channel shows again: the rewrite is finished, and its record goes.
    cmd.writeNote.mockImplementation(write);
    await finishKeptRewrites("/Notes", 2);
    expect(files["A.md"]).toBe("see [[New]]\n");
    expect(keptRenames()).toEqual({});
    expect(errors()).toEqual([]);
  });

  it("finishing a cut-off rewrite names a note changed since that still links to the old name", async () => {
    const files: Record<string, string> = { "Old.md": "# Old\n", "A.md": "see [[Old]]\n", "B.md": "and [[Old]]\n" };
    const move = channel(files, ["A.md", "B.md"]);
    const write = cmd.writeNote.getMockImplementation()!;
    // Cut off before any note was written: the page went.
    cmd.writeNote.mockRejectedValue(new Error("no channel is open"));
    await renameWithLinks("Old.md", "New.md", 1, move, "/Notes");
    cmd.writeNote.mockImplementation(write);
    files["B.md"] = "and [[Old]] edited since\n";
    await finishKeptRewrites("/Notes", 2);
    expect(files["A.md"]).toBe("see [[New]]\n");
    expect(files["B.md"]).toBe("and [[Old]] edited since\n");
    expect(errors()).toEqual([
      '"B.md" still links to the old name: it could not be read whole, or changed while the note was renamed.',
    ]);
    expect(keptRenames()).toEqual({});
  });
});
