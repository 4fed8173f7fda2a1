// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fileFolderClash, pathFoldKey, templatePathProblem } from "./templatePath";

interface Case {
  path: string;
  problem?: string | null;
  page?: string | null;
  why?: string;
}
const table: { cases: Case[] } = JSON.parse(
  readFileSync(join(__dirname, "../../../tests/shared/template_paths.json"), "utf8"),
);

describe("templatePathProblem", () => {
  it.each(table.cases.map((c) => [c.why ?? JSON.stringify(c.path).slice(0, 60), c] as const))(
    "answers the shared table: %s",
    (_, c) => {
      const wanted = "page" in c ? c.page : c.problem;
      expect(templatePathProblem(c.path) ?? null).toBe(wanted);
    },
  );

  it("refuses a value that is not a string as an empty path", () => {
    for (const value of [undefined, null, 3, ["a.md"]]) expect(templatePathProblem(value)).toBe("empty path");
  });
});

describe("pathFoldKey and fileFolderClash", () => {
  it("folds case and composed forms to one key", () => {
    expect(pathFoldKey("Ideas/Straße.md")).toBe(pathFoldKey("ideas/STRASSE.md".replace("SS", "ß").toUpperCase()));
    expect(pathFoldKey("Cafe\u0301.md")).toBe(pathFoldKey("CAFÉ.MD"));
    expect(pathFoldKey("a.md")).not.toBe(pathFoldKey("b.md"));
  });

  it("finds a file that another path needs as a folder, in any case and either order", () => {
    expect(fileFolderClash(["Notes", "notes/a.md"])).toEqual(["Notes", "notes/a.md"]);
    expect(fileFolderClash(["x/y/z.md", "X/Y"])).toEqual(["X/Y", "x/y/z.md"]);
    expect(fileFolderClash(["a/b.md", "a/c.md", "ab.md"])).toBeUndefined();
  });
});
