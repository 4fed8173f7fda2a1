import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { currentNotices } from "../../bridge/notices";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import type { SyncFailures } from "../../sync/channelSyncSession";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { SyncIssues } from "./SyncIssues";
import type { Issue } from "./syncIssue";
import { gatherIssues } from "./syncIssues";

const view = testRoot();

const issueBase = {
  syncOn: true,
  signedIn: true,
  syncStatus: "synced",
  phase: null,
  notePaths: [] as string[],
  docIdByPath: new Map(),
  orphanHistory: null,
  owner: null,
};

const issuesFor = (n: number, orphans = 0) =>
  gatherIssues({
    syncOn: true,
    signedIn: true,
    syncStatus: "synced",
    phase: null,
    notePaths: Array.from({ length: n }, (_, i) => `note ${i}.md`),
    docIdByPath: new Map(),
    orphanHistory: orphans > 0 ? { docs: orphans, bytes: 100 } : null,
    owner: null,
  });

function show(n: number | Issue[], orphans = 0, state: object = {}) {
  const store = createAppStore();
  store.setState({ vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" }, ...state } as never);
  view.render(
    <StoreContext.Provider value={store}>
      <SyncIssues
        issues={typeof n === "number" ? issuesFor(n, orphans) : n}
        syncOn
        host="sync.example.com"
        channel="Notes"
        onClose={() => {}}
        onSignIn={() => {}}
        onChanged={() => {}}
      />
    </StoreContext.Provider>,
  );
  return store;
}

/** The issues of failed uploads of `paths`, each with a document id. */
const failedUploads = (...paths: string[]) =>
  gatherIssues({
    syncOn: true,
    signedIn: true,
    syncStatus: "synced",
    phase: null,
    notePaths: paths,
    docIdByPath: new Map(paths.map((p) => [p, `doc-${p}`])),
    orphanHistory: null,
    owner: null,
    failures: {
      registry: [],
      content: paths.map((p) => ({ docId: `doc-${p}`, relPath: p, reason: "HTTP 503" })),
    } satisfies SyncFailures,
  });

const lastNotice = () => currentNotices().at(-1)?.text;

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
    const host = new FakeHost({ notes: {}, epoch: 1 });
    host.answer("plugin:app:version", () => "1.4.0");
    const uninstall = host.install();
    try {
      show(failedUploads("a.md"));
      act(() => document.querySelector<HTMLButtonElement>(".sync-issue-row")!.click());
      expect(document.body.textContent).toContain("What this means");
      expect(document.body.textContent).toContain("Retries by itself");
      await act(async () => button("Copy details")!.click());
      await vi.waitFor(() => expect(button("Copied ✓")).toBeDefined());
      expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^Tavlen: Couldn't upload\na\.md\n/));
      expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/\napp 1\.4\.0 · server sync\.example\.com$/));
    } finally {
      uninstall();
    }
  });

  it("retries the selected rows one at a time and counts the ones that failed", async () => {
    const retryDoc = vi.fn(async (docId: string) => {
      if (docId === "doc-b.md") throw new Error("no");
    });
    show(failedUploads("a.md", "b.md", "c.md"), 0, { retryDoc });
    act(() => button("Select all visible")!.click());
    expect(document.body.textContent).toContain("3 selected");
    await act(async () => button("Retry selected")!.click());
    expect(retryDoc.mock.calls.map(([id]) => id)).toEqual(["doc-a.md", "doc-b.md", "doc-c.md"]);
    expect(lastNotice()).toBe("Retried 2 of 3; 1 failed");
    act(() => button("Clear")!.click());
    expect(document.body.textContent).not.toContain("selected");
  });

  it("deletes only one selected row at a time, behind its confirmation", () => {
    const failures: SyncFailures = {
      registry: [
        { kind: "orphan", path: "a.md", docId: "d-a", reason: "gone" },
        { kind: "orphan", path: "b.md", docId: "d-b", reason: "gone" },
      ],
      content: [],
    };
    show(gatherIssues({ ...issueBase, failures }));
    act(() => button("Select all visible")!.click());
    const bulkDelete = button("Delete selected")!;
    expect(bulkDelete.getAttribute("aria-disabled")).toBe("true");
    expect(bulkDelete.title).toMatch(/^Deleting more than one at a time is not offered here/);
    act(() => bulkDelete.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    act(() => document.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
    act(() => button("Delete selected")!.click());
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain("b.md is removed from this channel");
  });

  it("copies the access request and names the owner, or says the owner is not known", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const noAccess = gatherIssues({ ...issueBase, notePaths: [], syncStatus: "no-access" });
    show(noAccess, 0, {
      members: [{ userId: "u1", role: "owner", user: { name: "Ada", email: "ada@example.com" } }],
      session: { user: { id: "u2", email: "bo@example.com" }, activeOrganizationId: "o1" },
    });
    await act(async () => button("Contact the owner")!.click());
    expect(writeText).toHaveBeenCalledWith(
      'Hi Ada,\n\nCould you give me access to the Tavlen channel "Notes"? Right now the server refuses to sync it for me. My account email is bo@example.com.\n\nThanks!',
    );
    expect(document.querySelector('a[href="mailto:ada@example.com"]')).not.toBeNull();
    view.fresh();
    show(noAccess);
    await act(async () => button("Contact the owner")!.click());
    expect(document.body.textContent).toContain("This channel’s owner is not known on this computer yet.");
  });
});
