import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import ChannelSyncPage from "./ChannelSyncPage";
import type { SettingsPageContext } from "./pageContext";

const view = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost({ notes: {}, epoch: 3 });
  host.answer("vault_stats", () => ({ notes: { count: 0, bytes: 0, empty: 0 }, activity: { days: [] } }));
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const ctx: SettingsPageContext = {
  page: "health",
  setPage: () => {},
  open: () => {},
  crumb: "",
  say: () => {},
  takeHeadingFocus: () => false,
};

const button = (name: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith(name)) as HTMLButtonElement;

async function show(state: object) {
  const store = createAppStore();
  store.setState({
    vault: { path: "/c/Plans", name: "Plans", epoch: 3, key: "/c/Plans" },
    syncEnabled: true,
    openFolderIsSynced: true,
    authStatus: "signed-in",
    session: { user: { id: "u-me", email: "me@x" }, activeOrganizationId: "o-1" },
    organizations: [{ id: "o-1", name: "Acme" }],
    syncStatus: "synced",
    ...state,
  } as never);
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <ChannelSyncPage ctx={ctx} onSignIn={() => {}} onClose={() => {}} />
      </StoreContext.Provider>,
    ),
  );
  return store;
}

describe("the Sync page", () => {
  it("names the channel's owner on a refused channel", async () => {
    await show({
      syncStatus: "no-access",
      members: [
        { userId: "u-me", role: "member", user: { name: "Me", email: "me@x" } },
        { userId: "u-olga", role: "owner", user: { name: "Olga", email: "olga@x" } },
      ],
    });
    act(() => button("Error No access to this channel").click());
    const facts = [...document.querySelectorAll("dl div")].map((d) => d.textContent);
    expect(facts).toContain("OwnerOlga (olga@x) Copy Owner");
  });

  it("offers Sync now only while nothing runs, and shows why it fails", async () => {
    const store = await show({ syncProgress: { phase: "uploading", done: 1, total: 4 } });
    expect(button("Sync now").disabled).toBe(true);
    expect(button("Sync now").title).toBe("Already syncing");
    const syncNow = vi.fn().mockRejectedValue(new Error("sync is not enabled for this channel"));
    act(() => store.setState({ syncProgress: null, syncNow } as never));
    expect(button("Sync now").disabled).toBe(false);
    await act(async () => button("Sync now").click());
    expect(syncNow).toHaveBeenCalledTimes(1);
    expect(currentNotices().map((n) => [n.text, n.tone])).toEqual([["sync is not enabled for this channel", "error"]]);
  });

  const synced = { channel: "synced", progress: null, tooMany: false, attention: null };
  it("lists the other channels on this computer, and says only this one is synced while one needs attention", async () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/c/Plans", v2: "/c/Chess", v3: "/c/Games" }));
    const store = await show({
      vaults: [
        { id: "v1", orgId: "o-1", orgName: "Acme", name: "Plans", access: "manage" },
        { id: "v2", orgId: "o-2", orgName: "Club", name: "Chess", access: "edit" },
        { id: "v3", orgId: "o-2", orgName: "Club", name: "Games", access: "edit" },
      ],
      channelReports: { "/c/Chess": synced, "/c/Games": synced },
      fleetStates: { "/c/Chess": { kind: "syncing" }, "/c/Games": { kind: "paused" } },
    });
    const section = () => document.querySelector('[aria-labelledby="other-channels-heading"]');
    const rows = () => [...(section()?.querySelectorAll("li") ?? [])].map((li) => li.textContent);
    expect(section()?.querySelector("p")?.textContent).toBe("1 other channel needs attention");
    expect(rows()).toHaveLength(2);
    expect(rows()[0]).toMatch(/^Chess · Club Synced$/);
    expect(rows()[1]).toMatch(/^Games · Club Paused/);
    expect(document.body.textContent).toContain("This channel is synced");

    act(() => store.setState({ fleetStates: { "/c/Chess": { kind: "syncing" }, "/c/Games": { kind: "syncing" } } }));
    expect(section()?.querySelector("p")?.textContent).toBe(
      "Each syncs in the background, as the account its folder belongs to. All are synced.",
    );
    expect(document.body.textContent).not.toContain("This channel is synced");
    localStorage.clear();
  });

  it("checks one note: an issue's verdict leads to its entry, which opens", async () => {
    host = new FakeHost({ notes: { "Plan.md": "# Plan" }, epoch: 3 });
    host.answer("vault_stats", () => ({ notes: { count: 1, bytes: 6, empty: 0 }, activity: { days: [] } }));
    host.answer("get_note_meta", () => null);
    uninstall();
    uninstall = host.install();
    await show({ titles: [{ path: "Plan.md", title: "Plan" }], docIdByPath: new Map() });
    const field = document.querySelector<HTMLInputElement>('[aria-label="Check one note"]')!;
    const entry = () => document.querySelector('[data-issue-key="unregistered:Plan.md"] .sync-issue-row');
    expect(entry()?.getAttribute("aria-expanded")).toBe("false");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "Plan.md");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    const result = document.querySelector(".check-note-result")!;
    expect(result.querySelector("p")?.textContent).toMatch(
      /\. See Needs attention above for what to do\. See its entry above$/,
    );
    const facts = [...result.querySelectorAll("dl div")].map((d) => d.textContent);
    expect(facts).toEqual(expect.arrayContaining(["StateNothing reported yet", "On serverNo", "Doc idNot registered"]));
    act(() => button("See its entry above").click());
    expect(entry()?.getAttribute("aria-expanded")).toBe("true");
  });
});
