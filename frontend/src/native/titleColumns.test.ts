// @vitest-environment node
import { describe, expect, it } from "vitest";
import { compareTitles, hasNameTitle, type TitleColumns, titlesFromColumns } from "./titleColumns";

/** The listing as plain records: what each entry must read as. */
function records(c: TitleColumns) {
  return c.ids.map((id, i) => {
    const folder = c.folders[c.folder[i]];
    const name = c.names[i];
    const title = c.titles[i];
    return {
      id,
      path: folder === "" ? name : `${folder}/${name}`,
      title: title === 0 ? name.replace(/\.[^.]+$/, "") : title,
    };
  });
}

describe("titlesFromColumns", () => {
  it("reads each entry's id, path and title as the answer gives them", () => {
    // UUIDs as the host writes them, and ids that are not: upper case, empty, another text, a UUID in braces.
    const ids = [
      "00000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff",
      "0a1b2c3d-4e5f-6789-abcd-ef0123456789",
      "0A1B2C3D-4E5F-6789-ABCD-EF0123456789",
      "",
      "note-7",
      "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}",
      "0a1b2c3d4e5f6789abcdef0123456789",
    ];
    const c: TitleColumns = {
      folders: ["", "a", "a/b c"],
      folder: [0, 1, 2, 0, 1, 2, 0, 1],
      names: ["x.md", "v1.3.md", "Ünï.md", "noext", ".md", "a.b.c.md", "t.md", "u.MD"],
      ids,
      // Titles of their own, one the same as the name's, one empty.
      titles: [0, 0, "Own", 0, "", "a.b.c", 0, "Zeta"],
    };
    const listed = titlesFromColumns(c);
    const want = records(c);
    expect(listed.map(({ id, path, title }) => ({ id, path, title }))).toStrictEqual(want);
    expect(JSON.parse(JSON.stringify(listed))).toStrictEqual(want);
    // Read again, the same values.
    expect(listed.map((n) => n.id)).toStrictEqual(ids);
  });

  it("reads random UUIDs back as they came", () => {
    const ids = Array.from({ length: 200 }, () => crypto.randomUUID());
    const c: TitleColumns = {
      folders: [""],
      folder: ids.map(() => 0),
      names: ids.map((_, i) => `n${i}.md`),
      ids,
      titles: ids.map(() => 0),
    };
    expect(titlesFromColumns(c).map((n) => n.id)).toStrictEqual(ids);
  });

  it("orders titles as `<` on their text does, and tells a name title, for entries of a listing and others alike", () => {
    const names = ["b.md", "a.md", "ab.md", "a b.md", "A.md", "é.md", "😀.md", "\uffff.md", "a.b.md", "x.md"];
    const c: TitleColumns = {
      folders: ["", "f", "f/g"],
      folder: names.map((_, i) => i % 3),
      names,
      ids: names.map((_, i) => `id${i}`),
      titles: names.map((_, i) => (i === 9 ? "ab" : 0)),
    };
    const entries = [
      ...titlesFromColumns(c),
      { id: "p", path: "p.md", title: "a" },
      { id: "q", path: "q.md", title: "ab" },
    ];
    const sign = (n: number) => Math.sign(n);
    for (const a of entries)
      for (const b of entries)
        expect(sign(compareTitles(a, b)), `${a.title} ${b.title}`).toBe(
          a.title < b.title ? -1 : a.title > b.title ? 1 : 0,
        );
    expect(entries.map(hasNameTitle)).toStrictEqual([...names.map((_, i) => i !== 9), undefined, undefined]);
  });
});
