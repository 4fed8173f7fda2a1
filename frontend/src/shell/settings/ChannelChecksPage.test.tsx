import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import ChannelChecksPage from "./ChannelChecksPage";

const view = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost({ notes: {}, epoch: 3 });
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const orphans = {
  computedAt: 1,
  results: [{ id: "orphan-history", count: 1, bytes: 4096, items: [{ path: "orphan · abc", docId: "abc" }] }],
};

async function show() {
  const store = createAppStore();
  store.setState({
    vault: { path: "/c/Notes", name: "Notes", epoch: 3, key: "/c/Notes" },
    docIdByPath: new Map([["Plan.md", "d-plan"]]),
  } as never);
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <ChannelChecksPage />
      </StoreContext.Provider>,
    ),
  );
}

describe("the checks page", () => {
  it("sends the live documents by id, with the channel's epoch, and leaves the statistics to the Sync page", async () => {
    host.answer("vault_checks", () => orphans);
    await show();
    const sent = host.calls.filter((c) => c.name.startsWith("vault_")).map((c) => [c.name, c.body]);
    expect(sent).toEqual([["vault_checks", { liveDocs: { "d-plan": "Plan.md" }, expectedEpoch: 3 }]]);
    expect(document.querySelector(".checks-headline")?.textContent).toBe(
      "15 of 16 checks passed · 1 housekeeping · 15 not run",
    );
    expect(document.querySelector('[role="status"]')?.textContent).toBe("");
  });

  it("shows that checks are not available when the run fails", async () => {
    host.refuse("vault_checks", "the index is not open");
    await show();
    expect(document.querySelector(".channel-checks")?.textContent).toContain(
      "Checks are not available for this channel.",
    );
  });

  it("keeps the list as it was and shows the error when an action fails", async () => {
    host.answer("vault_checks", () => orphans);
    host.refuse("prune_yjs_docs", "database is locked");
    await show();
    const before = host.names().length;
    const reclaim = [...document.querySelectorAll("button")].find((b) => b.textContent === "Reclaim")!;
    await act(async () => reclaim.click());
    expect(currentNotices().map((n) => [n.text, n.tone])).toEqual([["database is locked", "error"]]);
    // Every live document keeps its history; the failure changes nothing and loads nothing again.
    expect(host.calls.slice(before).map((c) => [c.name, c.body])).toEqual([
      ["prune_yjs_docs", { live: ["d-plan"], expectedEpoch: 3 }],
    ]);
    expect(document.querySelector(".checks-headline")?.textContent).toBe(
      "15 of 16 checks passed · 1 housekeeping · 15 not run",
    );
  });
});
