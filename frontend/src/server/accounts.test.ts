// @vitest-environment node
// The account manager against the stand-in, with the credential store as a map and the host's
// sign-in listener played by a small loopback server.
import { createServer } from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { memoryStorage } from "./testing/memoryStorage";
import { AccountManager, SessionProbe, classifySignInFailure, type SecretStore, type SignInHost } from "./accounts";

let standin: Standin;
let secrets: Map<string, string>;
let storage: Storage;

const store = (): SecretStore => ({
  get: async (k) => secrets.get(k) ?? null,
  set: async (k, v) => void secrets.set(k, v),
  delete: async (k) => void secrets.delete(k),
});

// A browser sign-in host: a one-shot loopback server for the redirect; "the browser" follows
// the start address's redirect with fetch.
function browserHost(): SignInHost {
  let code: Promise<string> | undefined;
  return {
    listen: () =>
      new Promise((resolve) => {
        const state = "st-" + Math.random().toString(36).slice(2);
        let done: (c: string) => void;
        code = new Promise((r) => (done = r));
        const server = createServer((req, res) => {
          const q = new URL(req.url ?? "/", "http://127.0.0.1").searchParams;
          res.end("ok");
          server.close();
          done(q.get("state") === state ? (q.get("code") ?? "") : "");
        });
        server.listen(0, "127.0.0.1", () => resolve({ port: (server.address() as { port: number }).port, state }));
      }),
    awaitCode: () => code ?? Promise.reject(new Error("no listen")),
    openBrowser: async (url) => void (await fetch(url)),
    getServerUrl: async () => standin.url,
    setServerUrl: async () => undefined,
  };
}

const manager = () => new AccountManager({ storage, secrets: store(), host: browserHost() });

/** A started manager signed in as Ada, and her account's key. */
async function adaSignedIn(): Promise<{ m: AccountManager; key: string }> {
  const m = manager();
  await m.init();
  await m.signIn({ email: "ada@example.test", password: "pw" });
  return { m, key: m.activeKey()! };
}

beforeAll(async () => {
  standin = await startStandin();
  standin.state.addUser({ email: "ada@example.test", password: "pw", name: "Ada" });
  standin.state.addUser({ email: "bo@example.test", password: "pw", name: "Bo" });
});
afterAll(() => standin.stop());
beforeEach(() => {
  secrets = new Map();
  storage = memoryStorage();
});

describe("signing in and out", () => {
  test("email sign-in files the token, a new manager restores it, sign-out keeps it for revocation", async () => {
    const first = manager();
    await first.init();
    await first.signIn({ email: "ada@example.test", password: "pw" });
    const key = first.activeKey()!;
    const token = secrets.get(`session-v3:${key}`)!;
    expect(token).toBeTruthy();

    const again = manager();
    const session = await again.init();
    expect(session?.user.email).toBe("ada@example.test");
    expect(again.activeAccount()?.status).toBe("signed-in");

    // The server's sign-out fails for now: the token stays as revoke-v1:<id>.
    const down = standin.faults.set("POST /api/auth/sign-out", { status: 503 });
    await again.signOutAccount(key);
    await again.revokePending();
    expect(secrets.has(`session-v3:${key}`)).toBe(false);
    const kept = [...secrets.keys()].filter((k) => k.startsWith(`revoke-v1:${key}#`));
    expect(kept).toHaveLength(1);
    expect(secrets.get(kept[0])).toBe(token);
    down();
    await again.revokePending();
    expect([...secrets.keys()]).toEqual([]);
    expect(storage.getItem("context.pendingRevocations")).toBeNull();
    expect(standin.state.sessions.has(token)).toBe(false);
  });

  test("the browser round trip exchanges the code and adopts the account", async () => {
    const m = manager();
    await m.init();
    const bo = [
      ...(standin.state as unknown as { users: Map<string, { id: string; email: string }> }).users.values(),
    ].find((u) => u.email === "bo@example.test");
    const result = await m.signInWithProvider("google", { loginHint: "bo@example.test" });
    expect(result.user.id).toBe(bo?.id);
    expect(result.already).toBe(false);
    expect(m.activeAccount()?.email).toBe("bo@example.test");
    expect(secrets.get(`session-v3:${m.activeKey()}`)).toBeTruthy();
    const second = await m.signInWithProvider("google", { loginHint: "bo@example.test" });
    expect(second.already).toBe(true);
  });

  test("a dead token at start expires the account and deletes its entry", async () => {
    const { key } = await adaSignedIn();
    standin.state.sessions.delete(secrets.get(`session-v3:${key}`)!);
    const later = manager();
    await later.init();
    expect(later.account(key)?.status).toBe("expired");
    expect(secrets.has(`session-v3:${key}`)).toBe(false);
  });

  test("an unreachable server at start keeps the token", async () => {
    const { key } = await adaSignedIn();
    const off = standin.faults.set("GET /api/auth/get-session", { status: 502 });
    const later = manager();
    await later.init();
    off();
    expect(later.account(key)?.status).toBe("unreachable");
    expect(secrets.has(`session-v3:${key}`)).toBe(true);
  });

  test("a credential store that cannot be read fails the start and a sign-in, and the stored token stays", async () => {
    const { key } = await adaSignedIn();
    const token = secrets.get(`session-v3:${key}`)!;
    const locked = new Error("This computer's keychain couldn't be read.");
    const unreadable: SecretStore = { ...store(), get: () => Promise.reject(locked) };
    const later = new AccountManager({ storage, secrets: unreadable, host: browserHost() });
    await expect(later.init()).rejects.toBe(locked);
    await expect(later.signIn({ email: "ada@example.test", password: "pw" })).rejects.toBe(locked);
    expect([...secrets]).toEqual([[`session-v3:${key}`, token]]);
    expect(standin.state.sessions.has(token)).toBe(true);
    // Read again, the account is signed in with the token it had.
    const again = manager();
    await again.init();
    expect(again.account(key)?.status).toBe("signed-in");
  });

  test("an entry that can never be read counts as none: the start goes on and a sign-in replaces it", async () => {
    const { key } = await adaSignedIn();
    const broken = new Error("This computer's keychain couldn't be read.", {
      cause: new Error(`keychain get (session-v3:${key}): its secret could not be read`),
    });
    const base = store();
    const once: SecretStore = {
      ...base,
      get: (k) => (k === `session-v3:${key}` && !replaced ? Promise.reject(broken) : base.get(k)),
      set: async (k, v) => {
        if (k === `session-v3:${key}`) replaced = true;
        await base.set(k, v);
      },
    };
    let replaced = false;
    const later = new AccountManager({ storage, secrets: once, host: browserHost() });
    await later.init();
    expect(later.account(key)?.status).toBe("expired");
    await later.signIn({ email: "ada@example.test", password: "pw" });
    expect(replaced).toBe(true);
    expect(later.account(key)?.status).toBe("signed-in");
  });

  test("a sign-in over a token stored for the account keeps the old token to revoke", async () => {
    const { key } = await adaSignedIn();
    const old = secrets.get(`session-v3:${key}`)!;
    const other = manager();
    await other.init();
    await other.signIn({ email: "ada@example.test", password: "pw" });
    await other.revokePending();
    expect(secrets.get(`session-v3:${key}`)).not.toBe(old);
    expect(standin.state.sessions.has(old)).toBe(false);
    expect([...secrets.keys()]).toEqual([`session-v3:${key}`]);
  });

  test("an earlier one-account token is carried over once", async () => {
    secrets.set(`session-v2:${standin.url}`, standin.signIn("ada@example.test"));
    const m = manager();
    await m.init();
    expect(m.carriedOver()).toBeTruthy();
    expect([...secrets.keys()]).toEqual([`session-v3:${standin.url}|${m.carriedOver()}`]);
    expect(m.activeAccount()?.status).toBe("signed-in");
  });
});

describe("failed browser sign-ins", () => {
  test.each([
    [Object.assign(new Error("x"), { browserNotOpened: true, url: "u" }), { kind: "browser-not-opened", url: "u" }],
    [new TypeError("Failed to fetch"), { kind: "offline" }],
    [new Error("Google sign-in failed: not_invited"), { kind: "no-workspace", address: "" }],
    [new Error("Google sign-in failed: access_denied"), { kind: "cancelled" }],
    [new Error("Google sign-in failed: timed out waiting for sign-in"), { kind: "cancelled" }],
    [new Error("The invitation has expired"), { kind: "invitation-expired", inviterName: undefined }],
    [new Error("Google sign-in failed: sign_in_failed"), { kind: "failed" }],
  ])("%s", (error, trouble) => {
    expect(classifySignInFailure(error)).toEqual(trouble);
  });
});

test("the session probe probes once within the cool-down, again at once after reset", async () => {
  let now = 0;
  let probes = 0;
  const gone: string[] = [];
  const probe = new SessionProbe<string>({
    subject: () => "a",
    probe: async () => (++probes, "unreachable"),
    onSessionGone: (a) => gone.push(a),
    now: () => now,
  });
  await probe.reject();
  now = 10_000;
  await probe.reject();
  expect(probes).toBe(1);
  probe.reset();
  await probe.reject();
  expect(probes).toBe(2);
  expect(gone).toEqual([]);
});
