// "Export…" of the file tree in the real window under Xvfb, from the keyboard: a click on the
// tree's empty space gives the tree the focus (its first row, the only note), Shift+F10 opens the
// row's menu, the arrows reach "Export…", Enter shows GTK's save chooser with the note's name, and
// the chooser, answered with xdotool, gets a full path; the copy lands there with the note's text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { binary, desktop, follow, keptChannel, launch, until } from "./window_support.mjs";

const run = promisify(execFile);
const hasXdotool = spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;
const NOTE = "# Here\n\nThe text that travels.\n";

// Opening at login settled already, so that no offer covers the window.
function loginSettled(env) {
  writeFileSync(join(env.XDG_CONFIG_HOME, "com.orvek.tavlen", "lifecycle.json"), JSON.stringify({ login: "settled" }));
}

const isChooser = (props) => props.includes('WM_WINDOW_ROLE(STRING) = "GtkFileChooserDialog"');

// The shown file chooser's window id, or null.
async function chooser(env) {
  let visible = [];
  try {
    visible = (await run("xdotool", ["search", "--onlyvisible", "--name", ""], { env })).stdout.trim().split("\n");
  } catch {
    return null; // xdotool answers 1 while nothing matches
  }
  for (const window of visible.filter(Boolean)) {
    const { stdout } = await run("xprop", ["-id", window], { env }).catch(() => ({ stdout: "" }));
    if (isChooser(stdout)) return window;
  }
  return null;
}

test("Export… from the tree's menu copies the note to where the GTK chooser points",
  { skip: (!binary && "TAVLEN_BINARY is not set") || (!hasXdotool && "xdotool is missing"), timeout: 150000 },
  async (t) => {
    const { env, home } = await desktop(t);
    const channel = keptChannel(env, home, { "Here.md": NOTE });
    loginSettled(env);
    const exports = join(home, "exports");
    mkdirSync(exports);
    const dest = join(exports, "Travelled.md");
    // A key that lands before the tree has a row may choose another item; none of them may open a
    // program of this machine.
    const bin = join(home, "bin");
    mkdirSync(bin);
    writeFileSync(join(bin, "xdg-open"), "#!/bin/sh\nexit 0\n");
    chmodSync(join(bin, "xdg-open"), 0o755);
    const app = follow(launch(t, [], { ...env, PATH: `${bin}:${env.PATH}` }, binary));
    const xdo = async (...args) => run("xdotool", args, { env });

    const shown = spawnSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Tavlen", "getwindowgeometry", "--shell"], { env });
    const at = Object.fromEntries(String(shown.stdout).trim().split("\n").map((l) => l.split("=")));
    const window = String(spawnSync("xdotool", ["search", "--onlyvisible", "--name", "Tavlen"], { env }).stdout).trim().split("\n")[0];
    // The tree's empty space below its one row, in the sidebar past the rail and the channel
    // column (the tree's list starts about 160 pixels down and is at least 360 high).
    const [x, y] = [Number(at.X) + 250, Number(at.Y) + 350];
    assert.ok(Number.isFinite(x) && Number.isFinite(y), `no window found: ${shown.stdout}${shown.stderr}`);

    // Until the page shows the channel there is no tree to focus: the keys are tried again until
    // the chooser comes up, with a generous deadline.
    let box = null;
    try {
      box = await until(async () => {
        await xdo("windowfocus", "--sync", window);
        await xdo("mousemove", String(x), String(y));
        await xdo("click", "1");
        await xdo("key", "--clearmodifiers", "shift+F10");
        await new Promise((resolve) => setTimeout(resolve, 500));
        // New note, New folder, Import files…, Import folder…, then Export….
        for (let i = 0; i < 4; i++) await xdo("key", "--clearmodifiers", "Down");
        await xdo("key", "--clearmodifiers", "Return");
        for (let i = 0; i < 20; i++) {
          const found = await chooser(env);
          if (found) return found;
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
        await xdo("key", "--clearmodifiers", "Escape");
        return null;
      }, 100000);
    } catch (error) {
      console.log(app.lines.join("\n"), app.stderr());
      throw error;
    }

    // The save chooser's name field holds the note's name; a full path in it picks the folder too.
    await xdo("windowfocus", "--sync", box);
    await xdo("key", "--clearmodifiers", "ctrl+a");
    await xdo("type", "--delay", "20", dest);
    await xdo("key", "--clearmodifiers", "Return");
    await until(() => existsSync(dest), 30000);
    assert.equal(readFileSync(dest, "utf8"), NOTE);
    assert.equal(readFileSync(join(channel, "Here.md"), "utf8"), NOTE, "the note itself stays where it was");
  });
