// @vitest-environment node
import { describe, expect, it } from "vitest";
import { editorModeOf, isNoteFile } from "./noteTypes";

describe("note types", () => {
  it.each([
    ["Read.ME.MD", true, "markdown"],
    ["a/b/draft.mdx", true, "markdown"],
    ["notes.markdown", true, "markdown"],
    ["board.canvas", true, "plain"],
    ["script.MJS", true, "plain"],
    ["todo.txt", true, "plain"],
    [".md", false, "plain"],
    ["folder.md/.md", false, "plain"],
    ["archive.md.zip", false, "plain"],
    ["README", false, "plain"],
    ["photo.png", false, "plain"],
  ])("%s", (name, opened, mode) => {
    expect([isNoteFile(name), editorModeOf(name)]).toEqual([opened, mode]);
  });
});
