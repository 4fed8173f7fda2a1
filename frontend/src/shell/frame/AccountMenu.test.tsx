import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { AccountMenu } from "./AccountMenu";
import { dialogSlot } from "../dialogs/dialogSlot";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";

const root = testRoot();
// The store tells the host who is signed in; a host of the test's own takes the note, so that no
// call is still failing against the network when the file's environment is torn down.
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => uninstall());
/** Draws the account menu's button over `store`; answers the button. */
function showMenu(store: ReturnType<typeof createAppStore>): HTMLElement {
  root.render(
    <StoreContext.Provider value={store}>
      <AccountMenu />
    </StoreContext.Provider>,
  );
  return document.querySelector<HTMLElement>(".profile-button")!;
}
const items = () => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];
const item = (label: string, hint?: string) =>
  items().find(
    (el) =>
      el.querySelector(".menu-label")?.textContent === label && (hint === undefined || el.textContent?.endsWith(hint)),
  )!;

describe("the account menu", () => {
  it("lists the invitations waiting with Accept and Decline, the profile in the workspace, and signs out of all after asking", async () => {
    const store = createAppStore();
    const acceptInvitation = vi.fn(async (_id: string): Promise<void> => {
      throw new Error("You are not the recipient of the invitation");
    });
    const declineInvitation = vi.fn(async (_id: string) => {});
    const signOutAll = vi.fn(async () => {});
    store.setState({
      authStatus: "signed-in",
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" } as never,
      vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } as never,
      vaults: [{ id: "v1", orgId: "o1", orgName: "Team", name: "Notes", access: "manage" }],
      organizations: [{ id: "o1", name: "Team", role: "owner" }],
      accounts: [{ key: "a" }, { key: "b" }] as never,
      userInvitations: [{ id: "i1", organizationName: "Acme", inviterName: "Bo", email: "ada@work.test" }],
      acceptInvitation,
      declineInvitation,
      signOutAll,
    });
    const button = showMenu(store);
    expect(document.getElementById(button.getAttribute("aria-describedby")!)?.textContent).toBe(
      "Your profile in Team: Ada",
    );
    act(() => button.click());
    expect(document.querySelector('[role="menu"]')?.textContent).toContain("You're invitedJoin Acme · invited by Bo");
    await act(async () => item("Accept", "Acme").click());
    expect(acceptInvitation).toHaveBeenCalledWith("i1");
    expect(currentNotices().map((n) => n.text)).toEqual([
      "This invitation was sent to ada@work.test, but you're signed in as ada@example.test. Sign out and sign in with ada@work.test, or ask your admin to invite ada@example.test instead.",
    ]);
    for (const n of currentNotices()) dismissNotice(n.id);

    act(() => button.click());
    await act(async () => item("Decline", "Acme").click());
    expect(declineInvitation).toHaveBeenCalledWith("i1");
    act(() => button.click());
    act(() => item("You in Team").click());
    expect(dialogSlot.current()).toEqual({ kind: "profile" });
    dialogSlot.close();

    act(() => button.click());
    act(() => item("Sign out of all accounts…").click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("Sign out of all accounts?");
    await act(async () =>
      [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Sign out of all")!.click(),
    );
    expect(signOutAll).toHaveBeenCalledOnce();
  });

  it("lists the accounts on this computer as radio items and switches to another switchable one", async () => {
    const store = createAppStore();
    const switchAccount = vi.fn(async (_key: string) => {});
    const setAuthPrompt = vi.fn();
    const account = (key: string, status: string) => ({ key, email: `${key}@example.test`, name: key, status });
    store.setState({
      authStatus: "offline",
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: null } as never,
      accounts: [account("ada", "signed-in"), account("bo", "unreachable"), account("cy", "expired")] as never,
      activeAccountKey: "ada",
      switchAccount,
      setAuthPrompt,
    });
    const button = showMenu(store);
    act(() => button.click());
    expect(document.querySelector('[role="menu"]')?.textContent).toContain("Accounts on this computer");
    const radios = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]')];
    expect(
      radios().map((r) => [
        r.querySelector(".menu-label")?.textContent,
        r.getAttribute("aria-checked"),
        r.querySelector(".menu-lead")?.textContent,
        r.disabled,
        r.querySelector(".menu-hint")?.textContent ?? null,
      ]),
    ).toEqual([
      ["ada@example.test", "true", "✓", false, null],
      ["bo@example.test", "false", "", false, "Offline"],
      ["cy@example.test", "false", "", true, "Signed out"],
    ]);
    expect(item("+ Sign in with another account").querySelector(".menu-hint")?.textContent).toBe("Needs a connection");

    await act(async () => radios()[2].click());
    await act(async () => radios()[0].click());
    expect(switchAccount).not.toHaveBeenCalled();
    act(() => button.click());
    await act(async () => radios()[1].click());
    expect(switchAccount).toHaveBeenCalledExactlyOnceWith("bo");
    act(() => button.click());
    act(() => item("+ Sign in with another account").click());
    expect(setAuthPrompt).toHaveBeenCalledWith("another-account");
  });

  it("shows the person's picture in the workspace in view, and the initials when it cannot be had or fails to load", async () => {
    const store = createAppStore();
    const serverImageUrl = vi.fn(async (_path: string) => "blob:face/ada");
    store.setState({
      authStatus: "signed-in",
      session: {
        user: { id: "u1", email: "ada@example.test", name: "Ada Lovelace" },
        activeOrganizationId: "o1",
      } as never,
      vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } as never,
      vaults: [{ id: "v1", orgId: "o2", orgName: "Team", name: "Notes", access: "manage" }],
      organizations: [
        { id: "o1", name: "Home", role: "owner" },
        { id: "o2", name: "Team", role: "member", profile: { image: "/api/orgs/o2/members/u1/profile/photo?v=9f" } },
      ],
      serverImageUrl,
    });
    showMenu(store);
    const face = () => document.querySelector<HTMLElement>(".profile-face")!;
    await act(async () => {});
    expect(serverImageUrl).toHaveBeenCalledExactlyOnceWith("/api/orgs/o2/members/u1/profile/photo?v=9f");
    expect(face().querySelector("img")?.getAttribute("src")).toBe("blob:face/ada");
    act(() => void face().querySelector("img")!.dispatchEvent(new Event("error")));
    expect(face().querySelector("img")).toBeNull();
    expect(face().textContent).toBe("AL");

    serverImageUrl.mockRejectedValue(new Error("HTTP 404"));
    await act(async () => store.setState({ organizations: [{ id: "o2", name: "Team", profile: { image: "77" } }] }));
    expect(serverImageUrl).toHaveBeenLastCalledWith("/api/orgs/o2/members/u1/profile/photo?v=77");
    expect(face().querySelector("img")).toBeNull();
    expect(face().textContent).toBe("AL");

    act(() => store.setState({ authStatus: "signed-out", session: null }));
    expect(face().querySelector("svg")).not.toBeNull();
    expect(face().textContent).toBe("");
  });

  it("names the workspace of the channel bound to the folder on screen, not another of the channel's name", () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/c/Notes" }));
    const store = createAppStore();
    store.setState({
      authStatus: "signed-in",
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" } as never,
      vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } as never,
      vaults: [
        { id: "v2", orgId: "o2", orgName: "Other", name: "Notes", access: "edit" },
        { id: "v1", orgId: "o1", orgName: "Team", name: "Notes", access: "manage" },
      ],
      organizations: [
        { id: "o2", name: "Other", role: "member" },
        { id: "o1", name: "Team", role: "owner" },
      ],
    });
    const button = showMenu(store);
    expect(document.getElementById(button.getAttribute("aria-describedby")!)?.textContent).toBe(
      "Your profile in Team: Ada",
    );
    act(() => button.click());
    expect(item("You in Team")).toBeDefined();
    localStorage.clear();
  });

  it("closes the channel through the store's close, which stops its sync, and shows the platform's settings keys", async () => {
    const agent = vi
      .spyOn(navigator, "userAgent", "get")
      .mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    const store = createAppStore();
    const closeLocalVault = vi.fn(async () => {});
    const setVault = vi.fn();
    store.setState({
      authStatus: "signed-in",
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" } } as never,
      vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } as never,
      closeLocalVault,
      setVault,
    });
    try {
      const button = showMenu(store);
      expect(document.querySelector<HTMLElement>(".vault-column-settings")?.title).toBe("Settings (⌘,)");
      act(() => button.click());
      expect(item("Settings", "⌘,")).toBeDefined();
      await act(async () => item("Close channel").click());
      expect(closeLocalVault).toHaveBeenCalledOnce();
      expect(setVault).not.toHaveBeenCalled();
    } finally {
      agent.mockRestore();
    }
  });
});
