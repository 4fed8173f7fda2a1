// The window door under Xvfb, in a private D-Bus session: the program starts, the page loads from
// the embedded table, calls commands and gets events, the window becomes visible; a second launch
// hands its arguments (a deep link) to the first and ends; the page's security policy refuses a
// script from another origin; the page's local storage outlives a restart. A snapshot of the web
// view is kept in the build folder (artefacts/window-snapshot.png). Runs the test program `window_app` that is built beside the
// binary: the window door with a small command table of its own. The program itself opens its
// window through the window module beside it, and says so in one line when the module is missing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";

const binary = process.env.TAVLEN_BINARY;
const build = binary ? dirname(binary) : "";
const windowApp = join(build, "window_app");

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk.toString();
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on("end", () => reject(new Error(`ended before a line: ${text}`)));
  });
}

// A display and a session bus of our own, ended with the test. Each runs in a process group of
// its own, killed whole: services the bus starts (the accessibility registry) would otherwise
// outlive it. Their first line comes on fd 3, which is closed once read, so that nothing they
// leave behind holds this process's event loop open.
function startGroup(command, args) {
  return spawn(command, args, { stdio: ["ignore", "ignore", "ignore", "pipe"], detached: true });
}
function endGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // already gone
  }
}
// Starts window_app (or `program`) in a group of its own; the test's end kills the group (the web
// view's helper processes included) and closes the output streams.
function launch(t, args, env, program = windowApp) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  t.after(() => {
    endGroup(child);
    child.stdout.destroy();
    child.stderr.destroy();
  });
  return child;
}
async function firstLineOnFd3(child) {
  try {
    return await firstLine(child.stdio[3]);
  } finally {
    child.stdio[3].destroy();
  }
}
async function desktop(t) {
  const xvfb = startGroup("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"]);
  t.after(() => endGroup(xvfb));
  const display = `:${await firstLineOnFd3(xvfb)}`;
  const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--print-address=3"]);
  t.after(() => endGroup(bus));
  const address = await firstLineOnFd3(bus);
  const home = mkdtempSync(join(tmpdir(), "tavlen-window-"));
  t.after(() => rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }));
  return {
    home,
    env: {
      PATH: process.env.PATH,
      ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
      HOME: home,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_RUNTIME_DIR: home,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: address,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      // WebKit's sandbox cannot start as root in a test machine; tests only.
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    },
  };
}

// Follows a running window_app line by line.
function follow(child) {
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.match(line)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  let stderr = "";
  child.stderr.on("data", (c) => (stderr += c));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return {
    lines,
    exited,
    stderr: () => stderr,
    waitFor(match, ms = 30000) {
      const test = typeof match === "string" ? (l) => l === match : (l) => match.test(l);
      const seen = lines.find(test);
      if (seen !== undefined) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no line ${match} in:\n${lines.join("\n")}\n${stderr}`)), ms);
        waiters.push({ match: test, resolve: (l) => (clearTimeout(timer), resolve(l)) });
      });
    },
  };
}

const reports = (run) =>
  run.lines.filter((l) => l.startsWith("report: ")).map((l) => JSON.parse(l.slice("report: ".length)));

test("the window door starts, serves the page, answers commands, delivers events and stays one instance",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 90000 }, async (t) => {
  const { env } = await desktop(t);
  const artefacts = join(build, "artefacts");
  mkdirSync(artefacts, { recursive: true });
  const snapshot = join(artefacts, "window-snapshot.png");
  rmSync(snapshot, { force: true });

  const primary = launch(t, [], {
    ...env, TAVLEN_SNAPSHOT: snapshot, TAVLEN_TEST_PROBES: "1", TAVLEN_TEST_QUIT_AFTER_DEEP_LINK: "1" });
  const run = follow(primary);

  // The page loaded from the embedded table and asked for the window; the window showed.
  await run.waitFor("page loaded");
  await run.waitFor("command: reveal_on_launch");
  await run.waitFor("window shown");
  await run.waitFor(/^snapshot: /);
  assert.equal(run.lines.find((l) => l.startsWith("snapshot: ")), "snapshot: ok");
  const png = readFileSync(snapshot);
  assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
  assert.ok(statSync(snapshot).size > 1000);

  // The setup hook sized the window to the work area of the 1920 × 1080 screen.
  assert.match(run.lines.join("\n"), /\[window\] sized to 1517×950 on a 1920×1080 work area/);

  // The policy: the hashed first-paint script ran and the stylesheet applied; a script from another
  // origin and an unlisted inline script were refused.
  // Each report arrives on its own request, in no fixed order; wait for all of them.
  await run.waitFor(/"theme"/);
  await run.waitFor(/"unknown"/);
  await run.waitFor(/"storage"/);
  await run.waitFor(/"refused".*"inline"|"inline".*"refused"/);
  await run.waitFor(/"refused".*foreign\.js/);
  const seen = reports(run);
  const page = seen.find((r) => "theme" in r);
  assert.equal(page.theme, "light");
  assert.equal(page.inlineRan, false);
  assert.equal(page.background, "rgb(247, 246, 251)");
  const refused = seen.filter((r) => "refused" in r).map((r) => [r.refused, r.directive.replace(/-elem$/, "")]);
  assert.deepEqual(refused.sort(), [["http://127.0.0.1:9/foreign.js", "script-src"], ["inline", "script-src"]]);
  const answers = seen.find((r) => "unknown" in r);
  assert.deepEqual(answers, {
    unknown: [400, "Command no_such_command not found"],
    bytes: [[0, 1, 2, 255], "application/octet-stream"],
    shell: [400, "the page may not call the shell operation fs:write-file"],
  });

  // A second launch with a deep link ends at once and its link reaches the page of the first.
  const second = launch(t, ["orvekvault://note/org-1/doc-2"], env);
  const secondRun = follow(second);
  assert.equal(await secondRun.exited, 0);
  assert.ok(!secondRun.lines.includes("page loaded"), "the second launch made a window of its own");
  await run.waitFor("second instance: orvekvault://note/org-1/doc-2");
  await run.waitFor(/"deep-link:\/\/new-url"/);
  assert.deepEqual(
    reports(run).find((r) => r.event === "deep-link://new-url"),
    { event: "deep-link://new-url", payload: ["orvekvault://note/org-1/doc-2"] });

  // The host asks the page to quit; the page answers with quit_ready and the program ends.
  await run.waitFor("command: quit_ready");
  assert.equal(await run.exited, 0);

  // The page's local storage outlives the run: the next start finds what this one kept.
  assert.deepEqual(reports(run).find((r) => "storage" in r), { storage: null });
  const again = launch(t, [], { ...env, TAVLEN_TEST_PROBES: "1" });
  const rerun = follow(again);
  await rerun.waitFor(/"storage"/);
  assert.deepEqual(reports(rerun).find((r) => "storage" in r), { storage: "kept" });
});

test("a channel picture loads as an <img> from the page's own origin; a link leaving the channel is refused",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env, home } = await desktop(t);
  const channel = join(home, "channel");
  mkdirSync(channel, { recursive: true });
  // A 1x1 PNG, and a link inside the channel to a picture outside it.
  const dot = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==", "base64");
  writeFileSync(join(channel, "dot.png"), dot);
  writeFileSync(join(home, "outside.png"), dot);
  symlinkSync(join(home, "outside.png"), join(channel, "away.png"));
  const run = follow(launch(t, [], { ...env, TAVLEN_TEST_PICTURE: channel }));
  assert.equal(await run.waitFor(/^away: /), "away: a linked folder or file inside the channel is not followed");
  await run.waitFor(/"picture"/);
  assert.deepEqual(reports(run).find((r) => "picture" in r), { picture: [1, 1] });
});

test("a window that the page never reveals is shown by the watchdog",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env } = await desktop(t);
  // A page that cannot call the host: reveal_on_launch is refused.
  const child = launch(t, [], { ...env, TAVLEN_TEST_REFUSE_REVEAL: "1" });
  const run = follow(child);
  await run.waitFor("window shown");
  assert.match(run.lines.join("\n"), /\[WARN\] \[app\] \[window\] frontend never revealed the window in 1500ms; showing it anyway/);
  child.kill("SIGTERM");
});

test("the program opens its window through the window module beside it",
  { skip: !existsSync(join(build, "tavlen-window.so")) && "the window module was not built", timeout: 90000 }, async (t) => {
  const { env } = await desktop(t);
  const child = launch(t, [], env, binary);
  const run = follow(child);
  // The whole program starts here, the page's first load included; a busy machine takes its time.
  await run.waitFor(/\[window\] sized to 1517×950 on a 1920×1080 work area/, 75000);
  // Ended here, with its web processes, before the home folder it writes into is removed.
  endGroup(child);
  await run.exited;
});

test("without its window module the program says so in one line and fails",
  { skip: !binary && "TAVLEN_BINARY is not set", timeout: 30000 }, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), "tavlen-no-module-"));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const alone = join(folder, "tavlen");
  copyFileSync(binary, alone);
  const env = { PATH: process.env.PATH, HOME: folder, DISPLAY: ":99",
                ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}) };
  const child = launch(t, [], env, alone);
  const run = follow(child);
  // "close" comes once the streams are read to their end, after "exit".
  const status = await new Promise((resolve) => child.on("close", (code) => resolve(code)));
  assert.equal(status, 1);
  const lines = run.stderr().trimEnd().split("\n");
  assert.equal(lines.length, 1, run.stderr());
  assert.match(lines[0], new RegExp(`^tavlen: could not load the window module ${join(folder, "tavlen-window.so")}: .*No such file`));
});
