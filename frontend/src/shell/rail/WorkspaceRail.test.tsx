import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { channelHost } from "../../store/testing/testHost";
import { dialogSlot } from "../dialogs/dialogSlot";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { WorkspaceRail, workspaceMenuEntries } from "./WorkspaceRail";
import { setRailCollapsed } from "./railLayout";

const root = testRoot();
// The store tells the host who is signed in; a host of the test's own takes the note, so that no
// call is still failing against the network when the file's environment is torn down.
let uninstallHost: () => void;
beforeEach(() => (uninstallHost = channelHost().install()));
afterEach(() => uninstallHost());

function railWith(names: string[], onOpen?: (id: string) => void) {
  const store = createAppStore();
  const saveRailOrder = vi.fn(async () => {});
  store.setState({
    organizations: names.map((name, i) => ({ id: `o${i}`, name, role: "member" })),
    activeAccountKey: "k",
    saveRailOrder,
  });
  root.render(
    <StoreContext.Provider value={store}>
      <WorkspaceRail onOpen={onOpen} />
    </StoreContext.Provider>,
  );
  store.setState({ saveRailOrder }); // kept on the store for the tests that set a channel later
  return Object.assign(saveRailOrder, { store });
}

/** Gives the workspace tiles boxes 42 pixels high, 50 apart, as a laid-out page would. */
function layOut() {
  document.querySelectorAll<HTMLElement>(".rail-tile").forEach((el, i) => {
    el.getBoundingClientRect = () => ({
      top: i * 50,
      height: 42,
      bottom: i * 50 + 42,
      left: 0,
      right: 42,
      width: 42,
      x: 0,
      y: i * 50,
      toJSON() {},
    });
  });
}
const pointer = (target: EventTarget, type: string, y: number) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { clientY: y, button: 0, bubbles: true })));

const press = (el: Element, key: string, alt = false) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key, altKey: alt, bubbles: true })));

describe("the workspace rail", () => {
  it("moves the focused workspace with Alt+ArrowDown and saves the new order", () => {
    const save = railWith(["Alpha", "Beta"]);
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    act(() => alpha.focus());
    press(alpha, "ArrowDown", true);
    expect(save).toHaveBeenCalledWith([
      { orgId: "o1", accountKey: "k" },
      { orgId: "o0", accountKey: "k" },
    ]);
  });

  it("does not reorder a single workspace, and arrows rove to the Add tile", () => {
    const save = railWith(["Alpha"]);
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    act(() => alpha.focus());
    press(alpha, "ArrowDown", true);
    expect(save).not.toHaveBeenCalled();
    press(alpha, "ArrowDown");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Add a channel or a workspace");
  });

  it("reorders by dragging, and a press that moves 4 pixels is a click", async () => {
    const opened = vi.fn();
    const save = railWith(["Alpha", "Beta"], opened);
    layOut();
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    pointer(alpha, "pointerdown", 10);
    pointer(window, "pointermove", 14);
    pointer(window, "pointerup", 14);
    act(() => alpha.click());
    expect(opened).toHaveBeenCalledWith("o0");
    expect(save).not.toHaveBeenCalled();

    pointer(alpha, "pointerdown", 10);
    pointer(window, "pointermove", 80);
    expect(document.documentElement.classList.contains("tile-reordering")).toBe(true);
    expect(alpha.classList.contains("dragging")).toBe(true);
    pointer(window, "pointerup", 80);
    act(() => alpha.click());
    expect(opened).toHaveBeenCalledTimes(1);
    expect(document.documentElement.classList.contains("tile-reordering")).toBe(false);
    expect(save).toHaveBeenCalledWith([
      { orgId: "o1", accountKey: "k" },
      { orgId: "o0", accountKey: "k" },
    ]);

    // A drop whose pointerup fired no click on a tile leaves the next click its own.
    pointer(alpha, "pointerdown", 10);
    pointer(window, "pointermove", 80);
    pointer(window, "pointerup", 80);
    await act(async () => new Promise((resolve) => setTimeout(resolve)));
    act(() => alpha.click());
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it("hides itself while a channel is open, and tells its tiles' names on focus", () => {
    const { store } = railWith(["Alpha"]);
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    act(() => alpha.focus());
    expect(document.querySelector('[role="tooltip"]')?.textContent).toContain("Alpha");
    expect(alpha.getAttribute("aria-describedby")).toBe(document.querySelector('[role="tooltip"]')!.id);
    act(() => store.setState({ vault: { path: "/c", name: "C", epoch: 1, key: "/c" } as never }));
    const hide = document.querySelector<HTMLElement>('[aria-label="Hide workspaces (Ctrl+Alt+O)"]')!;
    act(() => hide.click());
    expect(document.getElementById("org-rail")).toBeNull();
    expect(localStorage.getItem("context.orgRailCollapsed")).toBe("1");
    act(() => setRailCollapsed(false));
    expect(document.getElementById("org-rail")).not.toBeNull();
  });

  it("the Add menu raises the new-channel dialog, and offers a new workspace only where the server allows it", async () => {
    const uninstall = channelHost().install();
    const { store } = railWith(["Alpha"]);
    const allowed = vi.fn(async () => true);
    act(() => store.setState({ authStatus: "signed-in", workspaceCreationAllowed: allowed }));
    const add = document.querySelector<HTMLElement>('[aria-label="Add a channel or a workspace"]')!;
    await act(async () => add.click());
    const items = () => [...document.querySelectorAll('[role="menuitem"]')].map((el) => el.textContent);
    expect(allowed).toHaveBeenCalled();
    expect(items()).toContain("Create a workspace");
    const item = (label: string) =>
      [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((el) => el.textContent === label)!;
    act(() => item("New channel…").click());
    expect(store.getState().channelCreation).toMatchObject({ folder: "", name: "" });
    await act(async () => add.click());
    act(() => item("Create a workspace").click());
    expect(dialogSlot.current()).toEqual({ kind: "create-organisation" });
    dialogSlot.close();

    allowed.mockResolvedValue(false);
    await act(async () => add.click());
    expect(items()).not.toContain("Create a workspace");
    uninstall();
  });

  it("the Add menu's join page lists waiting invitations, refuses a text that is no link and joins by link or Accept", async () => {
    const { store } = railWith(["Alpha"]);
    const openInviteLink = vi.fn(async () => {});
    const acceptInvitation = vi.fn(async (_id: string): Promise<void> => {
      throw new Error("You are not the recipient of the invitation");
    });
    act(() =>
      store.setState({
        authStatus: "signed-in",
        session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: null } as never,
        workspaceCreationAllowed: async () => false,
        userInvitations: [
          { id: "i1", organizationName: "Acme", inviterName: "Bo", email: "ada@work.test" },
          { id: "i2", organizationName: null },
        ],
        openInviteLink,
        acceptInvitation,
      }),
    );
    const add = document.querySelector<HTMLElement>('[aria-label="Add a channel or a workspace"]')!;
    const openJoin = async () => {
      await act(async () => add.click());
      const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((el) =>
        el.textContent?.startsWith("Join with an invitation"),
      )!;
      expect(item.textContent).toBe("Join with an invitation2 waiting");
      act(() => item.click());
      return document.querySelector<HTMLElement>('[role="dialog"][aria-label="Join with an invitation"]')!;
    };
    let page = await openJoin();
    expect([...page.querySelectorAll(".join-invitation")].map((el) => el.textContent)).toEqual([
      "Join AcmeWorkspace · invited by BoAccept",
      "Join a workspaceWorkspaceAccept",
    ]);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Accept: Join Acme");

    // A text that is no invitation link: the sentence, and the page stays; arrows stay in the field.
    const field = page.querySelector<HTMLInputElement>("input")!;
    expect(field.placeholder).toBe("https://…/invite/…");
    expect(page.querySelector("label")?.textContent).toBe("Or paste the link you were sent");
    const type = (text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    act(() => field.focus());
    type("hello");
    press(field, "ArrowUp");
    expect(document.activeElement).toBe(field);
    press(field, "Enter");
    expect(page.querySelector('[role="alert"]')?.textContent).toBe(
      "That is not an invitation link. Paste the whole link you were sent.",
    );
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(openInviteLink).not.toHaveBeenCalled();
    expect(page.isConnected).toBe(true);

    // A refused Accept says why on the page.
    await act(async () => page.querySelector<HTMLElement>(".join-accept")!.click());
    expect(acceptInvitation).toHaveBeenCalledWith("i1");
    expect(page.querySelector('[role="alert"]')?.textContent).toBe(
      "This invitation was sent to ada@work.test, but you're signed in as ada@example.test. Sign out and sign in with ada@work.test, or ask your admin to invite ada@example.test instead.",
    );

    // A link joins with Enter, and the page closes.
    type("  https://sync.example/invite/inv_123  ");
    await act(async () => press(field, "Enter"));
    expect(openInviteLink).toHaveBeenCalledWith("https://sync.example/invite/inv_123");
    expect(page.isConnected).toBe(false);

    // Accept joins, and the page closes.
    acceptInvitation.mockResolvedValue(undefined);
    page = await openJoin();
    await act(async () => page.querySelectorAll<HTMLElement>(".join-accept")[1].click());
    expect(acceptInvitation).toHaveBeenLastCalledWith("i2");
    expect(page.isConnected).toBe(false);
  });

  it.each([
    ["owner", ["You in Lab", "Workspace settings", "Invite people", "Admin for Lab", "Leave Lab…"]],
    ["member", ["You in Lab", "About this workspace", "Leave Lab…"]],
    ["guest", ["You in Lab", "Leave Lab…"]],
  ])("gives a %s the workspace menu's items", (role, labels) => {
    const run = { profile() {}, settings() {}, openUrl: vi.fn(), leave() {} };
    const entries = workspaceMenuEntries({ id: "w 1", name: "Lab", role }, "https://sync.example/", run);
    expect(entries.filter((e) => e.kind !== "separator").map((e) => e.label)).toEqual(labels);
    entries.find((e) => e.label === "Invite people")?.run?.();
    if (role === "owner") expect(run.openUrl).toHaveBeenCalledWith("https://sync.example/admin/w%201/invite");
  });

  it("tells, while offline, whether a workspace opens from this computer", () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/c/Notes" }));
    const { store } = railWith(["Team", "Club"]);
    act(() =>
      store.setState({
        authStatus: "offline",
        vaults: [
          { id: "v1", orgId: "o0", orgName: "Team", name: "Notes", access: "manage" },
          { id: "v3", orgId: "o1", orgName: "Club", name: "Chess", access: "edit" },
        ],
      }),
    );
    const tipOf = (tile: HTMLElement) => {
      act(() => tile.focus());
      return document.querySelector('[role="tooltip"]')?.textContent ?? "";
    };
    const [team, club] = [...document.querySelectorAll<HTMLElement>(".rail-tile:not(.foot-tile)")];
    expect(tipOf(team)).toContain("Opens from this computer");
    expect(tipOf(club)).toContain("Not on this computer yet");
    act(() => store.setState({ authStatus: "signed-in" }));
    expect(tipOf(team)).not.toContain("Opens from this computer");
    localStorage.clear();
  });

  it("marks a workspace not in view with the worst sync state of its background channels", () => {
    localStorage.setItem(
      "context.vaultFolders",
      JSON.stringify({ v1: "/c/Notes", v2: "/c/Plans", v3: "/c/Chess", v4: "/c/Games" }),
    );
    const { store } = railWith(["Team", "Club"]);
    act(() =>
      store.setState({
        authStatus: "signed-in",
        vault: { path: "/c/Notes", name: "Notes", epoch: 1, key: "/c/Notes" } as never,
        vaults: [
          { id: "v1", orgId: "o0", orgName: "Team", name: "Notes", access: "manage" },
          { id: "v2", orgId: "o0", orgName: "Team", name: "Plans", access: "manage" },
          { id: "v3", orgId: "o1", orgName: "Club", name: "Chess", access: "edit" },
          { id: "v4", orgId: "o1", orgName: "Club", name: "Games", access: "edit" },
        ],
        fleetStates: {
          "/c/Plans": { kind: "starting" },
          "/c/Chess": { kind: "starting" },
          "/c/Games": { kind: "paused" },
        },
      }),
    );
    const [team, club] = [...document.querySelectorAll<HTMLElement>(".rail-tile:not(.foot-tile)")];
    expect(team.getAttribute("aria-label")).toBe("Team");
    expect(team.querySelector(".tile-sync-dot")).toBeNull();
    expect(club.getAttribute("aria-label")).toBe("Club, Games: Paused");
    expect(club.querySelector(".tile-sync-dot")?.className).toBe("tile-sync-dot problem");
    act(() => club.focus());
    expect(document.querySelector('[role="tooltip"]')?.textContent).toContain("Games: Paused");
    act(() => store.setState({ fleetStates: {} }));
    expect(club.getAttribute("aria-label")).toBe("Club");
    localStorage.clear();
  });
});
