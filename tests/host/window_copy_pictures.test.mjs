// Copying a note with a picture from the program's window under Xvfb: the page puts its own copy
// on the clipboard, then reads the picture through the host and writes the clipboard once more
// through `clipboard_write`, so the display's clipboard holds the text and HTML with the picture
// inlined. The keys come from xdotool as a person would type them; the clipboard is read back
// from the display by a small GTK program (window_clipboard_read.py).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { binary, desktop, follow, keptChannel, launch } from "./window_support.mjs";

const reader = join(dirname(fileURLToPath(import.meta.url)), "window_clipboard_read.py");
const hasXdotool = spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;

// A 1x1 PNG.
const DOT_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==", "base64");

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

test("a note copied with its picture leaves HTML with the picture inlined on the display's clipboard",
  { skip: (!binary && "TAVLEN_BINARY is not set") || (!hasXdotool && "xdotool is missing"), timeout: 150000 },
  async (t) => {
    const { env, home } = await desktop(t);
    keptChannel(env, home, {
      "Pictured.md": "A dot: ![dot](attachments/dot.png) here\n",
      "attachments/dot.png": DOT_PNG,
    });
    const app = follow(launch(t, [], env, binary));
    const xdotool = (...args) => spawnSync("xdotool", args, { env });
    const clipboard = () => {
      const read = spawnSync("/usr/bin/python3", [reader], { env, timeout: 10000 });
      return read.status === 0 ? JSON.parse(String(read.stdout)) : { text: null, html: null };
    };
    const shown = spawnSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Tavlen"], { env, timeout: 60000 });
    const window = String(shown.stdout).trim().split("\n")[0];
    assert.ok(window, `no window found: ${shown.stderr}`);

    // Open the note through the search dialog, select all of it and copy; until the page shows the
    // channel and the note, the keys find nothing to act on, so they are sent again, with a
    // generous deadline.
    const inlined = `<img src="data:image/png;base64,${DOT_PNG.toString("base64")}" alt="dot">`;
    let held = { text: null, html: null };
    for (const end = Date.now() + 120000; !held.html?.includes(inlined); held = clipboard()) {
      if (Date.now() >= end) console.log(app.lines.join("\n"), app.stderr());
      assert.ok(Date.now() < end, `the clipboard never held the picture: ${JSON.stringify(held)}`);
      xdotool("windowfocus", window);
      xdotool("key", "Escape");
      xdotool("key", "ctrl+f");
      await pause(500);
      xdotool("type", "Pictured");
      await pause(1500);
      xdotool("key", "Return");
      await pause(1500);
      xdotool("key", "ctrl+a");
      xdotool("key", "ctrl+c");
      await pause(1500);
    }
    assert.equal(held.text, "A dot: dot here");
    assert.equal(held.html, `<p>A dot: ${inlined} here</p>`);
  });
