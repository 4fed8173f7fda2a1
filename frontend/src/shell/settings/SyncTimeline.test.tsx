import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { idleScreenSync } from "../../store/syncParts";
import { createAppStore } from "../../store/appStore";
import { SyncLog } from "../../sync/syncLog";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { SyncTimeline } from "./SyncTimeline";

const view = testRoot();
const buttons = () => [...document.querySelectorAll("button")].map((b) => b.textContent);

describe("the timeline section", () => {
  it("follows the session's log and opens a line's path", () => {
    const log = new SyncLog();
    const store = createAppStore({
      screenSync: { ...idleScreenSync(), syncLog: () => log, onSyncLog: (l) => log.subscribe(l) },
    });
    const onPath = vi.fn();
    view.render(
      <StoreContext.Provider value={store}>
        <SyncTimeline now={Date.now()} onPath={onPath} />
      </StoreContext.Provider>,
    );
    expect(document.body.textContent).toContain("Nothing yet this session.");

    act(() => {
      for (let i = 0; i < 7; i += 1) log.push({ level: "info", event: `e${i}`, message: `pulled ${i}` });
      log.push({ level: "warn", event: "w", message: "slow", path: "Plan.md" });
      log.push({ level: "warn", event: "w", message: "slow", path: "Plan.md" });
    });
    const text = document.body.textContent ?? "";
    expect(text).toContain("Today");
    expect(text).toContain("×2");
    expect(text).not.toContain("pulled 0");
    expect(buttons()).toContain("Show all 8");

    const errors = [...document.querySelectorAll("button")].find((b) => b.textContent === "Errors")!;
    act(() => errors.click());
    expect(document.body.textContent).toContain("Nothing at this level.");

    const all = [...document.querySelectorAll("button")].find((b) => b.textContent === "All")!;
    act(() => all.click());
    const path = [...document.querySelectorAll("button")].find((b) => b.textContent === "Plan.md")!;
    act(() => path.click());
    expect(onPath).toHaveBeenCalledWith("Plan.md");
  });
});
