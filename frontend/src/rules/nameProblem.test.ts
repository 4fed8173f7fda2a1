// @vitest-environment node
import { describe, expect, it } from "vitest";
import { nameProblem } from "./nameProblem";

describe("nameProblem", () => {
  it.each([
    ["notes.final", undefined],
    ["com10.txt", undefined],
    ["console", undefined],
    ["nul\u00a0.md", undefined],
    ["a\u0000b", "A name can't contain a control character."],
    ["tab\there", "A name can't contain a control character."],
    ["del\u007f", "A name can't contain a control character."],
    ["a\\b", "A name can't contain a backslash (\\)."],
    ["a/b", "A name can't contain a slash (/)."],
    ["a:b", "A name can't contain a colon (:)."],
    ["a*b", "A name can't contain an asterisk (*)."],
    ["why?", "A name can't contain a question mark (?)."],
    ['say "hi"', "A name can't contain a double quote (\")."],
    ["<b", "A name can't contain a less-than sign (<)."],
    ["b>", "A name can't contain a greater-than sign (>)."],
    ["a|b", "A name can't contain a vertical bar (|)."],
    // The first offending character answers, before the ending is looked at.
    ["a|b:c.", "A name can't contain a vertical bar (|)."],
    ["ideas.", "A name can't end with a dot."],
    ["ideas ", "A name can't end with a space."],
    ["Com1.txt", '"Com1" is a name Windows keeps for itself.'],
    ["nul .md", '"nul" is a name Windows keeps for itself.'],
    ["CONOUT$", '"CONOUT$" is a name Windows keeps for itself.'],
    ["lpt³.md", '"lpt³" is a name Windows keeps for itself.'],
    ["aux.tar.gz", '"aux" is a name Windows keeps for itself.'],
  ])("%j", (name, message) => {
    expect(nameProblem(name)).toBe(message);
  });
});
