import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { FolderOwnerDialog } from "./FolderOwnerDialog";
import { HeldFolderDialog } from "./HeldFolderDialog";
import { NoteLinkAskDialog } from "./NoteLinkAskDialog";

const view = testRoot();
let uninstall: () => void;
beforeEach(() => {
  const host = new FakeHost({ notes: {}, epoch: 1 });
  uninstall = host.install();
});
afterEach(() => uninstall());
const ADA = { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" };

const dialog = () => document.querySelector<HTMLElement>('.vault-folder-prompt[role="dialog"]');
const labels = () => [...dialog()!.querySelectorAll("button")].map((b) => b.textContent);
const press = (label: string) =>
  act(async () => [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === label)!.click());
const escape = () =>
  act(async () => {
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  });

function mount(node: React.ReactNode, state: Record<string, unknown>) {
  const store = createAppStore();
  store.setState({ authStatus: "signed-in", session: ADA, ...state } as never);
  view.render(<StoreContext.Provider value={store}>{node}</StoreContext.Provider>);
  return store;
}

const held = (owner: Partial<{ ownerKey: string; ownerEmail: string; ownerStatus: string }>) => ({
  vaultId: "v1",
  vaultName: "Notes",
  orgId: "o1",
  ownerKey: null,
  ownerEmail: null,
  ownerStatus: null,
  ...owner,
});

describe("the dialog of a folder held by another account", () => {
  it("switches to the owning account of this computer, keeping the workspace, and OK only closes it", async () => {
    const switchAccount = vi.fn(async () => {});
    const folderHeldBy = held({ ownerKey: "bo", ownerEmail: "bo@example.test", ownerStatus: "signed-in" });
    const store = mount(<HeldFolderDialog />, { folderHeldBy, switchAccount });
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Notes is on this computer as bo@example.test");
    expect(dialog()!.textContent).toContain(
      "A channel's folder on this computer belongs to one account, because two accounts can see different parts of it. So it is not synced as ada@example.test here.",
    );
    expect(dialog()!.textContent).toContain("Switch to bo@example.test to work in it. Nothing in the folder changes.");
    expect(labels()).toEqual(["✕", "Switch to bo@example.test", "OK"]);
    expect(document.activeElement?.textContent).toBe("Switch to bo@example.test");

    await press("Switch to bo@example.test");
    expect(switchAccount).toHaveBeenCalledExactlyOnceWith("bo", { orgId: "o1" });
    await press("OK");
    expect(dialog()).toBeNull();
    expect(store.getState().folderHeldBy).toBe(folderHeldBy);
    // The store raising it again shows it again.
    act(() => store.setState({ folderHeldBy: { ...folderHeldBy } }));
    expect(dialog()).not.toBeNull();
    await escape();
    expect(dialog()).toBeNull();
  });

  it("offers an unknown owner's folder to the signed-in user, asking again, and shows a refusal", async () => {
    const useHeldFolderAsMe = vi.fn(async () => {
      throw new Error("Couldn't release the folder of Notes. Nothing has changed.");
    });
    mount(<HeldFolderDialog />, { folderHeldBy: held({}), useHeldFolderAsMe });
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Notes is on this computer as another account");
    expect(dialog()!.textContent).toContain("Sign in with that account to work in it. Nothing in the folder changes.");
    expect(labels()).toEqual(["✕", "Use this folder as ada@example.test", "OK"]);

    await press("Use this folder as ada@example.test");
    expect(dialog()!.textContent).toContain(
      "The folder stops belonging to another account on this computer and is opened as ada@example.test. ada@example.test may see less of Notes than another account did, so nothing is sent yet: you will see what rejoining would add, change and delete, and choose.",
    );
    expect(labels()).toEqual(["✕", "Use it as ada@example.test", "Cancel"]);
    expect(document.activeElement?.textContent).toBe("Use it as ada@example.test");
    await escape();
    expect(labels()).toContain("Use this folder as ada@example.test");
    expect(useHeldFolderAsMe).not.toHaveBeenCalled();

    await press("Use this folder as ada@example.test");
    await press("Use it as ada@example.test");
    expect(useHeldFolderAsMe).toHaveBeenCalledOnce();
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe(
      "Couldn't release the folder of Notes. Nothing has changed.",
    );
    expect(dialog()!.querySelectorAll("button:disabled")).toHaveLength(0);
    await press("Cancel");
    expect(dialog()!.querySelector('[role="alert"]')).toBeNull();
  });

  it.each([
    ["an expired owner", { ownerKey: "bo", ownerEmail: "bo@example.test", ownerStatus: "expired" }, "signed-in", true],
    [
      "a signed-in owner",
      { ownerKey: "bo", ownerEmail: "bo@example.test", ownerStatus: "signed-in" },
      "signed-in",
      false,
    ],
    ["nobody signed in", {}, "signed-out", false],
  ])("offers the folder to the user for %s", (_case, owner, authStatus, offered) => {
    mount(<HeldFolderDialog />, { folderHeldBy: held(owner), authStatus });
    expect(labels().some((l) => l?.startsWith("Use this folder as"))).toBe(offered);
  });
});

describe("the dialog asking which account a folder belongs to", () => {
  it("words each account, answers with the chosen one, and Escape dismisses it", async () => {
    const answerFolderOwner = vi.fn(async () => {
      throw new Error("That account is gone.");
    });
    const dismissFolderOwnerAsk = vi.fn();
    mount(<FolderOwnerDialog />, {
      answerFolderOwner,
      dismissFolderOwnerAsk,
      folderOwnerAsk: {
        vaultId: "v1",
        vaultName: "Notes",
        orgId: "o1",
        choices: [
          { key: "ada", email: "ada@example.test", onScreen: true, signedIn: true },
          { key: "bo", email: "bo@example.test", onScreen: false, signedIn: true },
          { key: "cy", email: "cy@example.test", onScreen: false, signedIn: false },
        ],
      },
    });
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Which account is Notes yours as?");
    expect(dialog()!.textContent).toContain(
      "This computer has Notes's folder, but not which of your accounts it belongs to. Two accounts can see different parts of a channel, so it is not synced until you choose.Choose the account you use this channel with. Nothing in the folder changes.",
    );
    expect(labels()).toEqual([
      "✕",
      "ada@example.test",
      "bo@example.test (switches to it)",
      "cy@example.test (sign in again)",
      "Not now",
    ]);
    await press("bo@example.test (switches to it)");
    expect(answerFolderOwner).toHaveBeenCalledExactlyOnceWith("bo");
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe("That account is gone.");
    await escape();
    await press("Not now");
    await press("✕");
    expect(dismissFolderOwnerAsk).toHaveBeenCalledTimes(3);
  });
});

describe("the dialog of a note link in another account's workspace", () => {
  it.each([
    [true, "Switch to bo@example.test"],
    [false, "Sign in again as bo@example.test"],
  ])("words the answer for a signed-in account (%s) and follows it, or cancels", async (signedIn, action) => {
    const answerNoteLinkAsk = vi.fn(async () => {});
    const dismissNoteLinkAsk = vi.fn();
    mount(<NoteLinkAskDialog />, {
      answerNoteLinkAsk,
      dismissNoteLinkAsk,
      noteLinkAsk: { url: "tavlen://note/x", key: "bo", email: "bo@example.test", signedIn },
    });
    expect(dialog()!.querySelector("h2")!.textContent).toBe("That note is in a workspace you're in as bo@example.test");
    expect(dialog()!.textContent).toContain(`${action} to open it. Switching closes what you have open.`);
    expect(labels()).toEqual(["✕", action, "Cancel"]);
    await press(action);
    expect(answerNoteLinkAsk).toHaveBeenCalledOnce();
    await escape();
    await press("Cancel");
    expect(dismissNoteLinkAsk).toHaveBeenCalledTimes(2);
  });
});
