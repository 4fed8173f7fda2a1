// @vitest-environment node
import { describe, expect, it } from "vitest";
import { mergeTitles, type TitleEntry } from "../rules/treeOrder";
import { titleLookup } from "./titleLookup";

const byTitleThenPath = (a: TitleEntry, b: TitleEntry) =>
  a.title < b.title ? -1 : a.title > b.title ? 1 : a.path < b.path ? -1 : 1;

/** A small seeded generator, so a failing list can be made again. */
function random(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

// Names that sort near each other, titles of their own, folders, extensions other than `.md`.
function entry(next: (n: number) => number, i: number): TitleEntry {
  const folder = ["", "a", "a/b", "Z"][next(4)];
  const name = `${["Note", "note", "Note 1", "ä"][next(4)]}${next(30)}${[".md", ".MD", ".x.md"][next(3)]}`;
  const path = folder === "" ? name : `${folder}/${name}`;
  const own = next(5) === 0;
  return { id: `id${i}`, path, title: own ? ["Note 3", "Zeta", "", "a/b"][next(4)] : name.replace(/\.[^.]+$/, "") };
}

describe("titleLookup", () => {
  it("finds what a scan of the list finds, for every path, as the list is read and merged into", () => {
    for (let seed = 1; seed <= 40; seed++) {
      const next = random(seed);
      // The host lists a path once.
      const listed = new Map(Array.from({ length: 60 }, (_, i) => entry(next, i)).map((e) => [e.path, e]));
      let titles = [...listed.values()].sort(byTitleThenPath);
      titleLookup.take(titles);
      let made = 60;
      for (let round = 0; round <= 6; round++) {
        const paths = new Set([...titles.map((t) => t.path), "missing.md", "a/missing.md"]);
        for (const path of paths)
          expect(titleLookup.at(titles, path), `seed ${seed} round ${round} ${path}`).toEqual(
            titles.find((t) => t.path === path),
          );
        // Some notes renamed in title, some new, some removed, some told of unchanged.
        const onList = titles.map((t) => t.path);
        const updated: TitleEntry[] = [];
        for (let k = next(4); k > 0; k--) updated.push(entry(next, made++));
        for (let k = next(4); k > 0; k--) {
          const path = onList[next(onList.length)];
          const title = next(2) === 0 ? "Own title" : path.slice(path.lastIndexOf("/") + 1).replace(/\.[^.]+$/, "");
          updated.push({ id: `id${made++}`, path, title });
        }
        const removed = Array.from({ length: next(3) }, () => onList[next(onList.length)]);
        // An update of a listed entry that changes nothing.
        if (titles.length > 0) updated.push({ ...titles[next(titles.length)] });
        const unique = new Map(updated.map((u) => [u.path, u]));
        const before = titles;
        titles = mergeTitles(before, [...unique.values()], removed);
        titleLookup.merged(before, titles, [...unique.values()], removed);
      }
    }
  });

  it("takes the first entry of a path listed twice, as a scan does", () => {
    const titles = [
      { id: "1", path: "a/Beta.md", title: "Alpha" },
      { id: "2", path: "a/Beta.md", title: "Beta" },
      { id: "3", path: "c.md", title: "c" },
      { id: "4", path: "c.md", title: "c" },
    ];
    titleLookup.take(titles);
    expect(titleLookup.at(titles, "a/Beta.md")).toBe(titles[0]);
    expect(titleLookup.at(titles, "c.md")).toBe(titles[2]);
  });

  it("scans a list it does not follow", () => {
    const followed = [{ id: "1", path: "a.md", title: "a" }];
    titleLookup.take(followed);
    const other = [{ id: "2", path: "b.md", title: "Own" }];
    expect(titleLookup.at(other, "b.md")).toBe(other[0]);
    expect(titleLookup.at(other, "a.md")).toBeUndefined();
  });
});
