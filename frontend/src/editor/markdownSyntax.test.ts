// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { noteMarkdown } from "./noteMarkdown";

interface TagCase {
  text: string;
  tags?: string[];
  editor?: string[];
}
const table: { cases: TagCase[] } = JSON.parse(
  readFileSync(join(__dirname, "../../../tests/shared/tag_cases.json"), "utf8"),
);

const tree = (text: string) => {
  const state = EditorState.create({ doc: text, extensions: noteMarkdown() });
  return { state, tree: ensureSyntaxTree(state, text.length, 5000)! };
};

/** The nodes of `names` in a parse of `text`, as "Name:text". */
function nodes(text: string, ...names: string[]): string[] {
  const { state, tree: t } = tree(text);
  const out: string[] = [];
  t.iterate({
    enter: (n) => {
      if (names.includes(n.name)) out.push(`${n.name}:${state.doc.sliceString(n.from, n.to)}`);
    },
  });
  return out;
}

const byBytes = (a: string, b: string) => Buffer.compare(Buffer.from(a), Buffer.from(b));

describe("the note flavour's parser additions", () => {
  it("finds the tags of every case of the shared table", () => {
    for (const c of table.cases) {
      const found = [...new Set(nodes(c.text, "Hashtag").map((n) => n.slice("Hashtag:#".length)))].sort(byBytes);
      expect(found, c.text).toEqual(c.editor ?? c.tags);
    }
  });

  it("marks the # of a tag", () => {
    expect(nodes("a #b c", "Hashtag", "HashtagMark")).toEqual(["Hashtag:#b", "HashtagMark:#"]);
  });

  it("highlights between == pairs that are not part of a longer run", () => {
    const cases: [string, string[]][] = [
      ["a==b==c", ["Highlight:==b==", "HighlightMark:==", "HighlightMark:=="]],
      ["===x===", []],
      ["== x==", []],
      ["==x ==", []],
      ["(==x==)", ["Highlight:==x==", "HighlightMark:==", "HighlightMark:=="]],
      ["==**b**==", ["Highlight:==**b**==", "HighlightMark:==", "HighlightMark:=="]],
    ];
    for (const [text, want] of cases) expect(nodes(text, "Highlight", "HighlightMark"), text).toEqual(want);
  });

  it("reads %% comments inline and as blocks", () => {
    expect(nodes("a %%hid%% b", "OfmComment", "OfmCommentMark")).toEqual([
      "OfmComment:%%hid%%",
      "OfmCommentMark:%%",
      "OfmCommentMark:%%",
    ]);
    expect(nodes("text\n  %%  \n# no heading\n%%\nafter", "OfmCommentBlock", "Paragraph", "ATXHeading1")).toEqual([
      "Paragraph:text",
      "OfmCommentBlock:  %%  \n# no heading\n%%",
      "Paragraph:after",
    ]);
    // An opening line with nothing closing it comments out the rest of the note.
    expect(nodes("a\n\n%%\n# b\n\nc", "OfmCommentBlock")).toEqual(["OfmCommentBlock:%%\n# b\n\nc"]);
  });

  it("keeps the base flavour: GFM, subscript, superscript", () => {
    const found = nodes(
      "~~s~~ ~sub~ ^sup^ - [x] t\n\n| a |\n| - |\n| b |",
      "Strikethrough",
      "Subscript",
      "Superscript",
      "Table",
    );
    expect(found.map((n) => n.split(":")[0])).toEqual(["Strikethrough", "Subscript", "Superscript", "Table"]);
  });
});
