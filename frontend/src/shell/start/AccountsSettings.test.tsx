import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import type { Account } from "../../server/accounts";
import { createAppStore } from "../../store/appStore";
import { noAccounts } from "../../store/syncParts";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { AccountsSettings } from "./AccountsSettings";

const account = (n: number): Account =>
  ({
    serverUrl: "https://s.example",
    userId: `u${n}`,
    email: `p${n}@example.com`,
    name: `P${n}`,
    key: `https://s.example|u${n}`,
    status: "signed-in",
    organisations: [],
  }) as unknown as Account;

const view = testRoot();
let uninstall: () => void;
beforeEach(() => {
  uninstall = new FakeHost({ notes: {}, epoch: 1 }).install();
});
afterEach(() => uninstall());

const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label);

/** The surface over a store holding `held`, the first signed in on screen; the actions are recorded. */
function mount(
  held: Account[],
  initial?: Parameters<typeof AccountsSettings>[0]["initial"],
  say?: (text: string) => void,
) {
  const store = createAppStore();
  const calls: string[] = [];
  store.setState({
    accounts: held,
    activeAccountKey: held[0].key,
    authStatus: "signed-in",
    session: { user: { id: "u1", email: held[0].email, name: "P1" }, activeOrganizationId: null },
    signOutAccount: async (key: string) => void calls.push(`signOutAccount ${key}`),
    removeAccountFromThisComputer: async (key: string) => void calls.push(`remove ${key}`),
    signOutAll: async () => void calls.push("signOutAll"),
    updateProfile: async (c: { name: string }) => void calls.push(`updateProfile ${c.name}`),
    openOrganisation: async (id: string, key: string) => void calls.push(`openOrganisation ${id} ${key}`),
    switchAccount: async (key: string) => void calls.push(`switchAccount ${key}`),
    setActivityStatus: (status: string, key: string) => void calls.push(`setActivityStatus ${status} ${key}`),
  } as never);
  const onClose = vi.fn();
  view.render(
    <StoreContext.Provider value={store}>
      <AccountsSettings initial={initial} onClose={onClose} say={say} />
    </StoreContext.Provider>,
  );
  return { calls, onClose };
}

const press = async (label: string) => {
  await act(async () => button(label)!.click());
};

describe("the accounts surface", () => {
  it("offers signing out of all accounts only with two or more", async () => {
    mount([account(1)], { kind: "add-account" });
    expect(button("Sign out of all accounts")).toBeUndefined();
    view.fresh();
    const { calls, onClose } = mount([account(1), account(2)], { kind: "add-account" });
    await press("Sign out of all accounts");
    expect(document.body.textContent).toContain("Sign out of all accounts?");
    await press("Sign out of all");
    expect(calls).toEqual(["signOutAll"]);
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    ["Remove from this computer…", "Remove p2@example.com from this computer?", "Remove from this computer", "remove"],
    ["Sign out of p2@example.com…", "Sign out of p2@example.com?", "Sign out", "signOutAccount"],
  ])("%s confirms, then runs its action for that account only", async (open, title, confirm, action) => {
    const held = [account(1), account(2)];
    const { calls, onClose } = mount(held, { kind: "account", key: held[1].key });
    await press(open);
    expect(document.body.textContent).toContain(title);
    await press(confirm);
    expect(calls).toEqual([`${action} ${held[1].key}`]);
    // Another account than the one on screen: the window stays.
    expect(onClose).not.toHaveBeenCalled();
  });

  it("opens a workspace of a signed-in account, closing the window; a signed-out one has no Open", async () => {
    const signedOut = { ...account(2), status: "expired", organisations: [{ id: "o2", name: "Birch" }] } as Account;
    const held = [{ ...account(1), organisations: [{ id: "o1", name: "Acme", role: "owner" }] } as Account, signedOut];
    const { calls, onClose } = mount(held);
    expect(document.body.textContent).toContain("Acme Owner");
    await press("Open");
    expect(onClose).toHaveBeenCalled();
    expect(calls).toEqual([`openOrganisation o1 ${held[0].key}`]);
    view.fresh();
    mount(held, { kind: "account", key: signedOut.key });
    expect(document.body.textContent).toContain("Birch");
    expect(button("Open")).toBeUndefined();
  });

  it("saves the name on the account, refusing an empty one", async () => {
    const said: string[] = [];
    const { calls } = mount([account(1)], undefined, (text) => said.push(text));
    const field = document.querySelector<HTMLInputElement>('input[placeholder="Your name"]')!;
    const type = (text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    expect(button("Save name")!.disabled).toBe(true);
    type("  ");
    await press("Save name");
    expect(document.querySelector('[role="alert"]')!.textContent).toBe("Name can't be empty.");
    type(" Ada L ");
    await press("Save name");
    expect(calls).toEqual(["updateProfile Ada L"]);
    expect(said).toEqual(["Saved. Name on this account."]);
  });

  it("outside the settings window says a short Saved. of its own, gone after a while", async () => {
    vi.useFakeTimers();
    try {
      mount([account(1)]);
      const field = document.querySelector<HTMLInputElement>('input[placeholder="Your name"]')!;
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "Ada");
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await press("Save name");
      expect(document.querySelector('[role="status"]')!.textContent).toBe("Saved.");
      act(() => vi.advanceTimersByTime(2600));
      expect(document.querySelector('[role="status"]')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads and keeps each account's own activity status", async () => {
    const held = [account(1), account(2)];
    localStorage.setItem(`context.activityStatus.${held[1].key}`, "busy");
    try {
      const said: string[] = [];
      const { calls } = mount(held, { kind: "account", key: held[1].key }, (text) => said.push(text));
      const radio = (label: string) =>
        [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')].find((r) =>
          r.parentElement!.textContent!.includes(label),
        )!;
      expect(radio("Busy").checked).toBe(true);
      await act(async () => radio("Away").click());
      expect(calls).toEqual([`setActivityStatus away ${held[1].key}`]);
      expect(radio("Away").checked).toBe(true);
      expect(said).toEqual(["Saved. Status: Away."]);
    } finally {
      localStorage.clear();
    }
  });

  it("offers switching to another signed-in account on its AI connector page", async () => {
    const held = [account(1), account(2), { ...account(3), status: "expired" } as Account];
    const { calls, onClose } = mount(held, { kind: "ai", key: held[1].key });
    expect(document.body.textContent).toContain("Your AI signs in as p2@example.com");
    await press("Switch to p2@example.com");
    expect(onClose).toHaveBeenCalled();
    expect(calls).toEqual([`switchAccount ${held[1].key}`]);
    view.fresh();
    mount(held, { kind: "ai", key: held[2].key });
    expect(button("Switch to p3@example.com")).toBeUndefined();
  });
});

describe("the store's sign-outs", () => {
  it("signs every other account out, then the one on screen through the whole sign-out", async () => {
    const out: string[] = [];
    const held = [account(1), account(2), account(3)];
    const store = createAppStore({
      accounts: {
        ...noAccounts(),
        accounts: () => held,
        activeKey: () => held[1].key,
        signOutAccount: async (key: string) => void out.push(key),
      },
    });
    await store.getState().signOutAll();
    expect(out).toEqual([held[0].key, held[2].key, held[1].key]);
    expect(store.getState().authStatus).toBe("signed-out");
  });
});
