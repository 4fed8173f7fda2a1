import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { dialogSlot } from "../dialogs/dialogSlot";
import { leaveFromMenu, LeaveWorkspaceSlot, onlyOwner } from "../dialogs/LeaveWorkspaceSlot";
import { SidebarHeader } from "./SidebarHeader";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";

const root = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost({ notes: {}, epoch: 1 });
  host.answer("list_local_workspaces", () => [
    { path: "/home/kept", name: "Home things", channels: [{ name: "Recipes", path: "/home/kept/Recipes" }] },
  ]);
  uninstall = host.install();
  localStorage.clear();
});
afterEach(() => uninstall());

const SERVER = "https://sync.example.test";
const acme = { id: "o1", name: "Acme", role: "member" };

/** A store with the folder `path` on screen; `listedIn` binds it to Acme's channel Plans. */
function storeWith(path: string, options: { listedIn?: typeof acme; synced?: boolean; signedIn?: boolean } = {}) {
  const store = createAppStore();
  if (options.listedIn) localStorage.setItem("context.vaultFolders", JSON.stringify({ [`${SERVER}|v1`]: path }));
  store.setState({
    serverUrl: SERVER,
    authStatus: options.signedIn === false ? "signed-out" : "signed-in",
    session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" } as never,
    vault: { path, name: path.split("/").pop()!, epoch: 1, key: path } as never,
    vaults: options.listedIn ? [{ id: "v1", orgId: "o1", orgName: "Acme", name: "Plans", access: "edit" }] : [],
    organizations: options.listedIn ? [options.listedIn] : [],
    openFolderIsSynced: options.synced ?? options.listedIn !== undefined,
  });
  return store;
}

async function show(store: ReturnType<typeof createAppStore>) {
  await act(async () =>
    root.render(
      <StoreContext.Provider value={store}>
        <SidebarHeader />
        <LeaveWorkspaceSlot />
      </StoreContext.Provider>,
    ),
  );
  return document.querySelector<HTMLElement>(".sidebar-header")!;
}

const button = (scope: ParentNode, name: string) =>
  [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.includes(name));

describe("the sidebar header", () => {
  it.each([
    ["a member's channel", "/w/Plans", { listedIn: acme }, null],
    [
      "a guest's channel",
      "/w/Plans",
      { listedIn: { ...acme, role: "guest" } },
      "Guest: you see only what is shared with you",
    ],
    ["a channel of a workspace kept here", "/home/kept/Recipes/", {}, "Kept on this computer."],
    [
      "a folder in no workspace",
      "/loose/Notes",
      {},
      "On this computer only, not linked to a workspace. Link to a workspace",
    ],
  ])("notes where %s lives", async (_, path, options, note) => {
    const header = await show(storeWith(path, options));
    expect(header.querySelector(".sidebar-note")?.textContent ?? null).toBe(note);
  });

  it("names the local workspace of a kept channel in place of the menu button", async () => {
    const header = await show(storeWith("/home/kept/Recipes"));
    expect(header.querySelector(".sidebar-workspace")?.textContent).toBe("Home things");
    expect(header.querySelector(".workspace-menu-button")).toBeNull();
    expect(header.querySelector(".sync-chip")?.textContent).toBe("Kept on this computer");
  });

  it("links a loose folder through the channel dialog when signed in, else asks for sign-in", async () => {
    const signedIn = storeWith("/loose/Notes");
    const first = await show(signedIn);
    await act(async () => button(first, "Link to a workspace")!.click());
    expect(signedIn.getState().channelCreation).toMatchObject({
      initialOwnerId: "o1",
      folder: "/loose/Notes",
      name: "Notes",
    });

    const signedOut = storeWith("/loose/Notes", { signedIn: false });
    const header = await show(signedOut);
    await act(async () => button(header, "Link to a workspace")!.click());
    expect(signedOut.getState().channelCreation).toBeNull();
    expect(signedOut.getState().authPrompt).toBe("sign-in");
  });

  it.each([
    ["its folder is asked for", { pendingVaultFolder: { vaultName: "Research" } }, "Research"],
    [
      "its download is offered",
      { pendingChannelDownload: { targetId: "v2", channels: [{ vaultId: "v2", name: "Designs" }] } },
      "Designs",
    ],
    ["its workspace's folder is asked for", { pendingWorkspaceFolder: { orgName: "Acme" } }, "Setting up…"],
  ])("names the channel being set up while %s, with no chip", async (_, pending, name) => {
    const store = storeWith("/w/Plans", { listedIn: acme });
    store.setState(pending as never);
    const header = await show(store);
    expect(header.querySelector(".sidebar-channel-name")?.textContent).toBe(name);
    expect(header.querySelector(".sync-chip")).toBeNull();
  });

  it("names the channel switched to with a spinner while switching, and only then", async () => {
    const store = storeWith("/w/Plans", { listedIn: acme });
    const header = await show(store);
    const shown = header.querySelector(".sidebar-channel-name");
    expect(header.querySelector(".sidebar-switching")).toBeNull();
    await act(async () => store.setState({ switchingVault: { orgId: "o1", name: "Designs" } as never }));
    expect(header.className).toContain("is-switching");
    expect(header.querySelector(".sidebar-channel-name")?.textContent).toBe("Designs");
    // A new name is a new element, so its slide-in runs again.
    expect(header.querySelector(".sidebar-channel-name")).not.toBe(shown);
    expect(header.querySelector(".sidebar-switching")).not.toBeNull();
    await act(async () => store.setState({ switchingVault: null }));
    expect(header.querySelector(".sidebar-channel-name")?.textContent).toBe("Plans");
    expect(header.querySelector(".sidebar-switching")).toBeNull();
  });

  it("shows the display state's label on the chip, with its detail in the title", async () => {
    const store = storeWith("/w/Plans", { listedIn: acme });
    store.setState({ syncEnabled: true, syncStatus: "synced" });
    const header = await show(store);
    expect(header.querySelector(".sync-chip")?.textContent).toBe("In sync");
    await act(async () => store.setState({ syncProgress: { phase: "uploading", done: 2, total: 5 } as never }));
    const chip = header.querySelector<HTMLElement>(".sync-chip")!;
    expect(chip.textContent).toBe("Syncing 2/5");
    expect(chip.className).toContain("tone-busy");
    expect(chip.textContent).not.toMatch(/connecting|uploading/);
  });

  it("gives the shortcut of the platform in the titles of the show buttons", async () => {
    localStorage.setItem("context.orgRailCollapsed", "1");
    const agent = vi
      .spyOn(navigator, "userAgent", "get")
      .mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    try {
      const header = await show(storeWith("/w/Plans", { listedIn: acme }));
      expect(button(header, "Show workspaces")?.title).toBe("Show workspaces (⌘⌥O)");
    } finally {
      agent.mockRestore();
    }
  });

  it("opens the workspace menu from its button and closes it on a second press; a member leaves through the settings", async () => {
    const store = storeWith("/w/Plans", { listedIn: acme });
    const header = await show(store);
    const opener = header.querySelector<HTMLButtonElement>(".workspace-menu-button")!;
    expect(opener.title).toBe("Acme: you in it, and its settings");
    act(() => opener.click());
    const menu = document.querySelector<HTMLElement>('[role="menu"]')!;
    expect(menu.getAttribute("aria-label")).toBe("Acme workspace menu");
    expect(menu.textContent).toContain("ada@example.test · Member");
    act(() => opener.click());
    expect(document.querySelector('[role="menu"]')).toBeNull();

    act(() => opener.click());
    act(() => button(document.querySelector('[role="menu"]')!, "Leave Acme…")!.click());
    expect(dialogSlot.current()).toEqual({ kind: "workspace-settings", tab: "leave" });
    dialogSlot.close();
  });

  it("a guest is asked at once, with the lines of leaving, and leaves on the server", async () => {
    const store = storeWith("/w/Plans", { listedIn: { ...acme, role: "guest" } });
    const leaveVault = vi.fn(async (_orgId: string) => {});
    store.setState({ leaveVault });
    const header = await show(store);
    act(() => header.querySelector<HTMLButtonElement>(".workspace-menu-button")!.click());
    act(() => button(document.querySelector('[role="menu"]')!, "Leave Acme…")!.click());
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect([...dialog.querySelectorAll("dd")].map((d) => d.textContent)).toEqual([
      "Its folder stays here and stops syncing.",
      "They carry on.",
      "You stop being a guest. Nothing is deleted. An owner can invite you back.",
    ]);
    await act(async () => button(dialog, "Leave Acme")!.click());
    expect(leaveVault).toHaveBeenCalledWith("o1");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("asks at once about a workspace other than the active one, never about the active one", async () => {
    const store = storeWith("/w/Plans", { listedIn: acme });
    store.setState({ organizations: [acme, { id: "o2", name: "Other", role: "owner" }] });
    await show(store);
    await act(async () => leaveFromMenu(store.getState(), "o2"));
    expect(dialogSlot.current()).toBeNull();
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("You can't leave Other yet");
    act(() => [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Close")!.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe("the only owner", () => {
  const owner = (userId: string, organizationId = "o1") => ({ userId, organizationId, role: "owner" });
  it.each([
    ["a member", "member", [], false],
    ["an owner with no roster loaded", "owner", [], true],
    ["an owner listed alone", "owner", [owner("u1")], true],
    ["an owner beside another owner", "owner", [owner("u1"), owner("u2")], false],
    ["an owner whose co-owner owns another workspace", "owner", [owner("u1"), owner("u2", "o2")], true],
  ])("%s", (_, role, members, expected) => {
    expect(onlyOwner(role, "o1", "u1", members)).toBe(expected);
  });
});
