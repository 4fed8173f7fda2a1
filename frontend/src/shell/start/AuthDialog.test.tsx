import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { until } from "../../sync/testing/standinFixture";
import { StoreContext } from "../storeContext";
import { testRoot } from "../testing/testRoot";
import { AuthDialog } from "./AuthDialog";

const view = testRoot();
let standin: Standin;
let uninstall: () => void;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.stop());
beforeEach(() => {
  localStorage.setItem("context.serverChoice", "custom");
  const host = new FakeHost({ notes: {}, epoch: 1 });
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  localStorage.clear();
});

const title = () => document.querySelector('[role="dialog"] h2')?.textContent ?? null;

function mount(state: Record<string, unknown>) {
  const store = createAppStore();
  store.setState({
    serverUrl: standin.url,
    authPrompt: "invite",
    invitePrompt: { id: "i1", email: "cy@example.test", organizationName: "Team" },
    ...state,
  } as never);
  const onClose = vi.fn();
  view.render(
    <StoreContext.Provider value={store}>
      <AuthDialog onClose={onClose} />
    </StoreContext.Provider>,
  );
  return onClose;
}

describe("the sign-in dialog for an invitation", () => {
  it("opens on sign-up with the invited address while signed out", async () => {
    mount({ authStatus: "signed-out" });
    await until(() => document.querySelector('input[type="email"]') !== null, "the email form");
    expect(title()).toBe("Create your account");
    expect(document.querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe("Sign up");
    expect(document.querySelector<HTMLInputElement>('input[type="email"]')?.value).toBe("cy@example.test");
  });

  it("stays open to add the invited account beside a signed-in one", async () => {
    const onClose = mount({
      authStatus: "signed-in",
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: null },
    });
    await until(() => !document.body.textContent!.includes("Checking how to sign in"), "the methods");
    expect(title()).toBe("Sign in with another account");
    expect(onClose).not.toHaveBeenCalled();
  });
});
