// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { noteFileLabel, searchRun, snippetParts, wrapStep, type SearchHit } from "./searchRun";

const hit = (path: string): SearchHit => ({ id: path, path, title: path, snippet: "" });

describe("searchRun", () => {
  afterEach(() => vi.useRealTimers());

  it("runs one search for the last of quick changes, and a blank query clears at once", async () => {
    vi.useFakeTimers();
    const asked: string[] = [];
    const shown: [string, string[]][] = [];
    const run = searchRun({
      search: async (q) => (asked.push(q), [hit(`${q}.md`)]),
      onHits: (hits, q) => shown.push([q, hits.map((h) => h.path)]),
    });
    for (const q of ["a", "ab", "abc"]) {
      run.type(q);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(180);
    expect(asked).toEqual(["abc"]);
    run.type("  ");
    await vi.advanceTimersByTimeAsync(500);
    expect(shown).toEqual([
      ["abc", ["abc.md"]],
      ["  ", []],
    ]);
  });

  it("never lets an answer overtaken by newer typing replace the newer one; a failure keeps the hits", async () => {
    const answers = new Map<string, (hits: SearchHit[]) => void>();
    const shown: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const run = searchRun({
      search: (q) =>
        q === "bad" ? Promise.reject(new Error("index busy")) : new Promise((done) => answers.set(q, done)),
      onHits: (_hits, q) => shown.push(q),
      delayMs: 0,
    });
    run.type("old");
    run.type("new");
    answers.get("new")!([hit("n.md")]);
    answers.get("old")!([hit("o.md")]);
    await new Promise((done) => setTimeout(done, 0));
    run.type("bad");
    await new Promise((done) => setTimeout(done, 0));
    expect(shown).toEqual(["new"]);
    expect(warn).toHaveBeenCalledWith("search failed", expect.any(Error));
    warn.mockRestore();
  });
});

describe("list helpers", () => {
  it.each([
    ["Ideas/Plan.md", "Plan"],
    ["page.HTML", "page"],
    ["a/b/old.htm", "old"],
    ["notes.txt", "notes.txt"],
  ])("labels %s as %s", (path, label) => expect(noteFileLabel(path)).toBe(label));

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, 0],
  ])("steps from %i by %i in %i rows to %i", (index, step, length, want) =>
    expect(wrapStep(index, step, length)).toBe(want),
  );
});

describe("snippetParts", () => {
  it("takes only the host's marks as matches and shows escaped markup as text", () => {
    expect(snippetParts("a &lt;b&gt;x&lt;/b&gt; <mark>harbour</mark> &amp; <MARK>light&#39;s</MARK>&#x1F600;")).toEqual(
      [
        { text: "a <b>x</b> ", marked: false },
        { text: "harbour", marked: true },
        { text: " & ", marked: false },
        { text: "light's", marked: true },
        { text: "😀", marked: false },
      ],
    );
    expect(snippetParts('<img src=x onerror="alert(1)">')).toEqual([
      { text: '<img src=x onerror="alert(1)">', marked: false },
    ]);
  });
});
