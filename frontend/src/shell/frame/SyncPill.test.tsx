import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { SyncPill } from "./SyncPill";
import { testRoot } from "../testing/testRoot";

const root = testRoot();

/** The pill over a note open in a synced channel, with the sync facts `facts`. */
function pillWith(facts: { pending: boolean; progress?: { phase: string; done: number; total: number } }) {
  const store = createAppStore();
  store.setState({
    syncEnabled: true,
    syncStatus: "synced",
    syncPending: facts.pending,
    syncProgress: (facts.progress ?? null) as never,
    lastSyncedAt: Date.now(),
    openNote: { path: "Plan.md" } as never,
  });
  root.render(
    <StoreContext.Provider value={store}>
      <SyncPill />
    </StoreContext.Provider>,
  );
  const pill = document.querySelector<HTMLElement>(".sync-pill")!;
  return {
    label: pill.querySelector(".sync-pill-label")?.textContent,
    tick: pill.querySelector(".sync-pill-mark")?.textContent ?? null,
    bar: pill.querySelector("progress"),
  };
}

describe("the sync pill's graphic", () => {
  it("is a bar, not a tick, while changes wait to go", () => {
    const { label, tick, bar } = pillWith({ pending: true });
    expect(label).toBe("Syncing…");
    expect(tick).toBeNull();
    expect(bar).not.toBeNull();
    // No run to count: the bar does not claim a percentage.
    expect(bar!.hasAttribute("value")).toBe(false);
  });

  it("is a tick once nothing waits, and a determinate bar during a run", () => {
    expect(pillWith({ pending: false })).toMatchObject({ tick: "✓", bar: null });
    const running = pillWith({ pending: false, progress: { phase: "uploading", done: 3, total: 4 } });
    expect(running.tick).toBeNull();
    expect(running.bar?.value).toBe(75);
  });
});
