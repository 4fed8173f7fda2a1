// Helpers of the window tests: a display (Xvfb) and a session bus of their own, programs started
// in process groups of their own and followed line by line.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const binary = process.env.TAVLEN_BINARY;
export const build = binary ? dirname(binary) : "";
export const windowApp = join(build, "window_app");

export function firstLine(stream) {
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
export function startGroup(command, args) {
  return spawn(command, args, { stdio: ["ignore", "ignore", "ignore", "pipe"], detached: true });
}
export function endGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // already gone
  }
}
// Kills the group and waits, up to 3 s, until none of its processes is left (a killed process
// may still finish the write it was in).
export async function endGroupAndWait(child) {
  endGroup(child);
  for (const end = Date.now() + 3000; Date.now() < end; ) {
    try {
      process.kill(-child.pid, 0);
    } catch {
      return;
    }
    await new Promise((done) => setTimeout(done, 50));
  }
}

// What a test set up is taken down in the reverse order: the programs it started end before the
// display, the bus and the home folder they wrote into go. The first call registers one after
// hook that runs the list from its end.
const ends = new WeakMap();
export function atEnd(t, fn) {
  let list = ends.get(t);
  if (!list) {
    list = [];
    ends.set(t, list);
    t.after(async () => {
      while (list.length) await list.pop()();
    });
  }
  list.push(fn);
}

// Starts `program` in a group of its own, its standard streams piped; the test's end kills the
// group (the web view's helper processes included) and closes the streams.
export function launch(t, args, env, program = windowApp) {
  const child = spawn(program, args, { env, stdio: ["pipe", "pipe", "pipe"], detached: true });
  atEnd(t, async () => {
    await endGroupAndWait(child);
    child.stdin.destroy();
    child.stdout.destroy();
    child.stderr.destroy();
  });
  return child;
}
export async function firstLineOnFd3(child) {
  try {
    return await firstLine(child.stdio[3]);
  } finally {
    child.stdio[3].destroy();
  }
}
export async function desktop(t) {
  const home = mkdtempSync(join(tmpdir(), "tavlen-window-"));
  // Without -noreset the display resets as its last client leaves, and a program started in that
  // moment (a test's second launch) cannot open it.
  atEnd(t, () => rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }));
  const xvfb = startGroup("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"]);
  atEnd(t, () => endGroupAndWait(xvfb));
  const display = `:${await firstLineOnFd3(xvfb)}`;
  const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--print-address=3"]);
  atEnd(t, () => endGroupAndWait(bus));
  const address = await firstLineOnFd3(bus);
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
export function follow(child) {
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
      const test = typeof match === "function" ? match : typeof match === "string" ? (l) => l === match : (l) => match.test(l);
      const seen = lines.find(test);
      if (seen !== undefined) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no line ${match} in:\n${lines.join("\n")}\n${stderr}`)), ms);
        waiters.push({ match: test, resolve: (l) => (clearTimeout(timer), resolve(l)) });
      });
    },
  };
}

// One of the stand-ins of desktop_peers.py (the tray's watcher, the display) in a group of its
// own, followed line by line and fed lines with `send`; it ends with the test.
const peers = join(dirname(fileURLToPath(import.meta.url)), "desktop_peers.py");
export function desktopPeer(t, mode, env) {
  const child = spawn("/usr/bin/python3", [peers, mode], { env, stdio: ["pipe", "pipe", "pipe"], detached: true });
  atEnd(t, () => {
    endGroup(child);
    for (const s of [child.stdin, child.stdout, child.stderr]) s.destroy();
  });
  return { ...follow(child), send: (line) => child.stdin.write(line + "\n") };
}

// Polls `check` every 200 ms until it answers something truthy, which it returns.
export async function until(check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((done) => setTimeout(done, 200));
  }
}

// The page as the test sees it: `ask` runs an expression in the page and answers its value;
// `when` waits until it is truthy; `click` presses the button whose name holds `name`. On a loaded
// machine the page can take many seconds to run a script, so a report is awaited for a minute,
// and a poll whose report has not come yet counts as "not yet" and asks again.
export function pageOf(child, app) {
  let next = 0;
  const ask = async (expression, ms = 60000) => {
    const id = ++next;
    const script = `(async () => { let value = null; try { value = await (${expression}); } catch (e) { value = "error: " + e; }` +
      ` fetch("ipc://localhost/test_report", { method: "POST", headers: { "Content-Type": "application/json" },` +
      ` body: JSON.stringify({ id: ${id}, value: value ?? null }) }); })();`;
    child.stdin.write(`script ${script.replace(/\n/g, " ")}\n`);
    const line = await app.waitFor((l) => l.startsWith(`report: {"id":${id},`), ms);
    return JSON.parse(line.slice("report: ".length)).value;
  };
  const poll = (expression) => ask(expression, 20000).catch(() => null);
  const button = (name) =>
    `[...document.querySelectorAll("button")].find((b) => ((b.getAttribute("aria-label") ?? "") + " " + b.textContent).includes(${JSON.stringify(name)}) && !b.disabled)`;
  return {
    ask,
    when: (expression, ms = 60000) => until(() => poll(expression), ms),
    async click(name) {
      await until(() => poll(`!!${button(name)}`), 60000);
      assert.equal(await ask(`(${button(name)}).click() ?? true`), true);
    },
  };
}

// A channel of a workspace kept on this computer, holding `files` (path → content), and the last
// one open, so that the program opens it again at start. Answers the channel's folder.
export function keptChannel(env, home, files) {
  const workspace = join(home, "Home");
  const channel = join(workspace, "Kept");
  mkdirSync(join(workspace, ".context"), { recursive: true });
  writeFileSync(join(workspace, ".context", "workspace.json"), JSON.stringify({ keptOnThisComputer: true, name: "Home" }));
  mkdirSync(join(channel, ".context"), { recursive: true });
  writeFileSync(join(channel, ".context", "config.json"), JSON.stringify({ keptOnThisComputer: true }));
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(channel, path)), { recursive: true });
    writeFileSync(join(channel, path), content);
  }
  mkdirSync(join(env.XDG_CONFIG_HOME, "com.orvek.tavlen"), { recursive: true });
  writeFileSync(
    join(env.XDG_CONFIG_HOME, "com.orvek.tavlen", "config.json"),
    JSON.stringify({ last_vault: channel, local_workspaces: [{ path: workspace }] }),
  );
  return channel;
}
