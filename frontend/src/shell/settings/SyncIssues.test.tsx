import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../storeContext";
import { testRoot } from "../testing/testRoot";
import { SyncIssues } from "./SyncIssues";
import { gatherIssues } from "./syncIssues";

const view = testRoot();

const issuesFor = (n: number, orphans = 0) =>
  gatherIssues({
    syncOn: true,
    signedIn: true,
    syncStatus: "synced",
    phase: null,
    notePaths: Array.from({ length: n }, (_, i) => `note ${i}.md`),
    docIdByPath: {},
    orphanHistory: orphans > 0 ? { docs: orphans, bytes: 100 } : null,
    owner: null,
  });

function show(n: number, orphans = 0) {
  const store = createAppStore();
  store.setState({ vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } } as never);
  view.render(
    <StoreContext.Provider value={store}>
      <SyncIssues issues={issuesFor(n, orphans)} syncOn host="sync.example.com" onClose={() => {}} />
    </StoreContext.Provider>,
  );
}

const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);

describe("the issue list", () => {
  it.each([
    [8, false],
    [9, true],
  ])("with %i issues shows the search field: %s", (n, searched) => {
    show(n);
    expect(document.querySelector('input[placeholder="Filter by name or path…"]') !== null).toBe(searched);
    expect(button(`All ${n}`)).toBeDefined();
    expect(button("Errors 0")).toBeUndefined();
  });

  it("offers a chip per kind only when kinds mix, and filters by it", () => {
    show(1);
    expect(button("Leftover history")).toBeUndefined();
    show(2, 3);
    act(() => button("Leftover history")!.click());
    expect(document.querySelectorAll(".sync-issue-row")).toHaveLength(1);
    expect(document.body.textContent).toContain("Reclaimable edit history");
  });

  it("says nothing needs attention when empty", () => {
    show(0);
    expect(document.body.textContent).toContain("Nothing needs attention");
    expect(document.body.textContent).toContain("Every note the server knows about is confirmed.");
  });

  it("ignores a row for this channel until shown again", () => {
    localStorage.clear();
    show(1);
    act(() => button("Ignore")!.click());
    expect(document.body.textContent).toContain("1 row is dismissed below.");
    expect(JSON.parse(localStorage.getItem("context.healthIgnored:/c/Notes")!).issues).toEqual([
      "unregistered:note 0.md",
    ]);
    view.fresh();
    show(1);
    expect(document.body.textContent).toContain("Ignored · 1");
    act(() => button("Show again")!.click());
    expect(button("Ignore")).toBeDefined();
    expect(localStorage.getItem("context.healthIgnored:/c/Notes")).toBeNull();
  });

  it("opens a row for its reasoning and copies its details", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    show(1);
    act(() => document.querySelector<HTMLButtonElement>(".sync-issue-row")!.click());
    expect(document.body.textContent).toContain("What this means");
    expect(document.body.textContent).toContain("Retries by itself");
    await act(async () => button("Copy details")!.click());
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^Tavlen: Not on the server yet\nnote 0\.md\n/));
    expect(button("Copied ✓")).toBeDefined();
  });
});
