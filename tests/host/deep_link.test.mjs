// Deep links through the desktop, under Xvfb in a private D-Bus session: the program, started
// with a display, registers itself as the handler of its URL scheme; `xdg-open` of a note link
// then starts a second copy through that entry, which hands the link to the running window and
// ends, and the window comes forward; the page takes the link (its handler's lines reach the log).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { startStandin } from "../standin/server.mjs";
import { testProgram } from "./support.mjs";
import { atEnd, binary, desktop, follow, launch, pageOf, until } from "./window_support.mjs";

const run = promisify(execFile);
const LINK = "orvekvault://note/org-1/doc-2";

const tavlenWindows = async (env, visible) => {
  const args = ["search", ...(visible ? ["--onlyvisible"] : []), "--class", "tavlen"];
  return (await run("xdotool", args, { env }).catch(() => ({ stdout: "" }))).stdout.split("\n").filter(Boolean);
};

test("a deep link opened with xdg-open reaches the running window", {
  skip: !binary && "TAVLEN_BINARY is not set", timeout: 120000 }, async (t) => {
  const { env, home } = await desktop(t);
  const primary = launch(t, [], env, binary);
  const app = follow(primary);
  const entry = join(env.XDG_DATA_HOME, "applications", "com.orvek.tavlen.desktop");
  await until(() => existsSync(entry));
  const handler = await until(async () =>
    (await run("xdg-mime", ["query", "default", "x-scheme-handler/orvekvault"], { env })).stdout.trim());
  assert.equal(handler, "com.orvek.tavlen.desktop");
  assert.match(readFileSync(entry, "utf8"), /^Exec=\/\S*tavlen %u$/m);

  // The window is up; minimised, it comes back when the link arrives.
  const [window] = await until(() => tavlenWindows(env, true).then((w) => (w.length > 0 ? w : null)));
  await run("xdotool", ["windowminimize", "--sync", window], { env });
  // Without a desktop session xdg-open reads the entry's Exec line itself.
  await run("xdg-open", [LINK], { env });
  await until(async () => (await tavlenWindows(env, true)).includes(window));
  assert.deepEqual(await tavlenWindows(env, true), [window], "the second copy made a window of its own");
  assert.equal(primary.exitCode, null, "the running copy ended");

  // The page's boot lines and no deep-link failure reached the log.
  const logs = join(home, "data", "com.orvek.tavlen", "logs");
  const text = () => readdirSync(logs).map((f) => readFileSync(join(logs, f), "utf8")).join("");
  await until(() => existsSync(logs) && text().includes("[boot]"));
  assert.doesNotMatch(text(), /\[deeplink\]/);
  void app;
});

// The program with the shipped commands and the real page (tests/programs/desktop_window_app),
// signed in to the stand-in with a browser sign-in and its channel downloaded here, all through
// the page itself: a note link opened with `xdg-open` opens that note in the running window.
// Secrets go to a keyring daemon of the test's own bus; the "browser" is a desktop entry of the
// test's home that fetches the address it is given, as a browser would follow the sign-in.
const desktopWindowApp = binary && testProgram("desktop_window_app");

async function privateKeyring(env) {
  const keyring = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"],
    { env, stdio: ["pipe", "ignore", "ignore"] });
  keyring.stdin.end("test-password");
  await new Promise((done) => keyring.on("exit", done));
  const owned = async () => (await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { env })
    .catch(() => ({ stdout: "" }))).stdout.includes("boolean true");
  await until(owned);
}

async function fetchingBrowser(env, home) {
  const script = join(home, "browser.mjs");
  writeFileSync(script, "await fetch(process.argv[2]).then((r) => r.text()).catch(() => {});\n");
  const entries = join(env.XDG_DATA_HOME, "applications");
  mkdirSync(entries, { recursive: true });
  writeFileSync(join(entries, "test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${process.execPath} ${script} %u\n` +
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  for (const type of ["x-scheme-handler/http", "x-scheme-handler/https"]) {
    await run("xdg-mime", ["default", "test-browser.desktop", type], { env });
  }
}

test("a note link opened with xdg-open opens that note in the running window", {
  skip: !binary && "TAVLEN_BINARY is not set", timeout: 300000 }, async (t) => {
  const { env: base, home } = await desktop(t);
  const standin = await startStandin();
  atEnd(t, () => standin.stop());
  const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
  const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
  const vault = standin.state.addVault({ organizationId: org.id, name: "Plans" });
  const plan = standin.state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
  const ideas = standin.state.addNote({ vaultId: vault.id, relPath: "Ideas/Harbour.md" });
  standin.docs.setText(plan.docId, "# Plan\n");
  standin.docs.setText(ideas.docId, "# Harbour\nA lighthouse.\n");

  const env = { ...base, PATH: `${dirname(process.execPath)}:${base.PATH}` };
  await privateKeyring(env);
  await fetchingBrowser(env, home);
  mkdirSync(join(env.XDG_CONFIG_HOME, "com.orvek.tavlen"), { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, "com.orvek.tavlen", "config.json"),
    JSON.stringify({ server_url: standin.url }));

  const primary = launch(t, [], env, desktopWindowApp);
  const app = follow(primary);
  await app.waitFor("window shown", 60000);
  const page = pageOf(primary, app);
  await page.click("Continue with Google");
  await page.click("Plans · Acme");
  await page.click("Use this folder");
  await page.click("Download here");
  await page.when(`document.querySelector(".sidebar-header .sidebar-channel-name")?.textContent === "Plans"`);
  const shown = `document.querySelector(".editor-column[data-path]")?.dataset.path`;
  assert.notEqual(await page.ask(shown), "Ideas/Harbour.md");

  // Minimised, the window comes back with the note the link names.
  const windows = async () => (await run("xdotool", ["search", "--onlyvisible", "--pid", String(primary.pid)], { env })
    .catch(() => ({ stdout: "" }))).stdout.split("\n").filter(Boolean);
  const [window] = await until(() => windows().then((w) => (w.length > 0 ? w : null)));
  await run("xdotool", ["windowminimize", "--sync", window], { env });
  await run("xdg-open", [`orvekvault://note/${org.id}/${ideas.docId}`], { env });
  await page.when(`${shown} === "Ideas/Harbour.md"`);
  await until(async () => (await windows()).includes(window));
  assert.deepEqual(await windows(), [window], "the running copy showed another window");
  assert.equal(primary.exitCode, null, "the running copy ended");
});
