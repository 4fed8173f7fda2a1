import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { TabStrip } from "./TabStrip";
import { testRoot } from "../testing/testRoot";

const root = testRoot();
beforeEach(() => localStorage.clear());

async function tabStops(openTabs: string[], open: string | null) {
  const store = createAppStore();
  store.setState({ openTabs, openNote: open === null ? null : ({ path: open } as never) });
  await act(async () =>
    root.render(
      <StoreContext.Provider value={store}>
        <TabStrip />
      </StoreContext.Provider>,
    ),
  );
  return [...document.querySelectorAll<HTMLElement>('[role="tab"]')]
    .filter((tab) => tab.tabIndex === 0)
    .map((tab) => tab.title);
}

describe("the tab strip's one tab stop", () => {
  it.each([
    ["the open note's tab", ["a.md", "b.md"], "b.md", ["b.md"]],
    ["the open note's own tab when it is not among the kept ones", ["a.md"], "c.md", ["c.md"]],
    // Tabs kept from before a channel switch, no note open: the strip is still reached by Tab.
    ["the first tab when no note is open", ["a.md", "b.md"], null, ["a.md"]],
    ["none when there are no tabs", [], null, []],
  ])("is %s", async (_, openTabs, open, stops) => {
    expect(await tabStops(openTabs, open)).toEqual(stops);
  });
});
