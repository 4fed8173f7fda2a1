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
import { testProgram } from "./support.mjs";
import { atEnd, binary, desktop, endGroup, follow, keptChannel, launch, pageOf, windowApp } from "./window_support.mjs";

const source = join(dirname(fileURLToPath(import.meta.url)), "window_drop_source.py");
const hasXdotool = spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;

const desktopWindowApp = testProgram("desktop_window_app");

/** Drags `file` from the drag source program and lets go at the screen point (x, y). */
async function dragTo(env, file, x, y) {
  const pointer = (...args) => {
    const done = spawnSync("xdotool", args, { env });
    assert.equal(done.status, 0, String(done.stderr));
  };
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
  } finally {
    endGroup(child);
  }
}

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
      await dragTo(env, file, x, y);
      for (let i = 0; i < 40 && !existsSync(landed); i++) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(readFileSync(landed, "utf8"), "# Dropped\n");
    assert.equal(readFileSync(file, "utf8"), "# Dropped\n", "the dropped file itself stays where it was");
  });

// A picture dropped outside the tree joins a markdown note open there as a picture link; a note of
// another kind (a .txt) takes no pictures, so the picture is imported into the channel and opened.
for (const [noteName, joins] of [["Here.md", true], ["Here.txt", false]]) {
test(joins
    ? "a picture dropped on the open note, outside the tree, joins it as a picture link"
    : "a picture dropped outside the tree with a text file open is imported into the channel and opened",
  { skip: (!existsSync(desktopWindowApp) && "desktop_window_app was not built") || (!hasXdotool && "xdotool is missing"), timeout: 150000 },
  async (t) => {
    const { env, home } = await desktop(t);
    const picture = join(home, "Sunset.png");
    // A 1x1 PNG.
    writeFileSync(picture, Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489" +
      "0000000b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082", "hex"));
    const channel = keptChannel(env, home, { [noteName]: "here\n" });
    const note = join(channel, noteName);
    const child = launch(t, [], env, desktopWindowApp);
    const app = follow(child);
    const page = pageOf(child, app);
    const row = `document.querySelector('.sidebar-tree-wrap [role="treeitem"][data-path="${noteName}"]')`;
    await page.when(`!!${row}`, 90000);
    assert.equal(await page.ask(`${row}.click() ?? true`), true);
    await page.when(`[...document.querySelectorAll(".editor-column .cm-line")].some((l) => l.textContent === "here")`);
    // Where the editor's text is on the screen: the window's place plus the text's place in the page.
    const shown = spawnSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Tavlen", "getwindowgeometry", "--shell"], { env });
    const at = Object.fromEntries(String(shown.stdout).trim().split("\n").map((l) => l.split("=")));
    const box = await page.ask(`(() => { const r = document.querySelector(".editor-column .cm-content").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + 40, scale: window.devicePixelRatio || 1 }; })()`);
    const [x, y] = [Number(at.X) + Math.round(box.x * box.scale), Number(at.Y) + Math.round(box.y * box.scale)];
    // The drag is made again until the drop has done its work (the drag protocol can miss a first one).
    const deadline = Date.now() + 90000;
    const imported = join(channel, "Sunset.png");
    const linked = () => /!\[Sunset\]\(attachments\/[0-9a-f]{32}\.png\)/.test(readFileSync(note, "utf8"));
    const done = () => (joins ? linked() : existsSync(imported));
    while (!done()) {
      if (Date.now() >= deadline) console.log(app.lines.join("\n"), app.stderr());
      assert.ok(Date.now() < deadline, `the dropped picture never arrived: ${readFileSync(note, "utf8")}`);
      await dragTo(env, picture, x, y);
      for (let i = 0; i < 40 && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (!joins) {
      assert.equal(readFileSync(note, "utf8"), "here\n", "the text file takes no picture link");
      await page.when(`document.querySelector(".file-preview-img")?.alt === "Sunset.png"`);
      return;
    }
    const [, saved] = readFileSync(note, "utf8").match(/\((attachments\/[0-9a-f]{32}\.png)\)/);
    assert.ok(existsSync(join(channel, saved)), "the picture is saved beside the note");
    assert.ok(!existsSync(imported), "the picture is not imported into the channel's top level");
  });
}
