import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { testRoot } from "../testing/testRoot";
import { StoreContext } from "../common/storeContext";
import { FOLDERS_NOTICE_SEEN, FoldersNotice } from "./FoldersNotice";

const view = testRoot();
const SERVER = "https://sync.example";
let uninstall: () => void;
let host: FakeHost;

const recent = [
  { path: "/home/ada/Old notes", name: "Old notes" },
  { path: "/home/ada/Gone", name: "Gone" },
  { path: "/home/ada/Bound", name: "Bound" },
  { path: "/home/ada/Local/Plans", name: "Plans" },
  { path: "/Users/ada/Letters", name: "Letters" },
];
const everyPresent = ["/home/ada/Old notes", "/home/ada/Bound", "/home/ada/Local/Plans", "/Users/ada/Letters"];
let present: Set<string>;

beforeEach(() => {
  present = new Set(everyPresent);
  localStorage.clear();
  localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/home/ada/Bound" }));
  host = new FakeHost({ notes: {}, epoch: 1 });
  host.answer("get_recent_vaults", () => recent);
  host.answer("list_local_workspaces", () => [{ name: "Local", path: "/home/ada/Local", channels: [] }]);
  host.answer("folder_exists", (a) => present.has(String(a.path)));
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
});

const button = (label: string) => [...document.querySelectorAll("button")].filter((b) => b.textContent === label);
const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

async function mount(state: Record<string, unknown> = {}) {
  const store = createAppStore();
  store.setState({
    authStatus: "signed-in",
    serverUrl: SERVER,
    session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" },
    organizations: [{ id: "o1", name: "Team", role: "owner" }],
    landingVault: false,
    ...state,
  } as never);
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <FoldersNotice />
      </StoreContext.Provider>,
    ),
  );
  await settle();
  await settle();
  return store;
}

describe("the notice of folders no longer listed", () => {
  it("lists only present folders outside any workspace, home shown as ~, and brings one into a channel", async () => {
    const store = await mount();
    const dialog = document.querySelector(".vault-folder-prompt")!;
    expect(dialog.textContent).toContain("These folders are no longer in your list");
    expect(dialog.textContent).toContain(
      "Folders open only as channels in a workspace now. These ones were not part of any channel. Nothing in them has changed.",
    );
    const rows = [...dialog.querySelectorAll("li")].map((li) => li.textContent);
    expect(rows).toEqual([
      "Old notes~/Old notesBring into a channelLeave on this computer",
      "Letters~/LettersBring into a channelLeave on this computer",
    ]);
    expect(document.activeElement?.textContent).toBe("Bring into a channel");

    await act(async () => button("Bring into a channel")[0].click());
    expect(store.getState().channelCreation).toMatchObject({
      initialOwnerId: "o1",
      folder: "/home/ada/Old notes",
      name: "Old notes",
    });
    expect(localStorage.getItem(FOLDERS_NOTICE_SEEN)).toBeNull();
    // The creation dialog is in front; the notice comes back with the row left when it closes.
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
    await act(async () => store.getState().clearChannelCreation());
    expect(document.querySelectorAll(".vault-folder-prompt li")).toHaveLength(1);

    await act(async () => button("Leave on this computer")[0].click());
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
    expect(localStorage.getItem(FOLDERS_NOTICE_SEEN)).toBe("1");
  });

  it.each([
    [
      "Escape",
      () => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ],
    ["the close button", () => document.querySelector<HTMLButtonElement>(".dialog-close")!.click()],
    [
      "the backdrop",
      () =>
        document.querySelector(".vault-folder-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
    ],
  ])("closing by %s marks it dealt with", async (_how, close) => {
    await mount();
    expect(document.querySelector(".vault-folder-prompt")).not.toBeNull();
    await act(async () => close());
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
    expect(localStorage.getItem(FOLDERS_NOTICE_SEEN)).toBe("1");
  });

  it("never shows with no qualifying folders, and marks itself dealt with", async () => {
    present.clear();
    await mount();
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
    expect(localStorage.getItem(FOLDERS_NOTICE_SEEN)).toBe("1");
  });

  it.each([
    ["seen before", {}, true],
    ["signed out", { authStatus: "signed-out" }, false],
    ["no workspace", { organizations: [] }, false],
    ["a channel landing", { landingVault: true }, false],
  ])("stays away when %s", async (_case, state, seen) => {
    if (seen) localStorage.setItem(FOLDERS_NOTICE_SEEN, "1");
    await mount(state);
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
    expect(localStorage.getItem(FOLDERS_NOTICE_SEEN)).toBe(seen ? "1" : null);
  });
});
