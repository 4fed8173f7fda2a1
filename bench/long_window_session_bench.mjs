// A long session in the window door under Xvfb: the real door and page (the test program that
// drives it from its standard input), a kept channel of WALK notes and a 100 KB one:
//   TAVLEN_BINARY=build/tavlen node bench/long_window_session_bench.mjs
// ROUNDS rounds (300) each open the note of its round from the tree and type a few keys in it
// (real key events, xdotool), closing every other tab; then TYPE_S seconds of steady typing in the
// 100 KB note. Every EVERY rounds (25) it prints the program's resident size, threads and open
// files, the web view's processes' resident size, the page's nodes and editors, and the index's
// WAL; at the end the first figures beside the last. TELL=1 prints each round's tabs and focus.
import { execFile, execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { testProgram } from "../tests/host/support.mjs";
import {
  desktop,
  follow,
  keptChannel,
  launch,
  pageOf,
} from "../tests/host/window_support.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 300);
const EVERY = Number(process.env.EVERY ?? 25);
const TYPE_S = Number(process.env.TYPE_S ?? 120);
const WALK = 300;
const run = promisify(execFile);
const windowApp = testProgram("desktop_window_app");

// The test helpers' teardown, run once the bench ends.
const afters = [];
const t = { after: (fn) => afters.push(fn) };

const { env, home } = await desktop(t);
const files = {};
for (let i = 0; i < WALK; i++)
  files[`Walk ${i}.md`] = `# Walk ${i}\n\nstep ${i} of the walk\n`;
const lines = [];
for (let i = 0; lines.join("\n").length < 100_000; i++)
  lines.push(
    i % 8 === 0
      ? `## Part ${i}`
      : `Line ${i} with **bold** words and #tag${i % 9}.`,
  );
files["Long.md"] = `# Long\n\n${lines.join("\n")}\n`;
const channel = keptChannel(env, home, files);

const child = launch(t, [], env, windowApp);
const app = follow(child);
const page = pageOf(child, app);
await app.waitFor("command: reveal_on_launch", 120_000);
await page.when(
  `document.querySelector(".sidebar-header .sidebar-channel-name")?.textContent === "Kept"`,
  120_000,
);
await run(
  "xdotool",
  ["search", "--name", "^Tavlen$", "windowfocus", "--sync"],
  { env },
);

/** Scrolls the tree until the row of `p` is drawn and clicks it; answers once its text shows. */
async function openNote(p, text) {
  const found = await page.ask(`(async () => {
    const sel = '.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]';
    const wrap = document.querySelector(".sidebar-tree-wrap");
    const scroller = [wrap, ...wrap.querySelectorAll("*")].find(
      (el) => el.scrollHeight > el.clientHeight + 10 && getComputedStyle(el).overflowY !== "visible");
    if (scroller && !document.querySelector(sel)) scroller.scrollTop = 0;
    for (let k = 0; k < 80 && !document.querySelector(sel); k++) {
      if (scroller) scroller.scrollTop += 250;
      await new Promise((r) => requestAnimationFrame(r));
    }
    const row = document.querySelector(sel);
    if (!row) return false;
    row.click();
    return true;
  })()`);
  if (!found) throw new Error(`no row for ${p}`);
  await page.when(
    `document.querySelector(".editor-column")?.dataset.path === ${JSON.stringify(p)} &&
     document.querySelector(".editor-column .cm-content")?.textContent.includes(${JSON.stringify(text)})`,
  );
  await page.ask(
    `document.querySelector(".editor-column .cm-content").focus() ?? true`,
  );
}

const kb = (n) => `${(n / 1024).toFixed(0)}K`;
function figures(step) {
  const pid = child.pid;
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (n) =>
    Number(new RegExp(`^${n}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  // The web view's own processes are in the program's group.
  const group = execFileSync("ps", ["-o", "rss=,comm=", "-g", String(pid)], {
    encoding: "utf8",
  })
    .trim()
    .split("\n")
    .filter((l) => /WebKit/.test(l))
    .reduce((s, l) => s + Number(l.trim().split(/\s+/)[0]), 0);
  const wal = join(channel, ".context", "index.sqlite-wal");
  return {
    step,
    rssMB: (field("VmRSS") / 1024).toFixed(0),
    threads: field("Threads"),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    webviewMB: (group / 1024).toFixed(0),
    wal: existsSync(wal) ? kb(statSync(wal).size) : "0K",
  };
}
async function sample(step, extra = {}) {
  const pageFigures = await page.ask(
    `({ nodes: document.getElementsByTagName("*").length, editors: document.querySelectorAll(".cm-editor").length, tabs: document.querySelectorAll('[role="tab"]').length })`,
  );
  const f = { ...figures(step), ...pageFigures, ...extra };
  console.log(
    Object.entries(f)
      .map(([k, v]) => `${k}=${v}`)
      .join(" "),
  );
  return f;
}

const all = [];
let opens = [];
for (let i = 0; i < ROUNDS; i++) {
  try {
    const t0 = Date.now();
    await openNote(`Walk ${i % WALK}.md`, `step ${i % WALK} of`);
    opens.push(Date.now() - t0);
    await run(
      "xdotool",
      ["key", "--delay", "20", "ctrl+End", "a", "b", "space", "c"],
      { env },
    );
    if (i % 2 === 1) await run("xdotool", ["key", "ctrl+w"], { env });
    if (process.env.TELL)
      console.log(
        i,
        await page.ask(`document.querySelectorAll('[role="tab"]').length`),
        await page.ask(`document.activeElement?.className`),
      );
  } catch (e) {
    console.log(`round ${i} failed: ${String(e).split("\n")[0]}`);
  }
  if (i % EVERY === 0 || i === ROUNDS - 1) {
    opens.sort((a, b) => a - b);
    all.push(
      await sample(i + 1, { openMs: opens[Math.floor(opens.length / 2)] }),
    );
    opens = [];
  }
}
try {
  await openNote("Long.md", "Part 8");
  const end = Date.now() + TYPE_S * 1000;
  while (Date.now() < end)
    await run("xdotool", ["type", "--delay", "25", "typing on and on "], {
      env,
    });
  await run("xdotool", ["key", "ctrl+s"], { env });
  all.push(await sample("typed"));
} catch (e) {
  console.log(`typing failed: ${String(e).split("\n")[0]}`);
}
const [first, last] = [all[0], all[all.length - 1]];
console.log("\nfigure: step 1 → last");
for (const k of Object.keys(first))
  console.log(`  ${k}: ${first[k]} → ${last[k]}`);
while (afters.length) await afters.pop()();
