import { act } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { until } from "../../sync/testing/standinFixture";
import { StoreContext } from "../common/storeContext";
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
    expect(title()).toBe("Sign in as cy@example.test");
    expect(onClose).not.toHaveBeenCalled();
  });
});

const dialogText = () => document.querySelector('[role="dialog"]')?.textContent ?? "";
const buttonNamed = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => b.textContent === label);
const press = (label: string) => act(async () => buttonNamed(label)!.click());
function type(field: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const field = (type: string) => document.querySelector<HTMLInputElement>(`[role="dialog"] input[type="${type}"]`)!;
const submit = () => act(async () => field("email").form!.requestSubmit());

describe("the sign-in dialog's form", () => {
  it("hints at the invited address while another one is typed", async () => {
    mount({ authStatus: "signed-out" });
    await until(() => document.querySelector('input[type="email"]') !== null, "the email form");
    expect(dialogText()).toContain(
      "A teammate invited cy@example.test to join Team. Sign in as cy@example.test to accept it.",
    );
    const hint = "This invitation was sent to cy@example.test. Use that address, or it can't be accepted.";
    expect(dialogText()).not.toContain(hint);
    type(field("email"), "bo@example.test");
    expect(dialogText()).toContain(hint);
    type(field("email"), "CY@example.test");
    expect(dialogText()).not.toContain(hint);
  });

  it("after a wrong password points at the provider, and after a taken address at signing in", async () => {
    // The store's email sign-in and sign-up, failing with the server's words as the store keeps them.
    const store = createAppStore();
    const failWith = (text: string) => async () => {
      store.setState({ authError: text });
      throw new Error(text);
    };
    store.setState({
      serverUrl: standin.url,
      authStatus: "signed-out",
      authPrompt: "sign-in",
      signIn: failWith("Invalid email or password"),
      signUp: failWith("User already exists"),
    } as never);
    view.render(
      <StoreContext.Provider value={store}>
        <AuthDialog onClose={() => {}} />
      </StoreContext.Provider>,
    );
    await until(() => document.querySelector('input[type="email"]') !== null, "the email form");
    type(field("email"), "dee@example.test");
    type(field("password"), "not-the-password");
    await submit();
    expect(dialogText()).toContain(
      "First joined with Google? That account has no password. Use the “Continue with” button above, or use “Forgot password?” to set one.",
    );

    await act(async () => document.querySelectorAll<HTMLButtonElement>('[role="tab"]')[1].click());
    expect(title()).toBe("Create your account");
    expect(dialogText()).not.toContain("First joined");
    type(document.querySelector<HTMLInputElement>('[role="dialog"] input:not([type])')!, "Dee");
    type(field("password"), "another-long-one");
    await submit();
    expect(dialogText()).toContain(
      "An account with this email already exists. Sign in instead or reset your password.",
    );
    await press("Sign in instead");
    expect(title()).toBe("Welcome back");
  });

  it("while a provider's sign-in waits, offers Cancel, after which its late answer is ignored", async () => {
    let finish: (key: string | null) => void = () => {};
    const signInWithProvider = vi.fn(() => new Promise<string | null>((resolve) => (finish = resolve)));
    const onClose = mount({
      authStatus: "signed-in",
      authPrompt: "another-account",
      invitePrompt: null,
      session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: null },
      signInWithProvider,
    });
    await until(() => buttonNamed("Continue with Google ↗") !== undefined, "the provider button");
    expect(title()).toBe("Sign in with another account");
    await press("Continue with Google ↗");
    expect(signInWithProvider).toHaveBeenCalledWith("google", { loginHint: undefined, stay: true });
    expect(dialogText()).toContain("Waiting for your browser…");
    expect(document.activeElement?.textContent).toBe("Cancel");
    await press("Cancel");
    expect(dialogText()).not.toContain("Waiting for your browser…");
    await act(async () => finish("https://s|u2"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("with the server unreachable, Try again checks again and says it still isn't answering", async () => {
    mount({ authStatus: "signed-out", authPrompt: "sign-in", invitePrompt: null, serverUrl: "http://127.0.0.1:9" });
    await until(() => title() === "127.0.0.1:9 isn’t answering", "the unreachable title");
    expect(dialogText()).toContain("Signing in needs a connection to 127.0.0.1:9.");
    await press("Try again");
    await until(() => dialogText().includes("127.0.0.1:9 isn’t answering."), "the answer of the check");
  });
});

describe("choosing the server", () => {
  const connectTo = async (address: string) => {
    await press("Your own server Self-hosted: enter the address your team gave you");
    const input = document.querySelector<HTMLInputElement>(
      '[role="dialog"] input[placeholder="https://notes.example.com"]',
    )!;
    expect(document.activeElement).toBe(input);
    type(input, address);
    await act(async () => input.form!.requestSubmit());
  };
  const alert = () => document.querySelector('[role="dialog"] [role="alert"]')?.textContent ?? null;

  it("refuses what is not a server address, and plain http elsewhere than here once it cannot be reached", async () => {
    localStorage.clear();
    mount({
      authStatus: "signed-out",
      authPrompt: "sign-in",
      invitePrompt: null,
      serverUrl: "https://sync.tavlen.app",
    });
    expect(title()).toBe("Where do your notes live?");
    await connectTo("ftp://notes.example.org");
    expect(alert()).toBe("That doesn't look like a server address. Try https://notes.example.com");
    const unreachable = vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("Failed to fetch"));
    try {
      await act(async () => {
        const input = document.querySelector<HTMLInputElement>('[role="dialog"] input')!;
        type(input, "http://notes.example.org");
        input.form!.requestSubmit();
      });
      await until(() => alert() !== null && alert()!.includes("https"), "the refusal");
    } finally {
      unreachable.mockRestore();
    }
    expect(alert()).toBe(
      "Couldn't reach that server. Check the URL and that it's online. Installed builds can only use plain http on localhost. This server needs https.",
    );
    expect(localStorage.getItem("context.serverChoice")).toBeNull();
  });

  it("connects to plain http on this computer, storing the choice and showing the form", async () => {
    localStorage.clear();
    const setServerUrl = vi.fn(async () => {});
    mount({
      authStatus: "signed-out",
      authPrompt: "sign-in",
      invitePrompt: null,
      serverUrl: "https://sync.tavlen.app",
      setServerUrl,
    });
    await connectTo(standin.url);
    await until(() => setServerUrl.mock.calls.length === 1, "the address kept");
    expect(setServerUrl).toHaveBeenCalledWith(standin.url);
    expect(localStorage.getItem("context.serverChoice")).toBe("custom");
    expect(alert()).toBeNull();
  });
});
