// "Show in file manager" from the window: the door asks org.freedesktop.FileManager1 to show the
// file (a stand-in file manager on the test's own session bus, window_file_manager.py), and with no
// file manager on the bus it opens the file's folder with xdg-open (a stand-in on PATH that writes
// what it was asked to open). Runs the test program window_app under Xvfb.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { atEnd, desktop, endGroup, follow, launch, windowApp } from "./window_support.mjs";

const peer = join(dirname(fileURLToPath(import.meta.url)), "window_file_manager.py");
const skip = !existsSync(windowApp) && "window_app was not built";

// A channel folder with one note, and an xdg-open that records its argument beside it.
function channel(home) {
  const folder = join(home, "Documents", "Reveal");
  mkdirSync(folder, { recursive: true });
  const note = join(folder, "Plan.md");
  writeFileSync(note, "# Plan\n");
  const bin = join(home, "bin");
  mkdirSync(bin);
  const opened = join(home, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { folder, note, bin, opened };
}

const revealed = (app) =>
  app.waitFor((l) => l.startsWith("report: ") && l.includes('"revealed"')).then((l) => JSON.parse(l.slice(8)).revealed);

test("the file manager on the bus is asked to show the file", { skip, timeout: 90000 }, async (t) => {
  const { env, home } = await desktop(t);
  const { note, bin, opened } = channel(home);
  const manager = spawn("/usr/bin/python3", [peer], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  atEnd(t, () => endGroup(manager));
  const shown = follow(manager);
  await shown.waitFor("ready");

  const app = follow(launch(t, [], { ...env, PATH: `${bin}:${env.PATH}`, TAVLEN_TEST_REVEAL: note }));
  assert.deepEqual(await revealed(app), [200, "null"]);
  await shown.waitFor(`shown: ${pathToFileURL(note).href}`);
  assert.equal(existsSync(opened), false, "xdg-open ran beside the file manager");
});

test("without a file manager on the bus the file's folder opens", { skip, timeout: 90000 }, async (t) => {
  const { env, home } = await desktop(t);
  const { folder, note, bin, opened } = channel(home);
  const app = follow(launch(t, [], { ...env, PATH: `${bin}:${env.PATH}`, TAVLEN_TEST_REVEAL: note }));
  assert.deepEqual(await revealed(app), [200, "null"]);
  const deadline = Date.now() + 30000;
  const written = () => (existsSync(opened) ? readFileSync(opened, "utf8") : "");
  while (!written().endsWith("\n")) {
    assert.ok(Date.now() < deadline, "xdg-open was never run");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(written(), `${folder}\n`);
});
