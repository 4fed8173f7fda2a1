import { act } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { until } from "../../sync/testing/standinFixture";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { SignInCard } from "./SignInCard";

const view = testRoot();
let standin: Standin;
let uninstall: () => void;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.stop());
beforeEach(() => {
  uninstall = new FakeHost({ notes: {}, epoch: 1 }).install();
});
afterEach(() => uninstall());

const card = () => document.querySelector<HTMLElement>('[aria-label="Sign in"]')!;
const button = (label: string) => [...card().querySelectorAll("button")].find((b) => b.textContent === label);

function mount(state: Record<string, unknown>) {
  const store = createAppStore();
  store.setState({ serverUrl: standin.url, authStatus: "signed-out", ...state } as never);
  view.render(
    <StoreContext.Provider value={store}>
      <SignInCard onAppSettings={() => {}} />
    </StoreContext.Provider>,
  );
  return store;
}

describe("the sign-in card", () => {
  it("words a guest invitation with its channels and a member's with the workspace's tile", async () => {
    const invitation = { email: "cy@example.test", organizationName: "Team Acme", inviterName: "Ada" };
    mount({ invitePrompt: { ...invitation, role: "guest", guestChannels: ["Plans", "Notes"] } });
    await until(() => button("Continue with Google ↗") !== undefined, "the providers");
    expect(card().querySelector("h2")!.textContent).toBe("Sign in to open Plans and Notes");
    expect(card().textContent).toContain(
      "Ada at Team Acme shared Plans and Notes with you. Sign in with cy@example.test.",
    );
    expect(card().textContent).toContain("You're a guest. Tavlen doesn't make you a workspace of your own.");
    expect(card().querySelector(".template-tile")).toBeNull();
    view.fresh();
    mount({ invitePrompt: invitation });
    await until(() => button("Continue with Google ↗") !== undefined, "the providers");
    expect(card().querySelector("h2")!.textContent).toBe("Sign in to sync");
    expect(card().textContent).toContain("Ada invited you to Team Acme. Sign in with cy@example.test to join.");
    expect(card().querySelector(".template-tile")!.textContent).toBe("TA");
  });

  it("joins with a pasted invitation link from the no-workspace trouble", async () => {
    const openInviteLink = vi.fn(async () => {});
    mount({ signInTrouble: { kind: "no-workspace", address: "cy@example.test" }, openInviteLink });
    expect(button("Join")!.disabled).toBe(true);
    const field = card().querySelector<HTMLInputElement>("input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "  tavlen://join/abc ");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => button("Join")!.click());
    expect(openInviteLink).toHaveBeenCalledExactlyOnceWith("tavlen://join/abc");
  });

  it("drops the invitation with Back to sign-in from an expired one", async () => {
    const store = mount({
      signInTrouble: { kind: "invitation-expired", inviterName: "Ada" },
      invitePrompt: { email: "cy@example.test", organizationName: "Team" },
    });
    expect(card().textContent).toContain("It has expired or was already used. Ask Ada for a new one.");
    await act(async () => button("Back to sign-in")!.click());
    expect(store.getState().invitePrompt).toBeNull();
    expect(store.getState().signInTrouble).toBeNull();
  });

  it("offers the provider that failed again, with the invited address as the hint", async () => {
    const signInWithProvider = vi.fn(async () => null);
    mount({
      signInTrouble: {
        kind: "wrong-account",
        signedInAs: "bo@example.test",
        invitedAs: "cy@example.test",
        provider: "microsoft",
      },
      signInWithProvider,
    });
    await act(async () => button("Sign in as cy@example.test")!.click());
    expect(signInWithProvider).toHaveBeenCalledExactlyOnceWith("microsoft", { loginHint: "cy@example.test" });
  });
});
