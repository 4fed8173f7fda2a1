import { afterEach, describe, expect, it } from "vitest";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { createAppStore } from "./appStore";
import { accountsOf, heldAccount } from "./testing/storeOnStandin";
import { channelHost } from "./testing/testHost";

let stop: (() => Promise<void>) | null = null;
afterEach(async () => {
  for (const n of currentNotices()) dismissNotice(n.id);
  await stop?.();
  stop = null;
});

/** A store whose account manager signs Ada in on a fresh stand-in, with the server's sign-in methods set. */
async function storeSigningIn(methods: Record<string, boolean>, verified: boolean) {
  const uninstall = channelHost().install();
  const standin: Standin = await startStandin();
  stop = async () => {
    await standin.stop();
    uninstall();
  };
  Object.assign((standin.state as unknown as { authMethods: Record<string, boolean> }).authMethods, methods);
  standin.state.addOrg({ name: "Team", ownerId: standin.state.addUser({ email: "ada@example.com", name: "Ada" }).id });
  const ada = heldAccount(standin, "ada@example.com", "Ada");
  const user = { ...ada.session!.user, emailVerified: verified };
  ada.session = { ...ada.session!, user };
  let already = false;
  const accounts = {
    ...accountsOf(standin, [ada]),
    signUp: async () => user,
    signInWithProvider: async () => ({ account: ada, already, user }),
  };
  const store = createAppStore({ accounts });
  return { store, setAlready: (v: boolean) => void (already = v) };
}

const texts = () => currentNotices().map((n) => n.text);

describe("the sign-in notices", () => {
  it.each([
    ["the server resets passwords and the address is not confirmed", { passwordReset: true }, false, true],
    ["the server offers no password reset", { passwordReset: false }, false, false],
    ["the address is confirmed already", { passwordReset: true }, true, false],
  ])("a sign-up when %s", async (_case, methods, verified, told) => {
    const { store } = await storeSigningIn(methods, verified);
    await store.getState().signUp("Ada", "ada@example.com", "secret");
    expect(texts()).toEqual(
      told
        ? ["Account created. We sent a confirmation email to ada@example.com. Click its link to confirm your address."]
        : [],
    );
  });

  it("a browser sign-in into an account already signed in says so; a new one says nothing", async () => {
    const { store, setAlready } = await storeSigningIn({}, true);
    await store.getState().signInWithProvider("google", { stay: true });
    expect(texts()).toEqual([]);
    setAlready(true);
    await store.getState().signInWithProvider("google", { stay: true });
    expect(texts()).toEqual(["You're already signed in as ada@example.com."]);
  });
});
