// A file dragged from another program onto the window under Xvfb reaches the page as the window's
// drag-drop events: "over" while it moves, then "drop" with the file's path and the place, in
// physical pixels. The drag comes from a small GTK program (window_drop_source.py); the pointer is
// driven with xdotool, as a person would drag it. Runs the test program window_app with its probes,
// which report every event that reaches the page; then the program itself, whose file tree
// imports a note dropped on it into the channel on screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { atEnd, binary, desktop, endGroup, follow, keptChannel, launch, windowApp } from "./window_support.mjs";

const source = join(dirname(fileURLToPath(import.meta.url)), "window_drop_source.py");
const hasXdotool = spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;

const reports = (run) =>
  run.lines.filter((l) => l.startsWith("report: ")).map((l) => JSON.parse(l.slice("report: ".length)));

test("a file dropped on the window reaches the page with its path",
  { skip: (!existsSync(windowApp) && "window_app was not built") || (!hasXdotool && "xdotool is missing"), timeout: 90000 },
  async (t) => {
    const { env, home } = await desktop(t);
    const file = join(home, "Dropped note.md");
    writeFileSync(file, "# Dropped\n");

    const app = follow(launch(t, [], { ...env, TAVLEN_TEST_PROBES: "1" }));
    await app.waitFor("window shown");
    await app.waitFor(/"theme"/);  // the probes are in place

    const child = spawn("/usr/bin/python3", [source, file], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    atEnd(t, () => endGroup(child));
    const drag = follow(child);
    await drag.waitFor("ready");

    // Press on the source, move past the drag threshold, then over the window and let go.
    const pointer = (...args) => {
      const done = spawnSync("xdotool", args, { env });
      assert.equal(done.status, 0, String(done.stderr));
    };
    pointer("mousemove", "1850", "70");
    pointer("mousedown", "1");
    pointer("mousemove", "1800", "120");
    // Nudge the pointer over the window until the page hears the drag (the drag protocol answers
    // each motion in its own time), with a generous deadline.
    const over = (l) => l.includes('"drag-drop"') && l.includes('"over"');
    const deadline = Date.now() + 90000;
    for (let i = 0; !app.lines.some(over); i++) {
      assert.ok(Date.now() < deadline, `the page never heard the drag:\n${app.lines.join("\n")}`);
      pointer("mousemove", String(600 + (i % 2) * 4), "420");
      await new Promise((resolve) => setImmediate(resolve));
    }
    pointer("mouseup", "1");
    await drag.waitFor("sent");
    await app.waitFor((l) => l.includes('"drag-drop"') && l.includes('"drop"'));

    const drop = reports(app).find((r) => r.event === "drag-drop" && r.payload?.type === "drop");
    assert.deepEqual(drop.payload.paths, [file]);
    assert.ok(drop.payload.position.x > 0 && drop.payload.position.y > 0);
  });

test("a note dropped on the file tree lands in the channel on screen",
  { skip: (!binary && "TAVLEN_BINARY is not set") || (!hasXdotool && "xdotool is missing"), timeout: 120000 },
  async (t) => {
    const { env, home } = await desktop(t);
    const file = join(home, "Dropped note.md");
    writeFileSync(file, "# Dropped\n");
    // The last channel open, which the program opens again at start.
    const channel = keptChannel(env, home, { "Here.md": "here\n" });
    const app = follow(launch(t, [], env, binary));
    const landed = join(channel, "Dropped note.md");
    const pointer = (...args) => {
      const done = spawnSync("xdotool", args, { env });
      assert.equal(done.status, 0, String(done.stderr));
    };
    // The tree fills the sidebar below its header, past the rail and the channel column: the drop
    // goes to its empty space under the rows, which is the channel's top level.
    const shown = spawnSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Tavlen", "getwindowgeometry", "--shell"], { env });
    const at = Object.fromEntries(String(shown.stdout).trim().split("\n").map((l) => l.split("=")));
    const [x, y] = [Number(at.X) + 250, Number(at.Y) + 700];
    assert.ok(Number.isFinite(x) && Number.isFinite(y), `no window found: ${shown.stdout}${shown.stderr}`);
    // Until the page shows the channel a drop finds no tree, so the drag is made again until the
    // note lands, with a generous deadline.
    const deadline = Date.now() + 90000;
    while (!existsSync(landed)) {
      if (Date.now() >= deadline) console.log(app.lines.join("\n"), app.stderr());
      assert.ok(Date.now() < deadline, "the dropped note never landed in the channel");
      const child = spawn("/usr/bin/python3", [source, file], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
      const drag = follow(child);
      try {
        await drag.waitFor("ready");
        pointer("mousemove", "1850", "70");
        pointer("mousedown", "1");
        pointer("mousemove", "1800", "120");
        for (let i = 0; i < 20; i++) {
          pointer("mousemove", String(x + (i % 2) * 4), String(y));
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        pointer("mouseup", "1");
        await drag.waitFor("sent", 5000).catch(() => undefined);
        for (let i = 0; i < 40 && !existsSync(landed); i++) await new Promise((resolve) => setTimeout(resolve, 100));
      } finally {
        endGroup(child);
      }
    }
    assert.equal(readFileSync(landed, "utf8"), "# Dropped\n");
    assert.equal(readFileSync(file, "utf8"), "# Dropped\n", "the dropped file itself stays where it was");
  });
