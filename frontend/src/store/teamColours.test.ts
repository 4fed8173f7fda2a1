import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { writeItemColours } from "../rules/itemColours";
import { createAppStore } from "./appStore";
import { idleScreenSync } from "./syncParts";
import { channelHost, vaultAt } from "./testing/testHost";

let uninstall: (() => void) | undefined;
beforeEach(() => localStorage.clear());
afterEach(() => {
  uninstall?.();
  for (const n of currentNotices()) dismissNotice(n.id);
});

/** A store on the channel at /one whose screen sync answers colour sends through `send`. */
function storeWithSends(send: (path: string, colour: string | null) => Promise<boolean>) {
  const host = channelHost();
  uninstall = host.install();
  const setItemColor = vi.fn(send);
  const store = createAppStore({ screenSync: { ...idleScreenSync(), setItemColor } });
  store.getState().setVault(vaultAt("/one"));
  return { store, setItemColor };
}

describe("item colours shared with the team", () => {
  it("adopts this computer's colours once, then shows the team's", async () => {
    writeItemColours("/one", { "a.md": "rose", "b.md": "green" });
    const { store, setItemColor } = storeWithSends(async () => true);
    expect(store.getState().itemColors).toEqual({ "a.md": "rose", "b.md": "green" });

    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue", "b.md": "green" });
    expect(setItemColor.mock.calls).toEqual([["b.md", "green"]]);
    expect(localStorage.getItem("context.itemColors.adopted:/one")).toBe("1");

    // Once the server took it, the team cleared b.md: after adoption that is the channel's colour.
    await new Promise((done) => setTimeout(done, 0));
    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue" });
    expect(JSON.parse(localStorage.getItem("context.itemColors:/one")!)).toEqual({ "a.md": "blue" });
    expect(setItemColor).toHaveBeenCalledOnce();
  });

  it("keeps a choice on its way over a team update, and says so once the server refuses it", async () => {
    localStorage.setItem("context.itemColors.adopted:/one", "1");
    let refuse: (error: Error) => void = () => {};
    const { store, setItemColor } = storeWithSends(() => new Promise((_, reject) => (refuse = reject)));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    store.getState().setItemColor("c.md", "teal");
    expect(setItemColor.mock.calls).toEqual([["c.md", "teal"]]);

    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue", "c.md": "teal" });
    expect(currentNotices()).toEqual([]);

    refuse(new Error("HTTP 500"));
    await vi.waitFor(() =>
      expect(currentNotices().map((n) => [n.text, n.tone])).toEqual([
        ["Couldn't save that color for the team", "error"],
      ]),
    );
    // No longer on its way, the refused choice gives way to the team's colours.
    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue" });
    warn.mockRestore();
  });

  it("keeps a colour of an item the server does not know yet and sends it again with the next team update", async () => {
    localStorage.setItem("context.itemColors.adopted:/one", "1");
    const known = [false, true];
    const { store, setItemColor } = storeWithSends(async () => known.shift() ?? true);
    const settle = () => new Promise((done) => setTimeout(done, 0));
    store.getState().setItemColor("new.md", "green");
    await settle();
    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue", "new.md": "green" });
    await settle();
    // Sent now the server knows it: the team's colours stand from here on.
    store.getState().applyVaultColors({ "a.md": "blue" });
    expect(store.getState().itemColors).toEqual({ "a.md": "blue" });
    expect(setItemColor.mock.calls).toEqual([
      ["new.md", "green"],
      ["new.md", "green"],
    ]);
    expect(currentNotices()).toEqual([]);
  });

  it("sends nothing and says nothing for a channel that does not sync", () => {
    const host = channelHost();
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.getState().setItemColor("a.md", "rose");
    expect(store.getState().itemColors).toEqual({ "a.md": "rose" });
    expect(JSON.parse(localStorage.getItem("context.itemColors:/one")!)).toEqual({ "a.md": "rose" });
    expect(currentNotices()).toEqual([]);
  });
});
