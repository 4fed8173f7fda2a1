// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  DEFAULT_FILE_TYPES,
  fileKindOf,
  fileTypeOf,
  onFileTypesChange,
  parseFileTypeList,
  setVaultFileTypes,
  type FileTypeList,
} from "./fileTypes";

const withReadme: FileTypeList = {
  version: 1,
  entries: [
    ...DEFAULT_FILE_TYPES.entries,
    { match: "README", by: "name", kind: "text", group: "notes", executable: false },
  ],
};

describe("classifying paths", () => {
  it.each([
    ["notes/.hidden/a.md", undefined],
    ["node_modules/x.md", undefined],
    ["a.exe", undefined],
    [".md", undefined],
    ["a.", undefined],
    ["a//b.md", undefined],
    ["../a.md", undefined],
    ["a/./b.md", undefined],
    ["a/..", undefined],
    ["a/", undefined],
    ["/a.md", undefined],
    ["notes/deep/build/x.md", undefined],
    ["build.md", "md"],
    ["a/b/.c.md", undefined],
    ["notes/deep/c.txt", "txt"],
    ["README", undefined],
    ["Report.MD", "md"],
    ["deep/photo.JPG", "jpg"],
  ])("%s under the default list", (path, match) => {
    expect(fileTypeOf(DEFAULT_FILE_TYPES, path)?.match).toBe(match);
  });

  it("a name entry classifies a file without an extension, but never a refused one", () => {
    expect(fileTypeOf(withReadme, "docs/README")?.by).toBe("name");
    const refused = { ...withReadme, entries: [{ ...withReadme.entries.at(-1)!, match: "setup.exe" }] };
    expect(fileTypeOf(refused, "setup.exe")).toBeUndefined();
  });

  it("an Office lock file is no file, while a note of the same shape stays text", () => {
    expect(fileKindOf(DEFAULT_FILE_TYPES, "~$report.pdf")).toBeUndefined();
    expect(fileKindOf(DEFAULT_FILE_TYPES, "~$notes.md")).toBe("text");
  });
});

describe("reading a list", () => {
  const entry = { match: "MD", by: "extension", kind: "text", group: "notes", executable: false };
  it("keeps a good list, lower-cases extensions and filters the off items", () => {
    const off = [{ match: "txt", by: "extension" }, { match: "a/b", by: "name" }, { match: "", by: "name" }, 3];
    expect(parseFileTypeList({ version: 2, entries: [entry], off })).toStrictEqual({
      version: 2,
      entries: [{ ...entry, match: "md" }],
      off: [{ match: "txt", by: "extension" }],
    });
    expect(parseFileTypeList({ version: 2, entries: [], off: "x" })).toStrictEqual({ version: 2, entries: [] });
  });

  it.each([
    ["a fractional version", { version: 1.5, entries: [] }],
    ["an extension with a dot", { version: 1, entries: [{ ...entry, match: "tar.gz" }] }],
    ["a bad file name", { version: 1, entries: [{ ...entry, by: "name", match: "a:b" }] }],
    ["an unknown kind", { version: 1, entries: [{ ...entry, kind: "binary" }] }],
    ["one bad entry among good ones", { version: 1, entries: [entry, { ...entry, executable: "yes" }] }],
  ])("refuses %s", (_, value) => {
    expect(parseFileTypeList(value)).toBeUndefined();
  });
});

describe("the registry", () => {
  it("tells the listeners of a change but not of the same list in another order, and survives a failing one", () => {
    const seen = vi.fn();
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const stopFailing = onFileTypesChange(() => {
      throw new Error("listener");
    });
    const stop = onFileTypesChange(seen);
    setVaultFileTypes("/v", DEFAULT_FILE_TYPES);
    setVaultFileTypes("/v", { version: 0, entries: [...DEFAULT_FILE_TYPES.entries].reverse() });
    setVaultFileTypes("/v", withReadme);
    stop();
    stopFailing();
    expect(seen.mock.calls).toEqual([
      ["/v", DEFAULT_FILE_TYPES],
      ["/v", withReadme],
    ]);
    expect(quiet).toHaveBeenCalledWith("[file-types] listener failed:", expect.any(Error));
    quiet.mockRestore();
  });
});
