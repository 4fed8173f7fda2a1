// The window's file dialogs under Xvfb: the page asks for a folder through a command (the
// process's file dialogs, which a worker waits for) and through the dialog plug-in; each time
// GTK's file chooser is shown over the main window, is cancelled with Escape, and the answer is
// null. Runs the test program `window_app` built beside the binary; xdotool and xprop find the
// chooser, xdotool closes it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { promisify } from "node:util";
import { desktop, follow, launch, windowApp } from "./window_support.mjs";

const run = promisify(execFile);

// The visible window whose role is GTK's file chooser (xprop tells the role), waited for up to 30 s.
async function chooser(env) {
  const deadline = Date.now() + 30000;
  for (;;) {
    let visible = [];
    try {
      visible = (await run("xdotool", ["search", "--onlyvisible", "--name", ""], { env })).stdout.trim().split("\n");
    } catch {
      // xdotool answers 1 while nothing matches
    }
    for (const window of visible.filter(Boolean)) {
      const { stdout } = await run("xprop", ["-id", window, "WM_WINDOW_ROLE"], { env }).catch(() => ({ stdout: "" }));
      if (stdout.includes('"GtkFileChooserDialog"')) return window;
    }
    if (Date.now() > deadline) throw new Error("no file chooser was shown");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function cancel(env) {
  const window = await chooser(env);
  await run("xdotool", ["windowfocus", "--sync", window], { env });
  await run("xdotool", ["key", "--clearmodifiers", "Escape"], { env });
}

const reports = (r) => r.lines.filter((l) => l.startsWith("report: ")).map((l) => JSON.parse(l.slice(8)));

test("the file chooser is shown over the window and a cancelled one answers null",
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
});
