import { act } from "react";
import { describe, expect, it } from "vitest";
import { testRoot } from "../testing/testRoot";
import {
  CHECKS,
  firstSentence,
  formatSize,
  ignoreKey,
  itemsNote,
  readIgnored,
  readReport,
  shortenPath,
  summarize,
  withCheckIgnored,
  writeIgnored,
  type CheckReport,
  type CheckResult,
} from "./channelChecks";
import { ChannelChecksList, type FocusRequest } from "./ChannelChecksList";

const item = (path: string, extra: Partial<CheckResult["items"][number]> = {}) => ({
  path,
  docId: null,
  detail: null,
  bytes: null,
  ...extra,
});
/** A report with every check run; `failing` gives a check its count and items. */
function report(failing: Record<string, Partial<CheckResult>> = {}, leaveOut: string[] = []): CheckReport {
  return {
    computedAt: 1,
    results: CHECKS.filter((c) => !leaveOut.includes(c.id)).map((c) => ({
      id: c.id,
      count: 0,
      items: [],
      bytes: null,
      ...failing[c.id],
    })),
  };
}
const fails = (count = 1) => ({ count, items: [item("a.md")] });

describe("the checks summary", () => {
  it.each([
    ["nothing failing", report(), [], "All 16 checks passed", "good"],
    [
      "one error and two infos",
      report({ "unreadable-notes": fails(), trash: fails(), "long-paths": fails() }),
      [],
      "1 check needs a look · 2 housekeeping",
      "bad",
    ],
    [
      "infos only",
      report({ trash: fails(), "empty-notes": fails() }),
      [],
      "14 of 16 checks passed · 2 housekeeping",
      "good",
    ],
    [
      "two warnings",
      report({ "bad-frontmatter": fails(), "missing-embeds": fails() }),
      [],
      "2 checks need a look",
      "warn",
    ],
    ["a check not run", report({}, ["trash"]), [], "All 16 checks passed · 1 not run", "good"],
    [
      "an ignored failing check",
      report({ "missing-embeds": fails() }),
      ["missing-embeds"],
      "All 15 checks passed",
      "good",
    ],
    ["an ignored passing check still counts", report(), ["trash"], "All 16 checks passed", "good"],
  ])("%s", (_, answer, ignored, headline, tone) => {
    expect(summarize(answer, new Set(ignored))).toEqual({ headline, tone });
  });
});

describe("the texts of a row", () => {
  it.each([
    ["It only takes up space. Nothing you can see depends on it.", "It only takes up space."],
    [
      "A [[wikilink]] to that title is ambiguous, so it may open a different note.",
      "A [[wikilink]] to that title is ambiguous, so it may open a different note.",
    ],
    ["Version 1.5 is out! Really.", "Version 1.5 is out!"],
    ["No end mark", "No end mark"],
  ])("the first sentence of %j", (why, first) => {
    expect(firstSentence(why)).toBe(first);
  });

  it("shortens a long path in the middle to 52 characters and leaves a short one", () => {
    const long = `${"a".repeat(40)}/${"b".repeat(40)}.md`;
    const short = shortenPath(long);
    expect(Array.from(short)).toHaveLength(52);
    expect(short.startsWith("a".repeat(25) + "…")).toBe(true);
    expect(short.endsWith("b".repeat(23) + ".md")).toBe(true);
    expect(shortenPath("x".repeat(52))).toBe("x".repeat(52));
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_500_000, "1.4 MB"],
    [1023 * 1024, "1,023 KB"],
    [5 * 1024 ** 3, "5.0 GB"],
  ])("sizes %d bytes as %s", (bytes, shown) => {
    expect(formatSize(bytes)).toBe(shown);
  });

  it.each([
    ["one trash file", { id: "trash", count: 1, items: [item("t1")] }, "1 file in 1 recovery set.", null],
    [
      "a full page of trash sets",
      { id: "trash", count: 40, items: Array.from({ length: 25 }, (_, i) => item(`t${i}`)) },
      "40 files in 25 or more recovery sets.",
      null,
    ],
    [
      "a cut list",
      { id: "long-paths", count: 30, items: Array.from({ length: 25 }, (_, i) => item(`p${i}`)) },
      null,
      "and 5 more",
    ],
    ["a whole list", { id: "long-paths", count: 2, items: [item("a"), item("b")] }, null, null],
  ])("the items note of %s", (_, result, before, after) => {
    expect(itemsNote({ bytes: null, ...result })).toEqual({ before, after });
  });

  it("reads the host's report, dropping what is not one", () => {
    expect(readReport(null)).toBeNull();
    expect(readReport({ results: "x" })).toBeNull();
    expect(
      readReport({
        computedAt: 5,
        results: [
          { id: "trash", count: 2, bytes: 10, items: [{ path: "a", docId: null, detail: "d", bytes: 4 }, { nope: 1 }] },
          { count: 3 },
        ],
      }),
    ).toEqual({
      computedAt: 5,
      results: [{ id: "trash", count: 2, bytes: 10, items: [item("a", { detail: "d", bytes: 4 })] }],
    });
  });
});

describe("the ignore list", () => {
  const folder = "/home/me/Notes";
  it("reads missing, unreadable and mixed entries, and drops the entry when both lists empty", () => {
    localStorage.clear();
    expect(readIgnored(localStorage, folder)).toEqual({ checks: [], issues: [] });
    localStorage.setItem(ignoreKey(folder), "{not json");
    expect(readIgnored(localStorage, folder)).toEqual({ checks: [], issues: [] });
    localStorage.setItem(ignoreKey(folder), JSON.stringify({ checks: ["trash", 3], issues: ["k", null] }));
    const read = readIgnored(localStorage, folder);
    expect(read).toEqual({ checks: ["trash"], issues: ["k"] });

    writeIgnored(localStorage, folder, withCheckIgnored(read, "trash", false));
    expect(JSON.parse(localStorage.getItem(ignoreKey(folder))!)).toEqual({ checks: [], issues: ["k"] });
    writeIgnored(localStorage, folder, { checks: [], issues: [] });
    expect(localStorage.getItem(ignoreKey(folder))).toBeNull();
  });
});

describe("the check list", () => {
  const root = testRoot();
  const calls: string[] = [];
  const handlers = {
    item: (check: { id: string }, it: { path: string }, action: string) =>
      calls.push(`${check.id}:${it.path}:${action}`),
    bulk: (action: string) => calls.push(action),
  };
  const draw = (
    answer: CheckReport | null,
    options: { ignored?: string[]; loading?: boolean; focus?: FocusRequest } = {},
  ) =>
    root.render(
      <ChannelChecksList
        report={answer}
        loading={options.loading ?? false}
        handlers={handlers}
        onRerun={() => calls.push("rerun")}
        ignored={options.ignored ?? []}
        onIgnore={(id) => calls.push(`ignore:${id}`)}
        onRestore={(id) => calls.push(`restore:${id}`)}
        focus={options.focus ?? null}
      />,
    );
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-check="${id}"]`);
  const buttons = (scope: Element | null) =>
    Array.from(scope?.querySelectorAll("button") ?? []).map((b) => b.textContent);

  it("shows skeletons while loading and the unavailable line with no answer", () => {
    draw(null, { loading: true });
    expect(document.querySelectorAll(".check-skeleton")).toHaveLength(6);
    draw(null);
    expect(document.body.textContent).toBe("Checks are not available for this channel.");
  });

  it("lays out passed, not run and failing rows, and opens only a failing one", () => {
    calls.length = 0;
    const heavy = {
      count: 2,
      bytes: 600_000,
      items: [item("Big.md", { docId: "d1", bytes: 300_000 }), item("Old.md", { bytes: 300_000 })],
    };
    draw(
      report({ "heavy-history": heavy, "orphan-history": { count: 1, bytes: 2048, items: [item("orphan · x")] } }, [
        "trash",
      ]),
    );
    expect(Array.from(document.querySelectorAll("h4")).map((h) => h.textContent)).toEqual([
      "Files",
      "Names & paths",
      "Links",
      "Storage",
    ]);
    expect(row("trash")?.textContent).toBe("Not runRecovery copies of deleted notes");
    expect(row("empty-notes")?.querySelector("button")).toBeNull();
    expect(row("heavy-history")?.textContent).toContain("586 KB");
    expect(row("heavy-history")?.textContent).toContain(
      "History this large slows opening and syncing the note and can push it over the server's limit even when the text is small.",
    );

    act(() => row("heavy-history")!.querySelector<HTMLButtonElement>(".check-toggle")!.click());
    const body = row("heavy-history")!.querySelector(".check-body");
    expect(body?.querySelector("h5")?.textContent).toBe("What to do");
    // Reset history only for the item with a document id.
    expect(buttons(body)).toEqual(["Open", "Reset history · Changes the copy everyone shares", "Open"]);
    act(() => body!.querySelectorAll("button")[1].click());
    expect(calls).toEqual(["heavy-history:Big.md:reset-history"]);

    // Leftover history offers its bulk action and no item actions.
    expect(buttons(row("orphan-history"))).toEqual([
      "WarningLeftover edit history12 KBIt only takes up space.▸",
      "Reclaim",
      "Ignore",
    ]);
    act(() => row("orphan-history")!.querySelector<HTMLButtonElement>(".check-toggle")!.click());
    expect(buttons(row("orphan-history")!.querySelector(".check-items"))).toEqual([]);
    expect(document.querySelector(".checks-headline")?.textContent).toBe(
      "1 check needs a look · 1 housekeeping · 1 not run",
    );
  });

  it("moves an ignored failing check under Ignored and a focus request opens a row", () => {
    calls.length = 0;
    const answer = report({
      "missing-embeds": { count: 1, items: [item("Plan.md", { detail: "`x.png`" })] },
      trash: fails(),
    });
    draw(answer, { ignored: ["missing-embeds"] });
    expect(row("missing-embeds")).toBeNull();
    expect(document.querySelector(".checks-ignored summary")?.textContent).toBe("Ignored · 1");
    expect(document.querySelector(".checks-headline")?.textContent).toBe("14 of 15 checks passed · 1 housekeeping");
    act(() => document.querySelector<HTMLButtonElement>(".checks-ignored button")!.click());
    expect(calls).toEqual(["restore:missing-embeds"]);

    draw(answer, { focus: { id: "missing-embeds", nonce: 1 } });
    expect(row("missing-embeds")?.querySelector(".check-item")?.textContent).toBe("Plan.md`x.png`Open");
  });
});
