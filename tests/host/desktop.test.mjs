// Desktop integration from outside. Serve mode: `lifecycle.json` and the login entry after a
// start, the launch-place and login commands, the wake relay fed by a stand-in of logind on a
// private bus. The window door under Xvfb with a private session bus (tests/programs/
// desktop_window_app): the notification-area icon registered with a StatusNotifierWatcher of the
// test's own and its menu driving the window and the quit flow, a close of the window hiding it
// to the tray (or, without a tray host, quitting), the quiet launch at login, the watchdog that
// quits when the page never answers, and the clipboard writer read back through GTK.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { binaryPath, eventLog, startServe, testProgram } from "./support.mjs";
import { atEnd, desktop, endGroup, firstLineOnFd3, follow, launch, startGroup } from "./window_support.mjs";

const peers = join(dirname(fileURLToPath(import.meta.url)), "desktop_peers.py");
const python = "/usr/bin/python3";
const windowApp = testProgram("desktop_window_app");
const entryOf = (home) => join(home, ".config", "autostart", "com.orvek.tavlen.desktop");

// A private bus of its own; its address.
async function privateBus(t) {
  const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--print-address=3"]);
  atEnd(t, () => endGroup(bus));
  return firstLineOnFd3(bus);
}

// One of the stand-ins of desktop_peers.py, followed line by line, fed with `send`.
function peer(t, mode, env) {
  const child = spawn(python, [peers, mode], { env, stdio: ["pipe", "pipe", "pipe"], detached: true });
  atEnd(t, () => {
    endGroup(child);
    child.stdin.destroy();
    child.stdout.destroy();
    child.stderr.destroy();
  });
  const run = follow(child);
  return { ...run, send: (line) => child.stdin.write(line + "\n") };
}

test("serve mode keeps lifecycle.json in its form, never registers itself to open at login and answers the launch commands",
  { timeout: 60000 }, async (t) => {
  const server = await startServe();
  atEnd(t, () => server.stop());
  const settings = join(server.home, ".config", "com.orvek.tavlen", "lifecycle.json");
  // A new installation started as a serve door: no login entry, the choice left open.
  assert.equal(existsSync(entryOf(server.home)), false);
  assert.equal(existsSync(dirname(entryOf(server.home))), false);
  const status = (enabled, ask = false) => ({ supported: true, enabled, ask, tray: false });
  assert.deepEqual((await server.call("get_open_at_login")).json, status(false));
  // The page may still turn it on and off.
  assert.deepEqual((await server.call("set_open_at_login", { enabled: true })).json, status(true));
  assert.match(readFileSync(entryOf(server.home), "utf8"), new RegExp(`\nExec=${binaryPath()} --at-login\n`));
  assert.equal(readFileSync(settings, "utf8"),
    '{\n  "login": "settled",\n  "close_notice_seen": false,\n  "restart_mark": null\n}');
  assert.deepEqual((await server.call("set_open_at_login", { enabled: false })).json, status(false));
  assert.equal(existsSync(entryOf(server.home)), false);
  const refused = await server.call("set_open_at_login", { enabled: "yes" });
  assert.equal(refused.status, 400);
  assert.match(refused.text, /^invalid args `enabled` for command `set_open_at_login`: /);

  assert.equal((await server.call("update_launch_place")).json, "unknown");
  const move = await server.call("move_to_applications");
  assert.deepEqual([move.status, move.text], [400, "Moving into Applications is only for a Mac."]);
  const clip = await server.call("clipboard_write", { text: "a", expected: "a" });
  assert.deepEqual([clip.status, clip.text], [400, "runtime error: failed to send message to the webview"]);
  const name = (await server.call("computer_name")).json;
  assert.equal(typeof name, "string");
  assert.ok(name.length > 0 && [...name].length <= 40);
  // No window and no quit flow: these answer and change nothing.
  assert.equal((await server.call("quit_ready")).json, null);
  assert.equal((await server.call("reveal_on_launch")).json, true);
  assert.equal((await server.call("set_tray_status", { text: "x" })).json, null);
  assert.equal((await server.call("set_tray_status", {})).status, 400);
  assert.equal((await server.call("note_update_restart")).json, null);
  assert.match(readFileSync(settings, "utf8"), /"restart_mark": \{\n {4}"at_ms": \d+,\n {4}"hidden": false\n {2}\}\n\}$/);
  assert.equal((await server.call("clear_update_restart")).json, null);
  assert.match(readFileSync(settings, "utf8"), /"restart_mark": null\n\}$/);
});

test("a wake from logind reaches the page once, and a second within 5 s is dropped",
  { timeout: 60000 }, async (t) => {
  const address = await privateBus(t);
  const login1 = peer(t, "login1", { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: address });
  await login1.waitFor("owned");
  const server = await startServe({ env: { DBUS_SYSTEM_BUS_ADDRESS: address } });
  atEnd(t, () => server.stop());
  const log = await eventLog(server);
  atEnd(t, () => log.close());
  const woke = () => log.events.filter((e) => e.name === "system-woke").length;

  login1.send("sleep");
  login1.send("wake");
  await log.waitFor((e) => e.name === "system-woke");
  login1.send("wake");
  await login1.waitFor("sent wake");
  // The relay's gap is 5 s from the first wake: one sent after it is relayed, so a count of two
  // shows the one in between was dropped.
  await new Promise((resolve) => setTimeout(resolve, 5200));
  login1.send("wake");
  await log.waitFor(() => woke() >= 2);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(woke(), 2);
  assert.deepEqual(log.events.find((e) => e.name === "system-woke").data, null);
});

// Polls `condition` until it holds, for at most 20 s.
async function waitUntil(condition) {
  const deadline = Date.now() + 20000;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error("the condition never held");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const windowTest = { skip: !existsSync(windowApp) && "desktop_window_app was not built", timeout: 120000 };

// The window program with the session's env; its runner with `call` for stdin commands.
function window(t, args, env) {
  const child = launch(t, args, env, windowApp);
  const run = follow(child);
  let calls = 0;
  return {
    ...run,
    async visible() {
      const before = run.lines.filter((l) => l.startsWith("visible: ")).length;
      child.stdin.write("visible?\n");
      await run.waitFor(() => run.lines.filter((l) => l.startsWith("visible: ")).length > before);
      return run.lines.filter((l) => l.startsWith("visible: "))[before] === "visible: true";
    },
    async call(name, args) {
      const id = ++calls;
      child.stdin.write(`${id} ${name} ${JSON.stringify(args ?? {})}\n`);
      return (await run.waitFor((l) => l.startsWith(`answer ${id} `))).slice(`answer ${id} `.length);
    },
  };
}

test("the tray icon registers with the watcher, keeps a quiet launch hidden, opens the window, hides it on close and quits through the page",
  windowTest, async (t) => {
  const { env, home } = await desktop(t);
  const watcher = peer(t, "watcher", env);
  await watcher.waitFor("watching");
  const clipboard = peer(t, "display", env);
  await clipboard.waitFor("ready");
  const app = window(t, ["--at-login"], env);
  await watcher.waitFor(/^registered Tavlen \//);
  await app.waitFor(/\[lifecycle\] tray icon ready; closing the window hides it$/);
  await app.waitFor("command: reveal_on_launch");
  await app.waitFor(/\[lifecycle\] quiet launch: the window stays hidden$/);
  assert.ok(!app.lines.includes("window shown"));

  // The status line reads "Starting" until the page names its state ("No channel open").
  const layouts = () => watcher.lines.filter((l) => l.startsWith("layout "));
  let layout;
  do {
    const count = layouts().length;
    watcher.send("layout");
    await watcher.waitFor(() => layouts().length > count);
    layout = JSON.parse(layouts().at(-1).slice(7));
    assert.ok(["Starting", "No channel open"].includes(layout[1].label), layout[1].label);
  } while (layout[1].label !== "No channel open");
  assert.deepEqual(layout.map((e) => [e.label, e.type, e.enabled]), [
    ["Open Tavlen", "standard", true], ["No channel open", "standard", false], ["", "separator", true],
    ["Quit Tavlen", "standard", true]]);
  // The page names its state again while it settles after boot; the host's text is checked once a
  // set of its own is the last one the tray shows.
  for (let tries = 0; ; tries += 1) {
    assert.equal(await app.call("set_tray_status", { text: "  Two \n channels " }), "json null");
    const count = layouts().length;
    watcher.send("layout");
    await watcher.waitFor(() => layouts().length > count);
    if (layouts().at(-1).includes('"Two channels"')) break;
    assert.ok(tries < 20, `the tray never showed the set text: ${layouts().at(-1)}`);
  }

  watcher.send("click Open Tavlen");
  await app.waitFor("window shown");

  // With an icon, the first close only sends the close notice; the next hides the window to the
  // tray and records that the notice was seen.
  const settings = join(home, "config", "com.orvek.tavlen", "lifecycle.json");
  clipboard.send("close Tavlen");
  await clipboard.waitFor("closed 1");
  assert.equal(await app.visible(), true);
  clipboard.send("close Tavlen");
  await waitUntil(async () => !(await app.visible()));
  assert.match(readFileSync(settings, "utf8"), /"close_notice_seen": true/);
  watcher.send("click Open Tavlen");
  await waitUntil(async () => app.visible());

  // The clipboard is replaced only while it still holds what the caller expects.
  clipboard.send(`set ${JSON.stringify("before\n")}`);
  await clipboard.waitFor("set");
  assert.equal(await app.call("clipboard_write", { text: "after", html: "<b>after</b>", expected: "before" }),
    "json false");  // nothing is trimmed
  clipboard.send("get");
  assert.deepEqual(JSON.parse((await clipboard.waitFor(/^got /)).slice(4)), { text: "before\n", html: null });
  assert.equal(await app.call("clipboard_write", { text: "after", html: "<b>after</b>", expected: "before\n" }),
    "json true");
  clipboard.send("get");
  await clipboard.waitFor((l) => l.startsWith("got ") && l.includes("after"));
  assert.deepEqual(JSON.parse(clipboard.lines.filter((l) => l.startsWith("got ")).at(-1).slice(4)),
    { text: "after", html: "<b>after</b>" });

  // "Quit Tavlen" asks the page, which saves and answers quit_ready; the program ends with 0.
  watcher.send("click Quit Tavlen");
  await app.waitFor(/\[lifecycle\] quit asked for: saving and stopping sync first$/);
  await app.waitFor("command: quit_ready");
  await app.waitFor(/\[lifecycle\] saved and stopped; quitting$/);
  assert.equal(await app.exited, 0);
});

test("the secondary activation opens a quiet launch; without an answer from the page the watchdog quits after 8 s", windowTest, async (t) => {
  const { env } = await desktop(t);
  const watcher = peer(t, "watcher", env);
  await watcher.waitFor("watching");
  const app = window(t, ["--at-login"], { ...env, TAVLEN_TEST_IGNORE_QUIT: "1" });
  await watcher.waitFor(/^registered /);
  await app.waitFor("command: reveal_on_launch");
  // The tray host's secondary activation stands for the left click: it opens the window.
  watcher.send("activate");
  await app.waitFor("window shown");
  watcher.send("click Quit Tavlen");
  await app.waitFor("command: quit_ready");
  await app.waitFor(/\[lifecycle\] the window did not finish saving in time; quitting$/, 20000);
  assert.equal(await app.exited, 0);
});

test("without a tray host a launch at login shows the window, says so once, and closing it quits", windowTest,
  async (t) => {
  const { env } = await desktop(t);
  const display = peer(t, "display", env);
  await display.waitFor("ready");
  const app = window(t, ["--at-login"], env);
  await app.waitFor("window shown");
  const warned = app.lines.filter((l) => l.includes("[lifecycle] no tray icon ("));
  assert.equal(warned.length, 1);
  assert.match(warned[0], /no tray icon \(no StatusNotifierWatcher on the session bus\); closing the window quits$/);
  assert.equal(await app.call("reveal_on_launch"), "json true");
  // The close is asked of the page, so it waits until the page has booted and asked for itself.
  await app.waitFor("command: reveal_on_launch");
  display.send("close Tavlen");
  await app.waitFor("command: quit_ready");
  assert.equal(await app.exited, 0);
});
