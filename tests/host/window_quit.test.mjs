// The page's side of the window's lifecycle, under Xvfb with a notification-area watcher of the
// test's own (desktop_peers.py): with a tray icon, the first close of the window raises the page's
// close notice, and dismissing it (Enter on its "OK") hides the window, also when the close came
// before the page had started or while it reloaded; "Quit Tavlen" from the tray and Ctrl+Q in the
// window run the page's quit flow, which answers quit_ready, and the program ends with 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { testProgram } from "./support.mjs";
import { desktop, desktopPeer, follow, launch, pageOf } from "./window_support.mjs";

const windowApp = testProgram("desktop_window_app");
const skip = (!existsSync(windowApp) && "desktop_window_app was not built") || (!existsSync("/usr/bin/xdotool") && "no xdotool");

// A key on the window titled Tavlen, focused without a window manager.
const pressKey = (env, key) =>
  new Promise((done) =>
    execFile("/usr/bin/xdotool", ["search", "--name", "^Tavlen$", "windowfocus", "--sync", "key", key], { env }, () =>
      done(),
    ),
  );
const pressEnter = (env) => pressKey(env, "Return");

// The program with a tray watcher and a display peer of its own; `extra` is added to its environment.
async function start(t, extra = {}) {
  const { env, home } = await desktop(t);
  const watcher = desktopPeer(t, "watcher", env);
  await watcher.waitFor("watching");
  const display = desktopPeer(t, "display", env);
  await display.waitFor("ready");
  const child = launch(t, [], { ...env, ...extra }, windowApp);
  const app = follow(child);
  const visible = async () => {
    const before = app.lines.filter((l) => l.startsWith("visible: ")).length;
    child.stdin.write("visible?\n");
    await app.waitFor(() => app.lines.filter((l) => l.startsWith("visible: ")).length > before);
    return app.lines.filter((l) => l.startsWith("visible: "))[before] === "visible: true";
  };
  const page = pageOf(child, app);
  // The notice keeps the window until it is dismissed: once it shows, Enter on its "OK" until the
  // window hides.
  const dismissNotice = async () => {
    await page.when(`document.querySelector("dialog.close-notice")?.open === true`);
    assert.equal(await visible(), true);
    const deadline = Date.now() + 60000;
    while (await visible()) {
      assert.ok(Date.now() < deadline, "the close notice never hid the window");
      await pressEnter(env);
    }
    assert.match(readFileSync(join(home, "config", "com.orvek.tavlen", "lifecycle.json"), "utf8"),
      /"close_notice_seen": true/);
  };
  return { watcher, display, app, child, env, dismissNotice };
}

test("the close notice hides the window once dismissed, and Quit from the tray ends the program through the page",
  { skip, timeout: 120000 }, async (t) => {
  const { watcher, display, app, dismissNotice } = await start(t);
  await watcher.waitFor(/^registered Tavlen \//);
  await app.waitFor("command: reveal_on_launch");
  await app.waitFor("window shown");
  // The page hears the window's close once its start-up has wired the host's events: the line
  // that lets background runs start comes after that.
  await app.waitFor(/background bulk runs may start/);

  // The first close only raises the notice: the window stays until the notice is dismissed.
  display.send("close Tavlen");
  await display.waitFor("closed 1");
  await dismissNotice();

  // Quit from the tray: the page runs its quit flow and answers; the program ends cleanly.
  watcher.send("click Quit Tavlen");
  await app.waitFor(/\[lifecycle\] quit asked for: saving and stopping sync first$/);
  await app.waitFor("command: quit_ready");
  await app.waitFor(/\[lifecycle\] saved and stopped; quitting$/);
  assert.equal(await app.exited, 0);
});

test("a close right after the window maps, before the page has started, still raises the notice",
  { skip, timeout: 120000 }, async (t) => {
  // The window is shown at once, as the reveal watchdog does when the page is slow to start.
  const { display, app, dismissNotice } = await start(t, { TAVLEN_TEST_REVEAL_AT_ONCE: "1" });
  await app.waitFor("window shown");
  display.send("close Tavlen");
  await display.waitFor("closed 1");
  // The close came before the page said it listens, and is handed to it once it does.
  await app.waitFor(/\[lifecycle\] the page has not started yet; the close notice waits for it$/);
  await app.waitFor("command: reveal_on_launch");
  await dismissNotice();
});

test("a close as the page reloads is raised by the reloaded page", { skip, timeout: 120000 }, async (t) => {
  const { display, app, child, dismissNotice } = await start(t);
  await app.waitFor("command: reveal_on_launch");
  await app.waitFor(/background bulk runs may start/);
  // Whether the close reaches the page before it goes or while the new one starts, the new one
  // raises the notice.
  child.stdin.write("script location.reload()\n");
  display.send("close Tavlen");
  await display.waitFor("closed 1");
  await app.waitFor(() => app.lines.filter((l) => l === "command: reveal_on_launch").length === 2);
  await dismissNotice();
});

test("Ctrl+Q in the window runs the page's quit flow and the program ends with 0", { skip, timeout: 120000 }, async (t) => {
  const { app, env } = await start(t);
  await app.waitFor("command: reveal_on_launch");
  await app.waitFor(/background bulk runs may start/);
  await pressKey(env, "ctrl+q");
  await app.waitFor(/\[lifecycle\] quit asked for: saving and stopping sync first$/);
  await app.waitFor("command: quit_ready");
  assert.equal(await app.exited, 0);
});
