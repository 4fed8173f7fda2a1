// The window's file dialogs under Xvfb: the page asks for a folder through a command (the
// process's file dialogs, which a worker waits for) and through the dialog plug-in; each time
// GTK's file chooser is shown over the main window, is cancelled with Escape, and the answer is
// null; the page's confirm is a native message box that answers true for OK. Runs the test
// program `window_app` built beside the binary; xdotool and xprop find the dialogs, xdotool
// answers them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { promisify } from "node:util";
import { desktop, follow, launch, windowApp } from "./window_support.mjs";

const run = promisify(execFile);

// The visible window whose properties (as xprop prints them) pass `wanted`, waited for up to 30 s.
async function shownWindow(env, wanted) {
  const deadline = Date.now() + 30000;
  for (;;) {
    let visible = [];
    try {
      visible = (await run("xdotool", ["search", "--onlyvisible", "--name", ""], { env })).stdout.trim().split("\n");
    } catch {
      // xdotool answers 1 while nothing matches
    }
    for (const window of visible.filter(Boolean)) {
      const { stdout } = await run("xprop", ["-id", window], { env }).catch(() => ({ stdout: "" }));
      if (wanted(stdout)) return window;
    }
    if (Date.now() > deadline) throw new Error(`no window ${wanted} was shown`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function press(env, window, key) {
  await run("xdotool", ["windowfocus", "--sync", window], { env });
  await run("xdotool", ["key", "--clearmodifiers", key], { env });
}

const isChooser = (props) => props.includes('WM_WINDOW_ROLE(STRING) = "GtkFileChooserDialog"');
const isMessageBox = (props) => props.includes("_NET_WM_WINDOW_TYPE_DIALOG") && !isChooser(props);
const cancel = async (env) => press(env, await shownWindow(env, isChooser), "Escape");

const reports = (r) => r.lines.filter((l) => l.startsWith("report: ")).map((l) => JSON.parse(l.slice(8)));

test("the file chooser is shown over the window, a cancelled one answers null, and confirm is native",
  { skip: (!existsSync(windowApp) && "window_app was not built") || false, timeout: 90000 }, async (t) => {
  const { env } = await desktop(t);
  const child = launch(t, [], { ...env, TAVLEN_TEST_DIALOGS: "1" });
  const r = follow(child);
  await r.waitFor("page loaded");

  await cancel(env);
  await r.waitFor("dialog answered: null");
  await r.waitFor(/^report: \{"picked"/);
  assert.deepEqual(reports(r).find((x) => x.picked).picked, [200, "null"]);

  await cancel(env);
  await r.waitFor(/^report: \{"opened"/);
  assert.deepEqual(reports(r).find((x) => x.opened).opened, [200, "null"]);

  // The page's confirm is a native message box; Enter answers OK.
  await press(env, await shownWindow(env, isMessageBox), "Return");
  await r.waitFor(/^report: \{"confirmed"/);
  assert.equal(reports(r).find((x) => "confirmed" in x).confirmed, true);
});
