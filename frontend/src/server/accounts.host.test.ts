// @vitest-environment node
// Signing in end to end: the account manager over the real host (its credential store on a
// keyring daemon of this test's own, on a private session bus; its loopback listener) and the
// stand-in as the sync server. "The browser" is an HTTP client that follows the redirect.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { memoryStorage } from "./testing/memoryStorage";
import { AccountManager, type SignInHost } from "./accounts";

let standin: Standin;
let host: ServedHost | undefined;
let keyringHome: string;
let busPid = 0;
const hostLogs: string[] = [];
const consoleLines: string[] = [];

// A bus and a keyring of our own; the host reaches them through DBUS_SESSION_BUS_ADDRESS.
function startKeyring() {
  keyringHome = mkdtempSync(join(tmpdir(), "tavlen-keyring-"));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: keyringHome,
    XDG_DATA_HOME: join(keyringHome, "data"),
    XDG_RUNTIME_DIR: keyringHome,
  };
  const [address, pid] = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], {
    env,
    encoding: "utf8",
  }).split("\n");
  busPid = Number(pid);
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const started = spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"], {
    env,
    input: "test-password",
  });
  if (started.status !== 0) throw new Error(`gnome-keyring-daemon could not start: ${started.stderr}`);
  for (let i = 0; i < 100; i++) {
    const owner = spawnSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ],
      { env, encoding: "utf8" },
    );
    if (owner.stdout.includes("boolean true")) {
      process.env.DBUS_SESSION_BUS_ADDRESS = address;
      return;
    }
    spawnSync("sleep", ["0.1"]);
  }
  throw new Error("gnome-keyring-daemon did not take org.freedesktop.secrets on the private bus");
}

// Every log file of the host's home, read before the host goes (its home goes with it).
function keepHostLogs(served: ServedHost) {
  const walk = (dir: string): string[] =>
    readdirSync(dir).flatMap((n) => {
      const p = join(dir, n);
      return statSync(p).isDirectory() ? walk(p) : n.endsWith(".log") ? [p] : [];
    });
  for (const file of walk(served.home)) hostLogs.push(readFileSync(file, "utf8"));
}

async function restartHost() {
  if (host) keepHostLogs(host);
  await stopServed(host);
  host = await serveForPage();
}

const storage = memoryStorage();

// The host's listener and wait, the stand-in's address, and a browser that follows redirects.
const signInHost: SignInHost = {
  listen: async () => (await commands.googleOauthListen()) as unknown as { port: number; state: string },
  awaitCode: async (provider) => (await commands.googleOauthAwait(provider)) as unknown as string,
  openBrowser: async (url) => void (await (await fetch(url)).text()),
  getServerUrl: () => commands.getServerUrl(),
  setServerUrl: (url) => commands.setServerUrl(url),
};
const manager = () => new AccountManager({ storage, host: signInHost });

beforeAll(async () => {
  startKeyring();
  standin = await startStandin();
  standin.state.addUser({ email: "ada@example.test", password: "pw", name: "Ada" });
  standin.state.addUser({ email: "bo@example.test", password: "pw", name: "Bo" });
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation(
      (...args: unknown[]) => void consoleLines.push(args.map(String).join(" ")),
    );
  }
  host = await serveForPage();
}, 30_000);

afterAll(async () => {
  if (host) keepHostLogs(host);
  await stopServed(host);
  await standin?.stop();
  if (busPid > 0) process.kill(busPid, "SIGTERM");
  rmSync(keyringHome, { recursive: true, force: true });
  vi.restoreAllMocks();
});

test("email and browser sign-ins live in the credential store across a restart; sign-out keeps the token to revoke", async () => {
  const first = manager();
  await first.setServerUrl(standin.url);
  expect(await commands.getServerUrl()).toBe(standin.url);
  await first.signIn({ email: "ada@example.test", password: "pw" });
  const ada = first.activeKey()!;
  const { account: boAccount } = await first.signInWithProvider("google", { loginHint: "bo@example.test" });
  const bo = boAccount.key;
  const tokens = [await commands.keychainGet(`session-v3:${ada}`), await commands.keychainGet(`session-v3:${bo}`)];
  expect(tokens.every((t) => typeof t === "string" && t.length > 10)).toBe(true);

  await restartHost();
  // The restarted host has a new settings folder (the test host's home goes with it); the
  // keyring stays, as the operating system's store does.
  const again = manager();
  await again.setServerUrl(standin.url);
  expect(again.accounts().map((a) => [a.email, a.status])).toEqual([
    ["ada@example.test", "signed-in"],
    ["bo@example.test", "signed-in"],
  ]);

  // The server's sign-out fails at first: the token waits as revoke-v1:<id>.
  const down = standin.faults.set("POST /api/auth/sign-out", { status: 503 });
  await again.signOutAccount(ada);
  await again.revokePending();
  expect(await commands.keychainGet(`session-v3:${ada}`)).toBeNull();
  const pending = JSON.parse(storage.getItem("context.pendingRevocations") ?? "[]") as string[];
  expect(pending).toHaveLength(1);
  expect(await commands.keychainGet(`revoke-v1:${pending[0]}`)).toBe(tokens[0]);
  down();
  await again.revokePending();
  expect(await commands.keychainGet(`revoke-v1:${pending[0]}`)).toBeNull();
  expect(storage.getItem("context.pendingRevocations")).toBeNull();
  expect(standin.state.sessions.has(tokens[0]!)).toBe(false);

  await restartHost();
  const lines = [...hostLogs.join("\n").split("\n"), ...consoleLines];
  expect(lines.some((l) => l.includes("[secrets] session store is the OS keychain"))).toBe(true);
  for (const token of tokens) expect(lines.filter((l) => l.includes(token!))).toEqual([]);
}, 60_000);

// Last, as the keyring stays locked: unlocking it takes a prompt no one here can answer.
test("a keyring locked at the start fails the start instead of signing the account out", async () => {
  const m = manager();
  await m.setServerUrl(standin.url);
  await m.signIn({ email: "ada@example.test", password: "pw" });
  const token = (await commands.keychainGet(`session-v3:${m.activeKey()}`))!;
  execFileSync("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.secrets",
    "/org/freedesktop/secrets",
    "org.freedesktop.Secret.Service.Lock",
    "array:objpath:/org/freedesktop/secrets/aliases/default",
  ]);
  await expect(manager().setServerUrl(standin.url)).rejects.toThrow(
    "This computer's keychain couldn't be read, so your sign-in can't be used yet.",
  );
  expect(standin.state.sessions.has(token)).toBe(true);
}, 30_000);
