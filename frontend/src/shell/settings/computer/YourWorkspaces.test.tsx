import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../../native/testing/fakeHost";
import type { Account } from "../../../server/accounts";
import { createAppStore } from "../../../store/appStore";
import { StoreContext } from "../../common/storeContext";
import { testRoot } from "../../testing/testRoot";
import type { SettingsPageContext } from "../pageContext";
import { YourWorkspaces } from "./YourWorkspaces";

const SERVER = "https://s.example";
const account = (id: string, status: string): Account =>
  ({
    serverUrl: SERVER,
    userId: id,
    email: `${id}@example.com`,
    name: id,
    key: `${SERVER}|${id}`,
    status,
    organisations: [],
  }) as unknown as Account;

const view = testRoot();
let uninstall: () => void;
beforeEach(() => {
  uninstall = new FakeHost({ notes: {}, epoch: 1 }).install();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  uninstall();
  localStorage.clear();
  vi.restoreAllMocks();
});

const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label);

/**
 * Ada on screen and Bob held here (`bobStatus`): Bob's Books has a folder here that his sync holds
 * paused, and his Roadmap is listed (last time) but not here. Switching accounts is recorded and
 * leaves Ada on screen, as when the other account cannot be put on screen.
 */
async function mount(bobStatus: string, more: Record<string, unknown> = {}) {
  const ada = account("ada", "signed-in");
  const bob = account("bob", bobStatus);
  localStorage.setItem("context.vaultFolders", JSON.stringify({ v9: "/w/Books" }));
  localStorage.setItem("context.folderAccount", JSON.stringify({ v9: "bob" }));
  localStorage.setItem(
    `context.knownSyncedVaults:${SERVER}|bob`,
    JSON.stringify([
      { id: "v9", name: "Books", orgId: "o9", orgName: "Bravo" },
      { id: "v8", name: "Roadmap", orgId: "o9", orgName: "Bravo" },
    ]),
  );
  const store = createAppStore();
  const calls: string[] = [];
  store.setState({
    accounts: [ada, bob],
    activeAccountKey: ada.key,
    authStatus: "signed-in",
    serverUrl: SERVER,
    session: { user: { id: "ada", email: ada.email, name: "Ada" }, activeOrganizationId: null },
    organizations: [],
    vaults: [],
    fleetStates: { "/w/Books": { kind: "paused" } },
    switchAccount: async (key: string, options: unknown) => void calls.push(`switch ${key} ${JSON.stringify(options)}`),
    setAuthPrompt: (prompt: string) => void calls.push(`prompt ${prompt}`),
    downloadVault: async (id: string) => void calls.push(`download ${id}`),
    ...more,
  } as never);
  const ctx = { open: () => {}, say: () => {} } as unknown as SettingsPageContext;
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <YourWorkspaces ctx={ctx} />
      </StoreContext.Provider>,
    ),
  );
  return calls;
}

const press = async (label: string) => {
  await act(async () => button(label)!.click());
  await act(async () => {});
};

describe("Your workspaces for another account held here", () => {
  it("shows its paused channel with Sign in as its email, which switches to that account", async () => {
    const calls = await mount("expired");
    const card = document.querySelector("article")!;
    expect(card.textContent).toContain("bob@example.com · 1 channel here · Paused");
    expect(card.textContent).toContain("Its account, bob@example.com, is signed out here.");
    expect(card.textContent, "a signed-out account offers nothing to download").not.toContain("Roadmap");
    await press("Sign in as bob@example.com");
    expect(calls).toEqual([`switch ${SERVER}|bob {"land":false}`]);
  });

  it("offers Open, not the Sync page of the channel on screen, for a channel in the background that needs attention", async () => {
    await mount("signed-in", {
      fleetStates: { "/w/Books": { kind: "syncing" } },
      channelReports: { "/w/Books": { channel: "synced", progress: null, tooMany: false, attention: { notes: 2 } } },
    });
    const row = document.querySelector("article li")!;
    expect(row.textContent).toContain("Needs attention");
    expect(button("Open")).toBeDefined();
    expect(button("See which files and why")).toBeUndefined();
  });

  it("downloads its channel only once that account is on screen, and says so when it could not be", async () => {
    const calls = await mount("signed-in");
    expect(document.querySelector("article")!.textContent).toContain("Roadmap");
    await press("Download");
    expect(calls).toEqual([`switch ${SERVER}|bob {"land":false}`]);
    expect(document.body.textContent).toContain(
      "bob@example.com is not signed in on this computer. Sign in with it, then download the channel.",
    );
  });
});
