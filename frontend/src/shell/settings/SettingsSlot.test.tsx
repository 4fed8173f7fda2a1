import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { dialogSlot } from "../dialogs/dialogSlot";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { SettingsSlot } from "./SettingsSlot";

const root = testRoot();
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => {
  act(() => dialogSlot.close());
  uninstall();
});

const title = () => document.querySelector("#settings-page-title")?.textContent ?? null;
const settle = () => act(async () => new Promise((done) => setTimeout(done, 20)));
/** Waits, letting React take in what the chunks bring, until the window shows the page `want`. */
async function showing(want: string) {
  for (let i = 0; i < 250 && title() !== want; i++) await settle();
  expect(title()).toBe(want);
}

/** The settings host over a channel kept here, with a button that has focus before anything opens. */
function mounted() {
  const store = createAppStore();
  store.setState({ vault: { path: "/work/Notes", name: "Notes", epoch: 1, key: "/work/Notes" } as never });
  root.render(
    <StoreContext.Provider value={store}>
      <button type="button">Search</button>
      <SettingsSlot />
    </StoreContext.Provider>,
  );
  const opener = document.querySelector<HTMLButtonElement>("button")!;
  opener.focus();
  return { store, opener };
}

describe("the settings host", () => {
  it("opens for a slot request, moves once for each channel request, and closing clears both and gives focus back", async () => {
    const { store, opener } = mounted();
    act(() => dialogSlot.open({ kind: "app-settings" }));
    await showing("Workspaces and channels on this computer");
    act(() => store.getState().requestSettings("versioning"));
    await showing("History");
    const general = [...document.querySelectorAll<HTMLElement>("a.settings-nav-link")].find(
      (a) => a.textContent === "General",
    )!;
    act(() => general.click());
    await showing("General");
    act(() => store.setState({ syncPending: true }));
    await settle();
    expect(title(), "a request already acted on does not move the window again").toBe("General");

    const close = document.querySelector<HTMLButtonElement>(".settings-close")!;
    await act(async () => close.click());
    await settle();
    expect(document.querySelector(".settings-window")).toBeNull();
    expect(store.getState().settingsRequest).toBeNull();
    expect(dialogSlot.current()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("takes the store's channel request over a slot request that comes with it", async () => {
    const { store } = mounted();
    act(() => {
      dialogSlot.open({ kind: "app-settings" });
      store.getState().requestSettings("import-export");
    });
    await showing("Import and export");
    await settle();
  });

  it("refuses a channel tab it does not know with a warning, showing nothing and clearing the request", async () => {
    const { store } = mounted();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      act(() => store.getState().requestSettings("sync"));
      await settle();
      expect(document.querySelector(".settings-window")).toBeNull();
      expect(store.getState().settingsRequest).toBeNull();
      expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
        '[settings] refused a settings request: no page "sync" in the channel settings',
      ]);
      act(() => store.getState().requestSettings("health"));
      await showing("Sync");
    } finally {
      warn.mockRestore();
    }
  });

  it("opens without a channel, on the surface asked for", async () => {
    const { store } = mounted();
    act(() => store.setState({ vault: null }));
    act(() => dialogSlot.open({ kind: "app-settings", tab: "help" }));
    await showing("Help");
    act(() => store.getState().requestSettings("general"));
    // A channel request with no channel open lands on this computer.
    await showing("Workspaces and channels on this computer");
  });
});
