import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { ChannelColumn } from "./ChannelColumn";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";

const root = testRoot();
// The store tells the host who is signed in; a host of the test's own takes the note, so that no
// call is still failing against the network when the file's environment is torn down.
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => {
  uninstall();
  localStorage.clear();
});

function column() {
  const store = createAppStore();
  const removeVaultLocally = vi.fn(async () => {});
  store.setState({
    serverUrl: "https://sync.example/",
    organizations: [{ id: "o1", name: "Team", role: "owner" }],
    vaults: [
      { id: "v1", orgId: "o1", orgName: "Team", name: "Notes", access: "manage" },
      { id: "v2", orgId: "o1", orgName: "Team", name: "Plans", access: "manage", aiAllowed: false, peopleCount: 3 },
    ],
    vault: { path: "/work/Notes", name: "Notes", epoch: 1, key: "/work/Notes" } as never,
    syncStatus: "synced",
    removeVaultLocally,
  });
  root.render(
    <StoreContext.Provider value={store}>
      <ChannelColumn />
    </StoreContext.Provider>,
  );
  return { store, removeVaultLocally };
}

const key = (el: Element, init: KeyboardEventInit) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
const labels = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

describe("the channel column", () => {
  it("opens the channel menu from the keyboard and asks before removing the channel", async () => {
    const { removeVaultLocally } = column();
    const notes = document.querySelector<HTMLElement>('[data-vault-id="v1"]')!;
    act(() => notes.focus());
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe("NotesFull access");
    key(notes, { key: "F10", shiftKey: true });
    expect(labels('[role="menu"] [role="menuitem"]')).toEqual([
      "Channel settings",
      "Show the folder",
      "Remove from this computer…",
    ]);
    const remove = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].at(-1)!;
    act(() => remove.click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("Remove Notes from this computer?");
    const confirm = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Remove from this computer")!;
    await act(async () => confirm.click());
    expect(removeVaultLocally).toHaveBeenCalledWith("v1");
  });

  it("tells a channel's access, its people and AI off on its card, and hides for its workspace", () => {
    column();
    const plans = document.querySelector<HTMLElement>('[data-vault-id="v2"]')!;
    act(() => plans.focus());
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe(
      "PlansFull access3 people have access to this channelAI: off for everyone",
    );
    act(() => document.querySelector<HTMLElement>('[aria-label="Hide channels (Ctrl+Alt+V)"]')!.click());
    expect(document.getElementById("vault-column")).toBeNull();
    expect(JSON.parse(localStorage.getItem("context.vaultColumnCollapsed")!)).toEqual({
      "https://sync.example|o1": true,
    });
  });

  it("carries the workspace's tile while the rail is hidden, and the tile brings the rail back", () => {
    column();
    const tile = () => document.querySelector<HTMLElement>(".column-rail-tile");
    expect(tile()).toBeNull();
    act(() => localStorage.setItem("context.orgRailCollapsed", "1"));
    column();
    expect(tile()?.getAttribute("aria-label")).toBe("Team: show workspaces");
    expect(tile()?.textContent).toBe("TE");
    act(() => tile()!.click());
    expect(localStorage.getItem("context.orgRailCollapsed")).not.toBe("1");
    expect(tile()).toBeNull();
  });

  it("marks a channel syncing in the background with its state and words, never the one on screen", () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/work/Notes", v2: "/work/Plans" }));
    const { store } = column();
    const progress = { phase: "downloading" as const, done: 2, total: 5, failed: 0 };
    act(() =>
      store.setState({
        fleetStates: { "/work/Plans": { kind: "syncing" } },
        channelReports: {
          "/work/Plans": { channel: "connecting", progress, tooMany: false, attention: null },
          "/work/Notes": { channel: "error", progress: null, tooMany: false, attention: null },
        },
        syncStatus: "error",
        syncEnabled: true,
        authStatus: "signed-in",
      }),
    );
    const notes = document.querySelector<HTMLElement>('[data-vault-id="v1"]')!;
    const plans = document.querySelector<HTMLElement>('[data-vault-id="v2"]')!;
    expect(plans.dataset.syncState).toBe("syncing");
    expect(plans.getAttribute("aria-label")).toBe("Plans, Syncing 2/5, AI off");
    expect(plans.querySelector(".tile-sync-dot")?.className).toBe("tile-sync-dot busy");
    expect(notes.dataset.syncState).toBe("not-syncing");
    expect(notes.querySelector(".tile-sync-dot")).toBeNull();
    // Removing a channel still syncing in the background warns of what it has not sent.
    act(() => plans.focus());
    key(plans, { key: "F10", shiftKey: true });
    act(() => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].at(-1)!.click());
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain(
      "It is still syncing, so some changes may not have been sent yet.",
    );
    act(() =>
      [...document.querySelectorAll<HTMLElement>('[role="dialog"] button')]
        .find((b) => b.textContent === "Cancel")!
        .click(),
    );
    act(() =>
      store.setState({ fleetStates: { "/work/Plans": { kind: "second-folder", syncingFolder: "/old/Plans" } } }),
    );
    act(() => {
      plans.blur();
      plans.focus();
    });
    expect(document.querySelector('[role="tooltip"]')?.textContent).toContain(
      "Not synced. A second copy. This channel syncs from /old/Plans.",
    );
  });
});
