// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { Text } from "@codemirror/state";
import { findFrontmatterBlock } from "./frontmatter";
import { parseProperties, type ParseAnswer, type PropertyEntry, type PropertyValue } from "./parseProperties";
import {
  addEntry,
  newPropertyKey,
  removeEntry,
  renameKey,
  setValue,
  writeText,
  type PropertyChange,
} from "./propertyEdits";
import { convertValue, entryType, PropertyTypes, readTypesFile } from "./propertyTypes";

const docOf = (text: string) => Text.of(text.split("\n"));

function parse(text: string): ParseAnswer {
  const doc = docOf(text);
  const block = findFrontmatterBlock(doc);
  if (!block) throw new Error("no block");
  return parseProperties(doc, block);
}

function entries(text: string): PropertyEntry[] {
  const answer = parse(text);
  if (!answer.ok) throw new Error(answer.reason);
  return answer.entries;
}

const apply = (text: string, changes: PropertyChange[]) =>
  [...changes].reverse().reduce((out, c) => out.slice(0, c.from) + c.insert + out.slice(c.to), text);

// Sets one key's value and answers the note's new text.
function setIn(text: string, key: string, value: PropertyValue): string {
  const entry = entries(text).find((e) => e.key === key)!;
  return apply(text, setValue(entry, value));
}

describe("the frontmatter block", () => {
  it.each([
    ["---\na: 1\n---\nbody", { closeLine: 3, contentFrom: 4, contentTo: 8, to: 12 }],
    ["---\n---\n", { closeLine: 2, contentFrom: 4, contentTo: 4, to: 7 }],
  ])("%j", (text, expected) => {
    expect(findFrontmatterBlock(docOf(text))).toMatchObject(expected);
  });

  it.each(["---", "--- \na: 1\n---", "a: 1\n---\n---", "---\na: 1"])("%j has none", (text) => {
    expect(findFrontmatterBlock(docOf(text))).toBeNull();
  });
});

describe("reading values", () => {
  it.each<[string, PropertyValue]>([
    ["k:", { kind: "text", value: "" }],
    ["k: # nothing here", { kind: "text", value: "" }],
    ["k: plain words", { kind: "text", value: "plain words" }],
    ["k: words # a comment", { kind: "text", value: "words" }],
    ["k: a#b", { kind: "text", value: "a#b" }],
    ['k: "a \\"q\\" \\\\ \\/ \\n\\t"', { kind: "text", value: 'a "q" \\ / \n\t' }],
    ["k: 'it''s # not a comment'", { kind: "text", value: "it's # not a comment" }],
    ["k: true", { kind: "checkbox", value: true }],
    ["k: false", { kind: "checkbox", value: false }],
    ["k: yes", { kind: "text", value: "yes" }],
    ["k: True", { kind: "text", value: "True" }],
    ["k: -12.5e3", { kind: "number", value: -12500 }],
    ["k: 0", { kind: "number", value: 0 }],
    ["k: 007", { kind: "text", value: "007" }],
    ["k: 0x1f", { kind: "text", value: "0x1f" }],
    ["k: 2024-05-01", { kind: "date", value: "2024-05-01" }],
    ["k: 2024-05-01T10:30", { kind: "datetime", value: "2024-05-01T10:30" }],
    ["k: 2024-05-01 10:30:05.25+02:00", { kind: "datetime", value: "2024-05-01 10:30:05.25+02:00" }],
    ["k: 2024-05-01T10:30Z", { kind: "datetime", value: "2024-05-01T10:30Z" }],
    ['k: "12"', { kind: "text", value: "12" }],
    ["k: https://example.org/a", { kind: "text", value: "https://example.org/a" }],
    ['tags: [a, "b, c"]', { kind: "list", value: ["a", "b, c"] }],
    ["k: []", { kind: "list", value: [] }],
    ["k: [a, 'x]y', 3] trailing", { kind: "list", value: ["a", "x]y", "3"] }],
    ["k:\n  - a\n  - 'b'\n  -\n  - c # note", { kind: "list", value: ["a", "b", "", "c"] }],
    ["k:\n- a", { kind: "list", value: ["a"] }],
  ])("%j", (line, value) => {
    expect(entries(`---\n${line}\n---\n`)[0].value).toEqual(value);
  });

  it("gives each entry its key, line and value spans", () => {
    const text = "---\n'my key': 1 # c\nlist:\n    - a\n    - b\n---\n";
    const [first, list] = entries(text);
    expect(first.key).toBe("my key");
    expect(text.slice(first.keySpan.from, first.keySpan.to)).toBe("my key");
    expect(first.raw).toBe(" 1");
    expect(list.listStyle).toBe("block");
    expect(list.listIndent).toBe("    ");
    expect(list.raw).toBe("\n    - a\n    - b");
    expect(text.slice(list.lineSpan.from, list.lineSpan.to)).toBe("list:\n    - a\n    - b");
  });

  it("skips comments and blank lines between entries", () => {
    const found = entries("---\n# top\na: 1\n\n  # indented comment\nb: x\n---");
    expect(found.map((e) => e.key)).toEqual(["a", "b"]);
  });
});

describe("what the panel does not edit", () => {
  it.each([
    ["key: {a: 1}", "nested"],
    ["key:\n  a: b", "nested"],
    ["key: |\n  text", "unsupported-scalar"],
    ["key: >", "unsupported-scalar"],
    ["key: &anchor x", "unsupported-scalar"],
    ["key: *alias", "unsupported-scalar"],
    ["key: !tag x", "unsupported-scalar"],
    ["key: a: b", "nested"],
    ["key:\n  - a: b", "nested"],
    ["key:\n  - {a: 1}", "nested"],
    ["key:\n  - [a]", "nested"],
    ["key:\n  - |", "unsupported-scalar"],
    ["key:\n  - a\n    - b", "nested"],
    ["a: 1\na: 2", "duplicate-key"],
    ["- orphan", "malformed"],
    ["key: [a, b", "malformed"],
    ["key: [a, [b]]", "malformed"],
    ["key: [a]\n  - b", "malformed"],
    ["key: x\n- b", "malformed"],
    ['key: "open', "malformed"],
    ['key: "a" b', "malformed"],
    ['key: "\\u00e9"', "unsupported-scalar"],
    ["\tkey: x", "malformed"],
    ["no colon here", "malformed"],
    [": value", "malformed"],
    ["time:12", "malformed"],
    ["...", "malformed"],
    ["key: plain\n  continued", "nested"],
  ])("%j fails %s", (body, reason) => {
    expect(parse(`---\n${body}\n---\n`)).toEqual({ ok: false, reason });
  });
});

describe("writing values", () => {
  // Texts that a YAML reader would take as another type are written quoted, and so are texts with
  // marks YAML gives a meaning.
  it.each([
    ["plain", "plain"],
    ["", '""'],
    ["yes", '"yes"'],
    ["OFF", '"OFF"'],
    ["True", '"True"'],
    ["null", '"null"'],
    ["~", '"~"'],
    ["12", '"12"'],
    ["007", '"007"'],
    ["0x1F", '"0x1F"'],
    ["0o17", '"0o17"'],
    ["1_000", '"1_000"'],
    ["+3", '"+3"'],
    ["1.5", '"1.5"'],
    [".5", '".5"'],
    ["1e3", '"1e3"'],
    [".inf", '".inf"'],
    ["-.Inf", '"-.Inf"'],
    [".NaN", '".NaN"'],
    ["2024-05-01", '"2024-05-01"'],
    ["2024-5-1", '"2024-5-1"'],
    ["12:30", '"12:30"'],
    ["a, b", '"a, b"'],
    ["-dash", '"-dash"'],
    ["?q", '"?q"'],
    [" padded", '" padded"'],
    ['say "hi"\\', '"say \\"hi\\"\\\\"'],
    ["two\nlines\tand tab", '"two\\nlines\\tand tab"'],
    ["it's", '"it\'s"'],
    ["[[Page]]", '"[[Page]]"'],
    ["version 2", "version 2"],
  ])("%j as %s", (text, written) => {
    expect(writeText(text)).toBe(written);
    // What is written reads back as the same text.
    expect(entries(`---\nk: ${written}\n---`)[0].value).toEqual({ kind: "text", value: text });
  });

  it.each<[string, string, PropertyValue, string]>([
    ["a text", "k: old", { kind: "text", value: "new" }, "k: new"],
    ["a text keeps the comment", "k: old # why", { kind: "text", value: "new" }, "k: new # why"],
    ["an empty value after a comment", "k: # why", { kind: "text", value: "x" }, "k: x # why"],
    ["a number", "k: 1", { kind: "number", value: 2.5 }, "k: 2.5"],
    ["a checkbox", "k: false", { kind: "checkbox", value: true }, "k: true"],
    ["a date", "k:", { kind: "date", value: "2024-05-01" }, "k: 2024-05-01"],
    ["a datetime", "k: x", { kind: "datetime", value: "2024-05-01T10:30" }, "k: 2024-05-01T10:30"],
    ["a flow list grows", 'tags: [a, "b, c"]', { kind: "list", value: ["a", "b, c", "d"] }, 'tags: [a, "b, c", d]'],
    ["a block list keeps its indent", "k:\n    - a", { kind: "list", value: ["a", "b"] }, "k:\n    - a\n    - b"],
    ["a new list is flow", "k: x", { kind: "list", value: ["x", "z"] }, "k: [x, z]"],
    ["an emptied list", "k:\n  - a", { kind: "list", value: [] }, "k: []"],
    ["a time stays a text", "k: x", { kind: "text", value: "12:30" }, 'k: "12:30"'],
    ["a cleared text is quoted", "k: x", { kind: "text", value: "" }, 'k: ""'],
  ])("set %s", (_name, line, value, expected) => {
    expect(setIn(`---\n${line}\n---\n`, line.split(":")[0], value)).toBe(`---\n${expected}\n---\n`);
  });

  it("writes nothing for a value that is already written so", () => {
    const [entry] = entries("---\nk:   [a,b]\n---");
    expect(setValue({ ...entry, raw: " [a, b]" }, { kind: "list", value: ["a", "b"] })).toEqual([]);
    const [same] = entries("---\ntags: [a, b]\n---");
    expect(setValue(same, same.value)).toEqual([]);
  });

  it("keeps comments, unknown keys and their spacing byte for byte around an edit", () => {
    const text = [
      "---",
      "# kept: a comment",
      "title:   'Odd  spacing'   # trailing comment",
      "count: 3",
      "weird key with spaces : value",
      "list:",
      "  - one   # first",
      "",
      "status: draft",
      "---",
      "body",
    ].join("\n");
    const out = setIn(text, "status", { kind: "text", value: "done" });
    expect(out).toBe(text.replace("status: draft", "status: done"));
    expect(entries(text).find((e) => e.key === "weird key with spaces")?.value).toEqual({
      kind: "text",
      value: "value",
    });
  });
});

describe("key and entry edits", () => {
  const text = "---\na: 1\n'b c': x\nlist:\n  - i\n---\nbody";

  it.each([
    ["a", "renamed", "---\nrenamed: 1\n'b c': x\nlist:\n  - i\n---\nbody"],
    ["a", "  a  ", text],
    ["a", "   ", text],
    ["a", "has: colon", "---\n\"has: colon\": 1\n'b c': x\nlist:\n  - i\n---\nbody"],
    ["b c", "plain", "---\na: 1\nplain: x\nlist:\n  - i\n---\nbody"],
  ])("rename %j to %j", (key, name, expected) => {
    const entry = entries(text).find((e) => e.key === key)!;
    expect(apply(text, renameKey(docOf(text), entry, name))).toBe(expected);
  });

  it("removes an entry with all its lines", () => {
    const list = entries(text).find((e) => e.key === "list")!;
    expect(apply(text, removeEntry(docOf(text), list))).toBe("---\na: 1\n'b c': x\n---\nbody");
  });

  it.each([
    ["without a block", "body", '---\nproperty: ""\n---\nbody'],
    ["after the last entry", "---\na: 1\n# end\n---\n", '---\na: 1\nproperty: ""\n# end\n---\n'],
    ["in an empty block", "---\n---\nbody", '---\nproperty: ""\n---\nbody'],
    ["in a block of comments", "---\n# c\n---", '---\n# c\nproperty: ""\n---'],
  ])("adds an entry %s", (_name, before, after) => {
    const doc = docOf(before);
    const block = findFrontmatterBlock(doc);
    const found = block ? entries(before) : [];
    const key = newPropertyKey(found.map((e) => e.key));
    expect(apply(before, addEntry(block, found, key, { kind: "text", value: "" }))).toBe(after);
  });

  it("names new properties in turn", () => {
    expect(newPropertyKey([])).toBe("property");
    expect(newPropertyKey(["property"])).toBe("property 2");
    const all = ["property", ...Array.from({ length: 998 }, (_, i) => `property ${i + 2}`)];
    expect(newPropertyKey(all, 1234)).toBe("property 1234");
  });
});

describe("types", () => {
  it.each<[string, PropertyValue, string | undefined, string]>([
    ["Tags", { kind: "text", value: "" }, "text", "tags"],
    ["tag", { kind: "text", value: "" }, undefined, "tags"],
    ["alias", { kind: "list", value: [] }, undefined, "aliases"],
    ["n", { kind: "number", value: 1 }, undefined, "number"],
    ["n", { kind: "number", value: 1 }, "text", "text"],
    ["d", { kind: "datetime", value: "2024-01-01T10:00" }, undefined, "datetime"],
  ])("%s %j stored %s is %s", (key, value, stored, type) => {
    expect(entryType(key, value, stored as never)).toBe(type);
  });

  it.each<[PropertyValue, string, PropertyValue]>([
    [{ kind: "text", value: "x" }, "number", { kind: "text", value: "x" }],
    [{ kind: "text", value: " " }, "number", { kind: "text", value: " " }],
    [{ kind: "text", value: "4.5" }, "number", { kind: "number", value: 4.5 }],
    [{ kind: "text", value: "True " }, "checkbox", { kind: "checkbox", value: false }],
    [{ kind: "text", value: " true " }, "checkbox", { kind: "checkbox", value: true }],
    [{ kind: "text", value: "a, b ,c" }, "tags", { kind: "list", value: ["a", "b", "c"] }],
    [{ kind: "text", value: "" }, "list", { kind: "list", value: [] }],
    [{ kind: "list", value: ["a", "b"] }, "text", { kind: "text", value: "a, b" }],
    [{ kind: "datetime", value: "2024-05-01T10:30" }, "date", { kind: "date", value: "2024-05-01" }],
    [{ kind: "checkbox", value: true }, "text", { kind: "text", value: "true" }],
  ])("%j to %s", (value, type, expected) => {
    expect(convertValue(value, type as never)).toEqual(expected);
  });

  it("reads only known types from the file", () => {
    const types = readTypesFile('{"version":1,"types":{"a":"number","b":"weird","c":7}}');
    expect([...types]).toEqual([["a", "number"]]);
    expect(readTypesFile("not json").size).toBe(0);
    expect(readTypesFile(null).size).toBe(0);
  });

  it("reads once per epoch, and writes the file once after a burst of changes", async () => {
    vi.useFakeTimers();
    try {
      const read = vi.fn(async () => '{"version":1,"types":{"due":"date"}}');
      const write = vi.fn(async () => {});
      const types = new PropertyTypes({ read, write });
      const told = vi.fn();
      types.listen(told);
      await Promise.all([types.loadPropertyTypes(3), types.loadPropertyTypes(3)]);
      expect(read).toHaveBeenCalledTimes(1);
      expect(types.typeOf("due", { kind: "text", value: "" })).toBe("date");
      types.setPropertyType("n", "number", 3);
      types.setPropertyType("m", "list", 3);
      types.setPropertyType("tags", "text", 3);
      expect(told).toHaveBeenCalledTimes(3);
      vi.advanceTimersByTime(399);
      expect(write).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(write).toHaveBeenCalledTimes(1);
      expect(write).toHaveBeenCalledWith(
        JSON.stringify({ version: 1, types: { due: "date", n: "number", m: "list" } }, null, 2),
        3,
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
