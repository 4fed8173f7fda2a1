// The shipped page through a real `tavlen --serve`, beside a bare page holding one CodeMirror editor
// with the markdown mode (the same packages from frontend/node_modules, built by Vite and served by
// a static server on loopback), in Debian's Chromium, medians of RUNS in one run:
//   node bench/bare_editor_bench.mjs [BUILD]
// - boot: navigation to the start screen usable (a fresh home, its first button painted), to the
//   first tree row of a channel of NOTES notes reopened at start, and to the last note's text in
//   the editor after a reload; the anchor is the bare page's first paint of a 4 KB note it fetches.
// - the script the page loads before the start screen shows, in gzip bytes.
// - opening a 4 KB and a 1 MB note from the tree, click to its text painted; the anchor is the bare
//   page fetching the same file and showing it at a click on a button, timed alike (the click's
//   time as the page gets it to the frame after the text shows).
// - typing KEYS keys in the middle of the 1 MB and of a 100 KB note, keydown to the next frame, and
//   the long tasks (over 50 ms) while typing.
// - `[[` completion over the channel's titles, keydown to the frame after the list for the text
//   typed so far shows; the anchor is a bare page whose `@codemirror/autocomplete` offers the same
//   titles (its own filtering, no typing delay, 15 options drawn, as the note editor has it);
//   BRACKET_MS=100 waits between the brackets as a person's typing does.
// - the host's resident peak (VmHWM) during the channel's cold open, and its resident size idle.
// Each line prints Tavlen, the anchor and the ratio. BENCH_ONLY=boot,open,typing,completion,memory runs
// only the sections named (boot holds the script bytes; the cold open always runs, as it makes the channel).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { writeBenchChannel } from "./support/benchChannel.mjs";
import { launchChromium } from "./support/chromium.mjs";
import {
  bareCompletion,
  shippedCompletion,
} from "./support/linkCompletion.mjs";
import { quantile } from "./support/paneBench.mjs";
import {
  BARE_COMPLETION_MAIN,
  bareFirstPaint,
  bareTyping,
  freshHome,
  line,
  makeChannel,
  markdownNote,
  median,
  openFromTree,
  openings,
  openIndexed,
  openShipped,
  paintedWhen,
  printMachine,
  serveBarePage,
  shippedTyping,
  startScreen,
  textShown,
  typingLines,
  withHost,
  withPage,
  writeFiles,
} from "./support/shippedPage.mjs";

const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 3);
const KEYS = Number(process.env.KEYS ?? 100);
// The wait between the two brackets of `[[` (0: the second follows at once, faster than a person types).
const BRACKET_MS = Number(process.env.BRACKET_MS ?? 0);

const only = process.env.BENCH_ONLY?.split(",").map((s) => s.trim());
const runs = (section) => !only || only.includes(section);

// --- the channel ----------------------------------------------------------------------------------

const home = freshHome("bare-bench");
const kib = (bytes) => `${Math.round(bytes / 1024)} MB`.replace(" MB", " KB");
const mib = (kb) => `${(kb / 1024).toFixed(0)} MB`;

/** VmHWM and VmRSS of a process, in KB. */
function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) =>
    Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { peak: field("VmHWM"), resident: field("VmRSS") };
}

const NOTE_FILES = {
  "Four.md": markdownNote(4 << 10, "Four"),
  "Large.md": markdownNote(1 << 20, "Large"),
  "Tenth.md": markdownNote(100 << 10, "Tenth"),
};

/** The channel's cold open, with the host's memory before, during and after it. */
async function measuredOpen(server, folder) {
  const idle = memoryOf(server.child.pid);
  const started = performance.now();
  // The resident size every 20 ms, to tell which step of the opening the peak falls in.
  let top = { resident: 0, at: 0 };
  const sampling = setInterval(() => {
    const { resident } = memoryOf(server.child.pid);
    if (resident > top.resident)
      top = { resident, at: performance.now() - started };
  }, 20);
  const { opened, answered, ms } = await openIndexed(server, folder);
  clearInterval(sampling);
  return {
    idle,
    after: memoryOf(server.child.pid),
    ms,
    answered,
    top,
    timing: opened.timing,
  };
}

const cold = await makeChannel(
  binary,
  home,
  (folder) => {
    writeBenchChannel(folder, NOTES);
    writeFiles(folder, NOTE_FILES);
  },
  measuredOpen,
);
const notesFolder = mkdtempSync(join(tmpdir(), "tavlen-bare-notes-"));
writeFiles(notesFolder, NOTE_FILES);

// The titles `[[` offers: the names of the channel's notes, as the note editor labels them.
const stems = [...Array(NOTES).keys()].map((i) => `Note ${i}`);
writeFileSync(
  join(notesFolder, "titles.json"),
  JSON.stringify([
    ...stems,
    ...Object.keys(NOTE_FILES).map((n) => n.replace(".md", "")),
  ]),
);

const bare = await serveBarePage(notesFolder);
const bareCompletionPage = runs("completion")
  ? await serveBarePage(notesFolder, BARE_COMPLETION_MAIN)
  : null;
const browser = await launchChromium();

// The channel reopened at start: its first tree row; then a note opened and the page reloaded.
async function channelBoot() {
  return withHost(binary, home, (server) =>
    withPage(browser, async (page) => {
      await openShipped(page, server);
      const row = await paintedWhen(
        page,
        () => document.querySelector('[role="treeitem"]') !== null,
      );
      await openFromTree(page, "Four.md");
      await page.reload();
      const editor = await textShown(page, "Four");
      return { row, editor };
    }),
  );
}

// Typed after `[[` a key at a time: the name's start, which a bare list matches from a title's
// first letter, then digits that narrow the list.
const QUERIES = ["note 42", "note 137", "note 4999", "note 2718", "note 31415"];

try {
  printMachine();
  console.log(
    `channel     ${NOTES} notes in 480 folders and three larger notes; medians of ${RUNS}`,
  );
  if (runs("boot")) {
    const start = [];
    const anchor = [];
    const rows = [];
    const editors = [];
    let gzip = 0;
    let bareGzip = 0;
    for (let run = 0; run < RUNS; run++) {
      const ours = await startScreen(binary, browser);
      start.push(ours.at);
      gzip = ours.gzip;
      const theirs = await bareFirstPaint(browser, bare.base);
      anchor.push(theirs.at);
      bareGzip = theirs.gzip;
      const boot = await channelBoot();
      rows.push(boot.row);
      editors.push(boot.editor);
    }
    const paint = median(anchor);
    line("boot → start screen usable", median(start), paint, "ms", "1.5");
    line(
      `boot → the last channel's first tree row`,
      median(rows),
      paint,
      "ms",
      "2",
    );
    line(
      `boot (reload) → the last note's text`,
      median(editors),
      paint,
      "ms",
      "2.5",
    );
    line(
      "scripts and styles before the start screen, gzip",
      kib(gzip),
      kib(bareGzip),
      "text",
      "400 KB",
    );
    console.log(`${"".padEnd(44)} (ratio ${(gzip / bareGzip).toFixed(2)})`);
    for (const [label, times] of [
      ["start screen", start],
      ["first tree row", rows],
      ["reload → note", editors],
      ["bare first paint", anchor],
    ])
      console.log(
        `  ${label} runs: ${times.map((t) => t.toFixed(1)).join(" ")}`,
      );
  }

  if (runs("open")) {
    const names = ["Four.md", "Large.md"];
    const { ours, theirs } = await openings(
      binary,
      home,
      browser,
      bare.base,
      names,
      RUNS,
      "Tenth.md",
    );
    for (const [size, name] of [
      ["4 KB", "Four.md"],
      ["1 MB", "Large.md"],
    ])
      line(
        `open a ${size} note, click → text painted`,
        median(ours[name]),
        median(theirs[name]),
        "ms",
        "1.5",
      );
    for (const [label, times] of [
      ["Tavlen", ours],
      ["bare editor", theirs],
    ])
      for (const name of names)
        console.log(
          `  ${label} ${name} runs: ${times[name].map((t) => t.toFixed(1)).join(" ")}`,
        );
  }

  if (runs("typing")) {
    for (const [label, name] of [
      ["1 MB", "Large.md"],
      ["100 KB", "Tenth.md"],
    ]) {
      const t = await shippedTyping(binary, home, browser, name, KEYS);
      const b = await bareTyping(browser, bare.base, name, KEYS);
      typingLines(`type ${KEYS} keys mid ${label}`, t, b);
    }
  }
  if (runs("completion")) {
    const options = { queries: QUERIES, runs: RUNS, bracketMs: BRACKET_MS };
    const t = await shippedCompletion(
      binary,
      home,
      browser,
      "Four.md",
      options,
    );
    const b = await bareCompletion(browser, bareCompletionPage.base, options);
    const titles = `${NOTES + Object.keys(NOTE_FILES).length} titles`;
    line(
      `[[ completion, ${titles}: keydown → list p50`,
      quantile(t, 0.5),
      quantile(b, 0.5),
    );
    line(
      `[[ completion, ${titles}: keydown → list p95`,
      quantile(t, 0.95),
      quantile(b, 0.95),
      "ms",
      "1",
    );
  }
  if (runs("memory")) {
    console.log(
      `host memory during the cold open of ${NOTES} notes: peak ${mib(cold.after.peak)} (goal ≤ 200 MB), idle before ${mib(cold.idle.resident)}, resident after ${mib(cold.after.resident)}; open to index-ready ${(cold.ms / 1000).toFixed(1)} s`,
    );
    console.log(
      `  the highest sample, ${mib(cold.top.resident)}, came ${(cold.top.at / 1000).toFixed(1)} s after the open began; open_vault answered after ${(cold.answered / 1000).toFixed(1)} s (host's steps: ${JSON.stringify(cold.timing ?? {})})`,
    );
  }
} finally {
  await browser.close();
  bare.close();
  bareCompletionPage?.close();
  rmSync(notesFolder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
