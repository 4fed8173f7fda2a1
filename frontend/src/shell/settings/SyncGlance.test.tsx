import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { testRoot } from "../testing/testRoot";
import { onShowCheck, showCheck } from "./checkFocus";
import { SyncGlance, type GlanceStats } from "./SyncGlance";

const view = testRoot();
const section = () => document.querySelector(".sync-glance") as HTMLElement;
const tile = (label: string) =>
  [...section().querySelectorAll(".glance-tile")].find((t) => t.querySelector(".glance-label")?.textContent === label)
    ?.textContent;
const button = (name: string) =>
  [...section().querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement | undefined;

const stats: GlanceStats = {
  notes: { count: 1500, bytes: 3 * 1024 * 1024, empty: 2 },
  folders: 12,
  attachments: { count: 3, bytes: 1024 * 1024 },
  otherFiles: { count: 1, bytes: 0 },
  tags: 7,
  links: 40,
  brokenLinks: 0,
  index: { bytes: 2048 },
  history: { docs: 1400, updates: 92_000, bytes: 5 * 1024 * 1024, orphanDocs: 3, orphanBytes: 4096 },
};

function show(props: Partial<Parameters<typeof SyncGlance>[0]>) {
  const onReclaim = vi.fn();
  view.render(
    <SyncGlance stats={null} loading={false} onShow={showCheck} onReclaim={onReclaim} reclaiming={false} {...props} />,
  );
  return onReclaim;
}

describe("the channel at a glance", () => {
  it("shows skeletons while loading, and says so when there are no numbers", () => {
    show({ loading: true });
    expect(section().querySelectorAll(".check-skeleton")).toHaveLength(10);
    show({ loading: false });
    expect(section().textContent).toContain("These numbers are not available for this channel yet.");
  });

  it("adds the sizes up, flags what a check can show and reclaims leftover history", () => {
    const asked: string[] = [];
    const stop = onShowCheck((id) => asked.push(id));
    const onReclaim = show({ stats });
    expect(tile("Notes")).toBe("Notes1,500 · 3.0 MB");
    expect(tile("Total size")).toBe("Total size4.0 MBNotes, attachments and other files");
    expect(tile("History")).toBe("History5.0 MB1,400 notes · 92,000 updates4 KB reclaimable Show the affected files");
    // No broken links: no flag on the Links tile.
    expect(tile("Links")).toBe("Links40");
    const flags = [...section().querySelectorAll<HTMLButtonElement>(".glance-flag button")];
    act(() => flags.forEach((f) => f.click()));
    expect(asked).toEqual(["empty-notes", "orphan-history"]);
    act(() => button("Reclaim")!.click());
    expect(onReclaim).toHaveBeenCalledTimes(1);
    stop();
  });
});
