// The shipped page through a real `tavlen --serve`, beside a bare page holding one CodeMirror editor
// with the markdown mode (the same packages from frontend/node_modules, built by Vite and served by
// a static server on loopback), in Debian's Chromium, medians of RUNS in one run, on the channel of
// NOTES generated notes (a fixed seed) and four larger ones:
//   node bench/bare_editor_bench.mjs [BUILD]
// Every figure is taken where a person starts: a host started afresh and the page loaded in a new
// browser context holding only what a person's first start left in its storage (no reload, no note
// reopening itself); the bare page is loaded in a new context too. Each line prints Tavlen, the
// anchor measured in the same run, and the ratio.
// - boot: navigation to the start screen of a fresh home usable (its card has the answer to the
//   sign-in and a button, not while it reads "Checking your sign-in…"); to the channel's first tree
//   row; and the fresh start to the first note's editor shown: navigation to the folder "Desk" in
//   the tree, a click on it to its note's row, a click on that to the note's text in the editor,
//   the three waits added (a person's clicks come at once, from the click as the page gets it).
//   The anchor is the bare page's navigation to its first paint of a 4 KB note it fetches.
// - the script the page loads before the start screen shows, in gzip bytes.
// - opening a 4 KB and then a 1 MB note from the tree, each its first opening on a page just
//   started, a second after the tree or the note before shows, click to its text painted; the
//   anchor is the bare page fetching the same file and showing it at a click on a button, alike.
// - typing KEYS keys in the middle of the 1 MB and of a 100 KB note at a person's pace (a key every
//   100 ms), from the keydown as the browser got it to the end of the next frame, and the long
//   tasks (over 50 ms) while typing; the anchor types the same keys in the bare page.
// - `[[` completion over the channel's titles, keydown to the frame after the list for the text
//   typed so far shows; the anchor is a bare page whose `@codemirror/autocomplete` offers the same
//   titles (its own filtering, no typing delay, 15 options drawn, as the note editor has it);
//   BRACKET_MS=100 waits between the brackets as a person's typing does.
// - the page's JS heap after a full GC with the channel on screen and 20 of its notes opened from
//   the tree one after another (each a tab), a person's look apart; the anchor is the bare page
//   holding the list of the channel's paths (what a tree of it needs) and the 20 notes' editor
//   states, opened one after another alike.
// - the host's resident peak (VmHWM) during the channel's cold open, and its resident size idle.
// BENCH_ONLY=boot,open,typing,completion,memory runs only the sections named (boot holds the script
// bytes; the cold open always runs, as it makes the channel).
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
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
  clickAt,
  freshHome,
  freshStart,
  line,
  makeChannel,
  markdownNote,
  median,
  openings,
  openIndexed,
  paintedWhen,
  printMachine,
  serveBarePage,
  shippedTyping,
  startScreen,
  textShown,
  treeRow,
  typingLines,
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
// The note of the fresh start, in a folder of its own.
const FIRST = { folder: "Desk", note: "Desk/First.md" };
const FIRST_TEXT = markdownNote(4 << 10, "First");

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
    mkdirSync(join(folder, FIRST.folder));
    writeFileSync(join(folder, FIRST.note), FIRST_TEXT);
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
    "First",
  ]),
);

// Every note's path in the channel, as a tree of it needs them.
writeFileSync(
  join(notesFolder, "paths.json"),
  JSON.stringify(
    readdirSync(cold.folder, { recursive: true }).filter(
      (p) => p.endsWith(".md") && !p.startsWith("."),
    ),
  ),
);
const bare = await serveBarePage(notesFolder);
const bareCompletionPage = runs("completion")
  ? await serveBarePage(notesFolder, BARE_COMPLETION_MAIN)
  : null;
const browser = await launchChromium();

/** Resolves on the frame after the tree shows the row of `path`, with that frame's time. */
const rowShown = (page, path) =>
  paintedWhen(
    page,
    (p) =>
      document.querySelector(
        `.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`,
      ) !== null,
    path,
  );

// A person's start with the channel reopened: its first tree row, and the waits from the start to
// the first note's editor shown (navigation to the folder's row, then each click to what it shows).
async function channelBoot() {
  return freshStart(binary, home, browser, async (page) => {
    const row = await paintedWhen(
      page,
      () => document.querySelector('[role="treeitem"]') !== null,
    );
    const folderShown = await rowShown(page, FIRST.folder);
    // Each watch begins before its click, and each wait counts from the click as the page got it.
    const noteRow = rowShown(page, FIRST.note);
    const expandAt = await clickAt(page, treeRow(page, FIRST.folder));
    const expanded = (await noteRow) - expandAt;
    const text = textShown(page, "First");
    const openAt = await clickAt(page, treeRow(page, FIRST.note));
    const opened = (await text) - openAt;
    return {
      row,
      editor: folderShown + expanded + opened,
      steps: [folderShown, expanded, opened],
    };
  });
}

/** The page's JS heap in use after a full garbage collection, in bytes. */
async function heapAfterGc(page) {
  const cdp = await page.context().newCDPSession(page);
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

// The notes held open for the heap: the first of a folder, opened from the tree.
const HEAP_FOLDER = "Area 0/Topic 0";
const HEAP_NOTES = 20;
const stemOf = (path) => path.slice(path.lastIndexOf("/") + 1, -".md".length);

/**
 * Resolves on the frame after the editor on screen (the bare page's when `bare`) shows the note whose
 * first line is `heading`. The view is reached without building code at run time, which the shipped
 * page's content policy refuses outside the first check.
 */
const headingShown = (page, bare, heading) =>
  paintedWhen(
    page,
    ([onBare, first]) => {
      const view = onBare
        ? window.bare?.view
        : document.querySelector(".cm-content")?.cmTile?.root?.view;
      return (
        view?.state.doc.line(1).text === first &&
        view.contentDOM.checkVisibility({ visibilityProperty: true })
      );
    },
    [bare, heading],
  );

// A person's look between one note shown and the click on the next.
const HEAP_LOOK_MS = 300;

/** A person's start, HEAP_NOTES notes of HEAP_FOLDER opened from the tree in turn: the heap after GC, the paths, the tabs. */
function shippedHeap() {
  return freshStart(binary, home, browser, async (page) => {
    const top = HEAP_FOLDER.split("/")[0];
    await rowShown(page, top);
    await treeRow(page, top).click();
    await rowShown(page, HEAP_FOLDER);
    await treeRow(page, HEAP_FOLDER).click();
    await rowShown(page, `${HEAP_FOLDER}/Note 0.md`);
    const paths = await page.evaluate(
      ([folder, count]) =>
        [...document.querySelectorAll('.sidebar-tree-wrap [role="treeitem"]')]
          .map((row) => row.dataset.path)
          .filter((p) => p.startsWith(`${folder}/`) && p.endsWith(".md"))
          .slice(0, count),
      [HEAP_FOLDER, HEAP_NOTES],
    );
    for (const path of paths) {
      await page.waitForTimeout(HEAP_LOOK_MS);
      const shown = headingShown(page, false, `# ${stemOf(path)}`);
      await treeRow(page, path).click();
      await shown;
    }
    await page.waitForTimeout(3000);
    return {
      paths,
      heap: await heapAfterGc(page),
      tabs: await page.locator('[role="tab"]').count(),
    };
  });
}

/** The bare page holding the channel's paths and the editor states of `paths`, opened in turn: its heap after GC. */
function bareHeap(paths) {
  for (const path of paths) {
    mkdirSync(join(notesFolder, dirname(path)), { recursive: true });
    copyFileSync(join(cold.folder, path), join(notesFolder, path));
  }
  return withPage(browser, async (page) => {
    await page.goto(bare.base);
    await page.waitForFunction(() => window.bare !== undefined);
    await page.evaluate(async () => {
      window.paths = await (await fetch("/notes/paths.json")).json();
      window.kept = [];
    });
    for (const path of paths) {
      await page.waitForTimeout(HEAP_LOOK_MS);
      await page.evaluate(async (p) => {
        await window.bare.open(p);
        window.kept.push(window.bare.view.state);
      }, path);
      await headingShown(page, true, `# ${stemOf(path)}`);
    }
    await page.waitForTimeout(3000);
    return heapAfterGc(page);
  });
}

// Typed after `[[` a key at a time: the name's start, which a bare list matches from a title's
// first letter, then digits that narrow the list.
const QUERIES = ["note 42", "note 137", "note 4999", "note 2718", "note 31415"];

try {
  printMachine();
  console.log(
    `channel     ${NOTES} notes in 480 folders, three larger notes and Desk/First.md; medians of ${RUNS}`,
  );
  if (runs("boot")) {
    const start = [];
    const anchor = [];
    const rows = [];
    const editors = [];
    const steps = [];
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
      steps.push(boot.steps);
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
      `fresh start → the first note's editor shown`,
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
      ["fresh start → note", editors],
      ["bare first paint", anchor],
    ])
      console.log(
        `  ${label} runs: ${times.map((t) => t.toFixed(1)).join(" ")}`,
      );
    console.log(
      `  fresh start → note, folder row / expanded / opened: ${steps.map((s) => s.map((t) => t.toFixed(0)).join(" / ")).join(", ")}`,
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
    );
    for (const [size, name] of [
      ["4 KB", "Four.md"],
      ["1 MB", "Large.md"],
    ])
      line(
        `open a note from the tree, ${size}`,
        median(ours[name]),
        median(theirs[name]),
        "ms",
        "1.3",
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
      typingLines(`${KEYS} keys mid ${label}, 100 ms apart`, t, b);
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
    const titles = `${NOTES + Object.keys(NOTE_FILES).length + 1} titles`;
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
    const t = await shippedHeap();
    const b = await bareHeap(t.paths);
    line(
      `JS heap after GC, channel and ${t.paths.length} notes open`,
      t.heap,
      b,
      "MiB",
      "3",
    );
    console.log(`  ${t.tabs} tabs open on the shipped page`);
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
