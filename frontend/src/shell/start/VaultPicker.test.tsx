import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { VaultPicker } from "./VaultPicker";

let uninstall: () => void;
let host: FakeHost;
beforeEach(() => {
  host = new FakeHost({ notes: {}, epoch: 1 });
  host.answer("get_recent_vaults", () => []);
  host.answer("list_local_workspaces", () => []);
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  localStorage.removeItem("context.vaultFolders");
});
// After the host's hooks, so that the root is made after the host is installed and unmounted before it goes.
const view = testRoot();

const session = { user: { id: "u1", email: "ada@example.com", name: "Ada" }, activeOrganizationId: null };
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label);

/** The picker over a store in `state`, its actions recorded in `calls`. */
async function mount(state: Record<string, unknown>) {
  const store = createAppStore();
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    async (...args: unknown[]) =>
      void calls.push([name, ...args]);
  store.setState({
    authStatus: "signed-in",
    session,
    refreshVault: async () => {},
    acceptInvitation: record("acceptInvitation"),
    leaveOfflineNotHere: record("leaveOfflineNotHere"),
    setActiveOrganization: record("setActiveOrganization"),
    toggleChannel: record("toggleChannel"),
    ...state,
  } as never);
  await view.settle(
    <StoreContext.Provider value={store}>
      <VaultPicker onAppSettings={() => {}} />
    </StoreContext.Provider>,
  );
  return { store, calls };
}

describe("the start screen while signed in", () => {
  it("lists invitations and accepts one", async () => {
    const { calls } = await mount({
      userInvitations: [
        { id: "i1", organizationName: "Acme", inviterName: "Bo" },
        { id: "i2", organizationName: null, inviterName: null },
      ],
    });
    const text = document.body.textContent!;
    expect(text).toContain("You’re invited");
    expect(text).toContain("Acme Workspace · invited by Bo");
    expect(text).toContain("A workspace Workspace");
    await act(async () => button("Accept")!.click());
    expect(calls).toEqual([["acceptInvitation", "i1"]]);
  });

  it("shows the workspace's start page in place of the card while a join-or-create step runs", async () => {
    const { calls } = await mount({
      pendingChannelDownload: {
        orgId: "o1",
        orgName: "Acme",
        folder: "/home/ada/Acme",
        guest: false,
        canCreate: true,
        channels: [
          {
            vaultId: "v1",
            name: "Plans",
            path: "",
            ticked: true,
            link: false,
            outside: false,
            access: "edit",
            refused: null,
          },
          {
            vaultId: "v2",
            name: "Old",
            path: "/x/Old",
            ticked: false,
            link: true,
            outside: true,
            access: "",
            refused: null,
          },
        ],
        targetId: null,
        previousOrgId: null,
        previousVaultId: null,
      },
    });
    const text = document.body.textContent!;
    expect(text).toContain("Welcome to Acme");
    expect(text).toContain("Goes into /home/ada/Acme, the workspace's folder.");
    expect(button("Download 1 channel")).toBeDefined();
    expect(button("Create a new channel")).toBeDefined();
    expect(button("Not now")).toBeUndefined();
    await act(async () => (document.querySelectorAll('input[type="checkbox"]')[1] as HTMLInputElement).click());
    expect(calls).toEqual([["toggleChannel", "v2"]]);
  });

  it("on an empty workspace's start page, the channels of the account's other workspaces stay one press away", async () => {
    const { calls } = await mount({
      downloadVault: async (id: string) => void calls.push(["downloadVault", id]),
      joinOrCreate: { orgId: "o2", orgName: "Acme", shared: [], canCreate: true },
      organizations: [
        { id: "o1", name: "Acme", role: "owner" },
        { id: "o2", name: "Acme", role: "owner" },
      ],
      vaults: [
        { id: "v1", name: "Notes", orgId: "o1", orgName: "Acme", access: "manage" },
        { id: "v2", name: "Here", orgId: "o2", orgName: "Acme", access: "manage" },
      ],
    });
    const other = document.querySelector('[aria-labelledby="other-channels-title"]')!;
    expect(other.textContent).toContain("Your channels in other workspaces");
    expect(other.textContent).toContain("Notes · Acme");
    expect(other.textContent).not.toContain("Here");
    await act(async () => (other.querySelector(".picker-row-open") as HTMLButtonElement).click());
    expect(calls).toEqual([["downloadVault", "v1"]]);
  });

  it("offline in a workspace whose channels are not here, offers the way back", async () => {
    const { calls } = await mount({
      authStatus: "offline",
      offlineNotHere: { orgId: "o2", orgName: "Birch", backTo: { orgId: "o1", orgName: "Acme" } },
    });
    expect(document.activeElement?.textContent).toBe("Birch");
    expect(document.body.textContent).toContain(
      "Offline. Birch’s channels aren’t on this computer yet. You can download them when you’re back online.",
    );
    await act(async () => button("Back to Acme")!.click());
    expect(calls).toEqual([["leaveOfflineNotHere", "o1"]]);
  });

  it("offline, names the server that does not answer and tries again at once", async () => {
    let answer: (s: string) => void = () => {};
    await mount({
      authStatus: "offline",
      serverUrl: "https://sync.example/team/",
      checkConnection: () => new Promise((resolve) => (answer = resolve)),
    });
    const banner = document.querySelector(".picker-offline")!;
    expect(banner.textContent).toContain("sync.example/team isn’t answering.");
    expect(document.body.textContent).toContain("Signed in as ada@example.com · Offline");
    await act(async () => button("Try to sync now")!.click());
    // A second press while it checks is ignored.
    await act(async () => button("Checking…")!.click());
    await act(async () => answer("offline"));
    expect(banner.textContent).toContain("Still offline. Tavlen keeps trying by itself.");
    await act(async () => button("Try to sync now")!.click());
    await act(async () => answer("signed-in"));
    expect(banner.textContent).not.toContain("Still offline");
  });
});

describe("the start screen's look at the channels' folders", () => {
  it("draws the latest look when an older one answers after it", async () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/home/ada/Acme/Notes" }));
    // The first look answers "present" only when told; the look after the folder went answers "missing".
    let answerFirst = () => {};
    let looks = 0;
    host.answer("folder_presence", () =>
      looks++ === 0 ? new Promise((done) => (answerFirst = () => done("present"))) : "missing",
    );
    await mount({ vaults: [{ id: "v1", name: "Notes", orgId: "o1", orgName: "Acme", access: "manage" }] });
    await act(async () => host.emit("vault-folder-gone", { path: "/home/ada/Acme/Notes" }));
    expect(document.body.textContent).toContain("Not on this computer");
    await act(async () => answerFirst());
    expect(document.body.textContent).toContain("Not on this computer");
  });
});
