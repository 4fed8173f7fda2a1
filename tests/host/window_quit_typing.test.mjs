// A quit right after typing: the real window door and page under Xvfb, a note of a local channel
// open in the editor, a line typed into it with real key events (xdotool), and at once "Quit
// Tavlen" from the tray or SIGTERM to the program. The program must end with 0 through the page's
// answer, not the watchdog, with the page's last write of the note on disk, and the note's file must
// hold the typed line once, whole. Each way runs RUNS times, a new launch each.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { testProgram } from "./support.mjs";
import { desktop, desktopPeer, endGroupAndWait, follow, launch, pageOf } from "./window_support.mjs";

const RUNS = 10;
const DRAFT = "Draft\n";

const windowApp = testProgram("desktop_window_app");
const xdotool = "/usr/bin/xdotool";
const skip = (!existsSync(windowApp) && "desktop_window_app was not built") || (!existsSync(xdotool) && "no xdotool");
const run = promisify(execFile);

// One launch of the program on the desktop, with `call` for commands on its standard input.
async function launched(t, env) {
  const child = launch(t, [], env, windowApp);
  const app = follow(child);
  let calls = 0;
  const call = async (name, args) => {
    const id = ++calls;
    child.stdin.write(`${id} ${name} ${JSON.stringify(args)}\n`);
    const answer = (await app.waitFor((l) => l.startsWith(`answer ${id} `))).slice(`answer ${id} `.length);
    assert.match(answer, /^json /, `${name}: ${answer}`);
    return JSON.parse(answer.slice(5));
  };
  // The page has wired the host's events once it asks for the reveal.
  await app.waitFor("command: reveal_on_launch", 60000);
  return { child, app, call, page: pageOf(child, app) };
}

const channelShown = (name) => `document.querySelector(".sidebar-header .sidebar-channel-name")?.textContent === ${JSON.stringify(name)}`;
const row = (note) => `document.querySelector('.sidebar-tree-wrap [role="treeitem"][data-path="${note}"]')`;

// Opens the channel at `folder` unless the page shows it already (a launch reopens the last one),
// then `note` from its row in the tree, and puts the keyboard's focus at the end of its text.
async function noteInEditor({ child, app, call, page }, env, folder, note) {
  // Asked before the page's start has ended, a launch that reopens the channel may not show it yet.
  await page.when(`performance.getEntriesByName("context:boot:boot-ended").length > 0`);
  if (!(await page.ask(channelShown("Notes")))) {
    // The page shows a channel opened behind its back once it loads again.
    await call("open_vault", { path: folder });
    const reveals = app.lines.filter((l) => l === "command: reveal_on_launch").length;
    child.stdin.write("script location.reload()\n");
    await app.waitFor(() => app.lines.filter((l) => l === "command: reveal_on_launch").length > reveals, 60000);
    await page.when(channelShown("Notes"));
  }
  await page.when(`!!${row(note)}`);
  assert.equal(await page.ask(`${row(note)}.click() ?? true`), true);
  await page.when(`document.querySelector(".editor-column")?.dataset.path === "${note}" &&
    [...document.querySelectorAll(".editor-column .cm-line")].some((l) => l.textContent === "Draft")`);
  await run(xdotool, ["search", "--name", "^Tavlen$", "windowfocus", "--sync"], { env });
  await page.ask(`document.querySelector(".editor-column .cm-content").focus() ?? true`);
  await page.when(`!!document.activeElement?.closest(".cm-content")`);
  await run(xdotool, ["key", "--delay", "30", "ctrl+End"], { env });
}

// Each run types a line into a new note and quits at once. A run's outcome: the exit status,
// whether the watchdog ended the program, the note's text on disk, the text of the page's last
// write of it, and how many of the page's document updates (one a key) the host got after that write.
async function typeThenQuit(t, how) {
  const { env: session, home } = await desktop(t);
  const env = { ...session, TAVLEN_TEST_SAY_CALLS: "1" };
  const watcher = desktopPeer(t, "watcher", env);
  await watcher.waitFor("watching");
  const parent = join(home, "Documents");
  mkdirSync(parent, { recursive: true });
  let folder;
  const outcomes = [];
  for (let i = 0; i < RUNS; i++) {
    const started = Date.now();
    const program = await launched(t, env);
    await watcher.waitFor(() => watcher.lines.filter((l) => /^registered Tavlen \//.test(l)).length > i);
    if (folder === undefined) {
      const made = await program.call("create_local_workspace", { parent, name: "Team", channel: "Notes" });
      folder = made.channels[0].path;
    }
    const note = `Typed ${i}.md`;
    writeFileSync(join(folder, note), DRAFT);
    await noteInEditor(program, env, folder, note);
    const line = `Typed ${how} ${i}: the quick brown fox jumps over 0123456789.`;
    await run(xdotool, ["type", "--delay", "30", line], { env });
    if (how === "tray") watcher.send("click Quit Tavlen");
    else process.kill(program.child.pid, "SIGTERM");
    const status = await program.app.exited;
    await endGroupAndWait(program.child);
    const lines = program.app.lines;
    const writes = lines.flatMap((l, at) => {
      if (!l.startsWith("call: write_note ")) return [];
      const args = JSON.parse(l.slice("call: write_note ".length));
      return args.path === note ? [{ at, content: args.content }] : [];
    });
    const last = writes.at(-1) ?? { at: -1, content: DRAFT };
    // From the quit request to the page's answer, by the log's clock.
    const logged = (text) => {
      // "[2026-01-05 9:04:07.125 +00:00:00]…": the hour unpadded, the fraction without its last zeros.
      const at = /^\[(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)\.(\d+)/.exec(lines.find((l) => l.endsWith(text)) ?? "");
      return at ? Date.UTC(at[1], at[2] - 1, at[3], at[4], at[5], at[6], (at[7] + "00").slice(0, 3)) : NaN;
    };
    const answeredMs = logged("[lifecycle] saved and stopped; quitting") - logged("[lifecycle] quit asked for: saving and stopping sync first");
    const outcome = {
      status,
      watchdog: lines.some((l) => l.includes("did not finish saving in time")),
      text: readFileSync(join(folder, note), "utf8"),
      lastWrite: last.content,
      updatesAfterWrite: lines.slice(last.at + 1).filter((l) => l === "call: append_yjs_update").length,
      expected: DRAFT + line,
    };
    outcomes.push(outcome);
    console.log(`${how} ${i}: ${outcome.text.length - DRAFT.length} of ${line.length} typed characters on disk` +
      `${outcome.text === outcome.expected ? "" : ` (${JSON.stringify(outcome.text.slice(DRAFT.length))})`}, ` +
      `${outcome.updatesAfterWrite} updates after the last write, the page answered ${answeredMs} ms after the request, ` +
      `${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
  return outcomes;
}

for (const [how, title] of [["tray", "Quit Tavlen from the tray"], ["sigterm", "SIGTERM"]]) {
  test(`${title} right after typing`, { skip, timeout: 900000 }, async (t) => {
    const outcomes = await typeThenQuit(t, how);
    await t.test("ends the program with 0 through the page's answer, with the page's last write on disk", () => {
      assert.deepEqual(
        outcomes.map((o) => ({ status: o.status, watchdog: o.watchdog, text: o.text })),
        outcomes.map((o) => ({ status: 0, watchdog: false, text: o.lastWrite })),
      );
    });
    // The quit request overtakes keys the web view still holds for a busy page; the window puts a
    // mark behind them, and the page waits for it before its final save.
    await t.test("keeps every typed character once", () => {
      assert.deepEqual(outcomes.map((o) => o.text), outcomes.map((o) => o.expected));
    });
  });
}
