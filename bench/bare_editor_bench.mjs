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
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { eventLog, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";
import { quantile } from "./support/paneBench.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 3);
const KEYS = Number(process.env.KEYS ?? 100);
// The wait between the two brackets of `[[` (0: the second follows at once, faster than a person types).
const BRACKET_MS = Number(process.env.BRACKET_MS ?? 0);

const median = (values) => quantile(values, 0.5);
const only = process.env.BENCH_ONLY?.split(",").map((s) => s.trim());
const runs = (section) => !only || only.includes(section);

/** A markdown note of about `bytes` bytes: headings, marked paragraphs, lists, quotes, code, tables. */
function noteText(bytes, marker) {
  const blocks = [
    (i) => `## Section ${i}\n`,
    (i) => `Some **bold** and *slanted* words, a #tag${i % 50} and [a link](https://example.com/${i}).\n`,
    (i) => `- item ${i}\n  - nested with \`code\`\n- [ ] a task\n`,
    (i) => `> [!note] Callout ${i}\n> with a body line\n`,
    (i) => "```js\nconst value" + i + " = compute(" + i + ");\n```\n",
    (i) => `| a | b |\n| --- | --- |\n| ${i} | ${i + 1} |\n`,
    (i) => `Plain text line ${i} that wraps a little further than the others do, to fill the width.\n`,
  ];
  const out = [`# ${marker}\n\n`];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = blocks[i % blocks.length](i) + "\n";
    out.push(block);
    size += block.length;
  }
  return out.join("");
}

// --- the bare page --------------------------------------------------------------------------------

const BARE_MAIN = `
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";

const extensions = [
  history(),
  keymap.of([...defaultKeymap, ...historyKeymap]),
  markdown(),
  syntaxHighlighting(defaultHighlightStyle),
  EditorView.lineWrapping,
  EditorView.theme({ "&": { height: "100vh" }, ".cm-scroller": { overflow: "auto" } }),
];
const root = document.getElementById("root");
const view = new EditorView({ parent: root, state: EditorState.create({ extensions }) });
async function open(name) {
  const text = await (await fetch("/notes/" + name)).text();
  view.setState(EditorState.create({ doc: text, extensions }));
}
window.bare = { view, open };
const first = new URLSearchParams(location.search).get("note");
if (first) open(first);
`;

// The bare completion page: the same editor with `[[` completion over the titles of titles.json.
const BARE_COMPLETION_MAIN = `
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { defaultKeymap } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { autocompletion, completionKeymap } from "@codemirror/autocomplete";

const root = document.getElementById("root");
fetch("/notes/titles.json").then((r) => r.json()).then((titles) => {
  const options = titles.map((label) => ({ label }));
  const wikiLinks = (context) => {
    const typed = context.matchBefore(/\\[\\[[^\\]\\n]*/);
    return typed ? { from: typed.from + 2, options, validFor: /^[^\\]\\n]*$/ } : null;
  };
  const extensions = [
    keymap.of([...completionKeymap, ...defaultKeymap]),
    markdown(),
    autocompletion({ override: [wikiLinks], activateOnTypingDelay: 0, maxRenderedOptions: 15 }),
    EditorView.lineWrapping,
    EditorView.theme({ "&": { height: "100vh" }, ".cm-scroller": { overflow: "auto" } }),
  ];
  return fetch("/notes/Four.md").then((r) => r.text()).then((doc) => {
    window.bare = { view: new EditorView({ parent: root, state: EditorState.create({ doc, extensions }) }) };
  });
});
`;

function bareEditorPage(main = BARE_MAIN) {
  // Inside frontend/, so that the imports find the page's own packages.
  const cache = join(top, "frontend/node_modules/.cache");
  mkdirSync(cache, { recursive: true });
  const folder = mkdtempSync(join(cache, "bare-editor-"));
  writeFileSync(
    join(folder, "index.html"),
    '<!doctype html><html><head><meta charset="UTF-8" /><title>bare</title></head>' +
      '<body style="margin:0"><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  writeFileSync(join(folder, "main.js"), main);
  execFileSync(join(top, "frontend/node_modules/.bin/vite"), ["build", "--logLevel", "error", "--outDir", "dist"], {
    cwd: folder,
  });
  return folder;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".md": "text/markdown" };
function staticServer(folder, notes) {
  const server = http.createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.startsWith("/notes/")
      ? join(notes, path.slice("/notes/".length))
      : join(folder, path === "/" ? "index.html" : path);
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

// --- the channel ----------------------------------------------------------------------------------

const home = mkdtempSync(join(tmpdir(), "tavlen-bare-bench-"));
const documents = join(home, "Documents");
mkdirSync(documents, { recursive: true });
const folders = (at) => ({
  HOME: at,
  XDG_CONFIG_HOME: join(at, ".config"),
  XDG_DATA_HOME: join(at, ".local", "share"),
  XDG_CACHE_HOME: join(at, ".cache"),
  XDG_STATE_HOME: join(at, ".local", "state"),
  XDG_DOCUMENTS_DIR: join(at, "Documents"),
});
const kib = (bytes) => `${Math.round(bytes / 1024)} MB`.replace(" MB", " KB");
const mib = (kb) => `${(kb / 1024).toFixed(0)} MB`;

/** VmHWM and VmRSS of a process, in KB. */
function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { peak: field("VmHWM"), resident: field("VmRSS") };
}

/** A host whose folders are those of `at` (the bench's home unless told), stopped once `run` ends. */
async function withHost(run, at = home) {
  const server = await startServe({ binary, home: mkdtempSync(join(tmpdir(), "unused-")), env: folders(at) });
  try {
    return await run(server);
  } finally {
    await server.stop();
  }
}

const NOTE_FILES = { "Four.md": noteText(4 << 10, "Four"), "Large.md": noteText(1 << 20, "Large"), "Tenth.md": noteText(100 << 10, "Tenth") };

let folder;
const cold = await withHost(async (server) => {
  const workspace = await server.ok("create_local_workspace", { parent: documents, name: "Bench", channel: "Notes" });
  folder = workspace.channels[0].path;
  writeBenchChannel(folder, NOTES);
  for (const [name, text] of Object.entries(NOTE_FILES)) writeFileSync(join(folder, name), text);
  const idle = memoryOf(server.child.pid);
  const log = await eventLog(server);
  const started = performance.now();
  // The resident size every 20 ms, to tell which step of the opening the peak falls in.
  let top = { resident: 0, at: 0 };
  const sampling = setInterval(() => {
    const { resident } = memoryOf(server.child.pid);
    if (resident > top.resident) top = { resident, at: performance.now() - started };
  }, 20);
  const opened = await server.ok("open_vault", { path: folder });
  const answered = performance.now() - started;
  await log.waitFor((e) => e.name === "index-ready" && e.data.epoch === opened.epoch, 900_000);
  const ms = performance.now() - started;
  clearInterval(sampling);
  log.close();
  return { idle, after: memoryOf(server.child.pid), ms, answered, top, timing: opened.timing };
});
const notesFolder = mkdtempSync(join(tmpdir(), "tavlen-bare-notes-"));
for (const [name, text] of Object.entries(NOTE_FILES)) writeFileSync(join(notesFolder, name), text);

// The titles `[[` offers: the names of the channel's notes, as the note editor labels them.
const stems = [...Array(NOTES).keys()].map((i) => `Note ${i}`);
writeFileSync(join(notesFolder, "titles.json"), JSON.stringify([...stems, ...Object.keys(NOTE_FILES).map((n) => n.replace(".md", ""))]));

const bareFolder = bareEditorPage();
const bare = await staticServer(join(bareFolder, "dist"), notesFolder);
const bareBase = `http://127.0.0.1:${bare.address().port}/`;
const completionFolder = runs("completion") ? bareEditorPage(BARE_COMPLETION_MAIN) : null;
const bareCompletion = completionFolder && (await staticServer(join(completionFolder, "dist"), notesFolder));
const browser = await launchChromium();
const lines = [];
const line = (label, ours, anchor, unit = "ms", goal = "") => {
  const fmt = (v) => (unit === "ms" ? `${v.toFixed(1)} ms` : v);
  const ratio = typeof ours === "number" && typeof anchor === "number" ? (ours / anchor).toFixed(2) : "-";
  const text = `${label.padEnd(44)} Tavlen ${fmt(ours).padStart(10)}   bare editor ${fmt(anchor).padStart(10)}   ratio ${ratio}${goal ? ` (goal ≤ ${goal})` : ""}`;
  lines.push(text);
  console.log(text);
};

/** Resolves in the page on the frame after `predicate` first holds, with that frame's time; fails after 2 minutes. */
const paintedWhen = (page, predicate, arg) =>
  page.evaluate(
    ([source, a]) =>
      new Promise((done, fail) => {
        const test = new Function("a", `return (${source})(a)`);
        const until = performance.now() + 120_000;
        const check = () => {
          if (test(a)) requestAnimationFrame(() => done(performance.now()));
          else if (performance.now() > until) fail(new Error(`never held: ${source}`));
          else requestAnimationFrame(check);
        };
        check();
      }),
    [predicate.toString(), arg],
  );

// Tall enough that the tree shows the channel's top folders and the notes below them.
const VIEW = { viewport: { width: 1200, height: 1300 } };
const treeRow = (page, path) => page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${path}"]`);

/** Scrolls the tree's list to its end, where the notes come after the folders, and waits for the row. */
async function showRow(page, path) {
  await treeRow(page, "Area 0").waitFor({ timeout: 120_000 });
  await page.evaluate(() => {
    for (const element of document.querySelectorAll(".sidebar-tree-wrap *"))
      if (element.scrollHeight > element.clientHeight + 4) element.scrollTop = element.scrollHeight;
  });
  await treeRow(page, path).waitFor();
  // A first start after an update tells what is new; it stands over the page until closed.
  const news = page.locator('dialog[open][aria-label="What\'s new"]');
  if (await news.count()) {
    await page.keyboard.press("Escape");
    await news.waitFor({ state: "detached" });
  }
}

const WATCH_LONG_TASKS = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
};

/** A page in a browser context of its own (`init` runs before each document's scripts), closed once `run` ends. */
async function withPage(run, init) {
  const context = await browser.newContext(VIEW);
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  try {
    return await run(page);
  } finally {
    await context.close();
  }
}

/** The shipped page of `server`, loaded with its token. */
const openShipped = (page, server) => page.goto(`${server.base}?token=${server.token}`);

/**
 * Resolves on the frame after the editor's text holds `marker` where it shows (an editor built in a
 * hidden place is not seen), with that frame's time.
 */
const textShown = (page, marker) =>
  paintedWhen(
    page,
    (m) => {
      const content = document.querySelector(".cm-content");
      return content?.textContent.includes(m) && content.checkVisibility({ visibilityProperty: true });
    },
    marker,
  );

/** Opens the note `name` from the tree; resolves on the frame after its text shows. */
async function openFromTree(page, name) {
  await showRow(page, name);
  await treeRow(page, name).click();
  return textShown(page, name.replace(".md", ""));
}

// The editor view of each page, as the page's own scripts reach it.
const TAVLEN_VIEW = 'document.querySelector(".cm-content").cmTile.root.view';
const BARE_VIEW = "window.bare.view";

/** The gzip bytes of the scripts and styles `page` has fetched so far, as a function to call. */
function scriptBytes(page) {
  const bodies = [];
  page.on("response", (r) => {
    if (/\.(js|css)$/.test(new URL(r.url()).pathname)) bodies.push(r.body().then((b) => gzipSync(b).length, () => 0));
  });
  // Only what had come by the time of the call counts (later fetches ahead do not).
  return async () => (await Promise.all(bodies.slice())).reduce((a, b) => a + b, 0);
}

// A fresh home's start screen, with the scripts fetched before it shows.
async function startScreen() {
  const fresh = mkdtempSync(join(tmpdir(), "tavlen-bare-fresh-"));
  mkdirSync(join(fresh, "Documents"));
  try {
    return await withHost(
      (server) =>
        withPage(async (page) => {
          const fetched = scriptBytes(page);
          await openShipped(page, server);
          const at = await paintedWhen(
            page,
            () => !document.querySelector(".booting") && document.querySelector("#root button") !== null,
          );
          return { at, gzip: await fetched() };
        }),
      fresh,
    );
  } finally {
    rmSync(fresh, { recursive: true, force: true });
  }
}

async function bareFirstPaint() {
  return withPage(async (page) => {
    const fetched = scriptBytes(page);
    await page.goto(`${bareBase}?note=Four.md`);
    const at = await textShown(page, "Four");
    return { at, gzip: await fetched() };
  });
}

// The channel reopened at start: its first tree row; then a note opened and the page reloaded.
async function channelBoot() {
  return withHost((server) =>
    withPage(async (page) => {
      await openShipped(page, server);
      const row = await paintedWhen(page, () => document.querySelector('[role="treeitem"]') !== null);
      await openFromTree(page, "Four.md");
      await page.reload();
      const editor = await textShown(page, "Four");
      return { row, editor };
    }),
  );
}

/**
 * Click to painted text for each note, alternating with Tenth.md so that each click opens anew;
 * `target` is what a click on a note's name lands on.
 */
async function timedOpens(page, target, names) {
  const times = Object.fromEntries(names.map((n) => [n, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const name of names) {
      await target("Tenth.md").click();
      await textShown(page, "Tenth");
      await page.waitForTimeout(300);
      // From the click as the page gets it (Playwright's own checks before a click take tens of ms).
      await page.evaluate(() =>
        window.addEventListener("click", (e) => (window.__clickAt = e.timeStamp), { capture: true, once: true }),
      );
      // Watched from before the click: a watch begun once Playwright's click returns starts late.
      const shown = textShown(page, name.replace(".md", ""));
      await target(name).click();
      const end = await shown;
      times[name].push(end - (await page.evaluate(() => window.__clickAt)));
    }
  }
  return times;
}

/** Opens the notes from the tree. */
async function tavlenOpens(names) {
  return withHost((server) =>
    withPage(async (page) => {
      await openShipped(page, server);
      await showRow(page, "Tenth.md");
      return timedOpens(page, (name) => treeRow(page, name), names);
    }),
  );
}

/** The bare page fetching and showing each note at a click on a button naming it, timed as Tavlen's openings are. */
async function bareOpens(names) {
  return withPage(async (page) => {
    await page.goto(bareBase);
    await page.waitForFunction(() => window.bare !== undefined);
    await page.evaluate((all) => {
      const bar = document.createElement("div");
      bar.style.cssText = "position:fixed;top:8px;right:8px;z-index:10;display:flex;flex-direction:column;gap:4px";
      for (const name of all) {
        const button = document.createElement("button");
        button.textContent = name;
        button.dataset.note = name;
        button.addEventListener("click", () => window.bare.open(name));
        bar.append(button);
      }
      document.body.append(bar);
    }, ["Tenth.md", ...names]);
    return timedOpens(page, (name) => page.locator(`button[data-note="${name}"]`), names);
  });
}

/** Keys typed in the middle of the note on screen: keydown to the next frame, and the long tasks. */
async function typeInMiddle(page, view) {
  await page.evaluate((viewOf) => {
    const view = new Function(`return ${viewOf}`)();
    window.__keys = [];
    view.contentDOM.addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - start)));
      },
      true,
    );
    const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.focus();
    view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
  }, view);
  await page.waitForTimeout(500);
  const from = await page.evaluate(() => performance.now());
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.press(i % 10 == 9 ? "Backspace" : "x");
    await page.waitForFunction((n) => window.__keys.length >= n, i + 1);
  }
  return page.evaluate((since) => {
    const long = window.__longTasks.filter((t) => t.at >= since);
    return { keys: window.__keys, long: long.length, longest: Math.max(0, ...long.map((t) => t.ms)) };
  }, from);
}

async function tavlenTyping(name) {
  return withHost((server) =>
    withPage(async (page) => {
      await openShipped(page, server);
      await openFromTree(page, name);
      await page.waitForTimeout(2000);
      return await typeInMiddle(page, TAVLEN_VIEW);
    }, WATCH_LONG_TASKS),
  );
}

async function bareTyping(name) {
  return withPage(async (page) => {
    await page.goto(`${bareBase}?note=${name}`);
    await page.waitForFunction((m) => document.querySelector(".cm-content")?.textContent.includes(m), name.replace(".md", ""));
    await page.waitForTimeout(2000);
    return await typeInMiddle(page, BARE_VIEW);
  }, WATCH_LONG_TASKS);
}

// Typed after `[[` a key at a time: the name's start, which a bare list matches from a title's
// first letter, then digits that narrow the list.
const QUERIES = ["note 42", "note 137", "note 4999", "note 2718", "note 31415"];

/**
 * Types one key in the editor of `page` and answers the time from its keydown to the frame after
 * the completion list changed and its chosen option holds `query`; fails after 20 s.
 */
async function completionKey(page, key, query) {
  await page.evaluate((q) => {
    window.__done = null;
    const tip = () => document.querySelector(".cm-tooltip-autocomplete");
    let changed = false;
    const watch = new MutationObserver((records) => {
      for (const r of records) {
        const at = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        if (at?.closest(".cm-tooltip-autocomplete") || [...r.addedNodes].some((n) => n.querySelector?.(".cm-completionLabel")))
          changed = true;
      }
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    document.querySelector(".cm-content").addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        const check = () => {
          const label = tip()?.querySelector('[aria-selected="true"] .cm-completionLabel')?.textContent ?? null;
          if (changed && label !== null && label.toLowerCase().includes(q)) {
            watch.disconnect();
            requestAnimationFrame(() => setTimeout(() => (window.__done = performance.now() - start)));
          } else if (performance.now() - start > 20_000) {
            watch.disconnect();
            window.__done = -1;
          } else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      { capture: true, once: true },
    );
  }, query);
  await page.keyboard.type(key);
  await page.waitForFunction(() => window.__done !== null, null, { timeout: 30_000 });
  const ms = await page.evaluate(() => window.__done);
  if (ms < 0) throw new Error(`no completion list held "${query}" after 20 s`);
  return ms;
}

/** `[[` and each query's digits typed on a new last line of the note, RUNS rounds; the keys' times. */
async function completionTimes(page, viewOf) {
  const freshLine = () =>
    page.evaluate((source) => {
      const view = new Function(`return ${source}`)();
      const end = view.state.doc.length;
      const line = view.state.doc.lineAt(end);
      view.dispatch({ changes: { from: line.from, to: end, insert: line.from === end ? "" : "\n" } });
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      view.focus();
    }, viewOf);
  // The list over every title first, untimed: it waits for the titles to come.
  await freshLine();
  await page.keyboard.type("[");
  await completionKey(page, "[", "");
  await page.keyboard.press("Escape");
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    for (const query of QUERIES) {
      await freshLine();
      await page.keyboard.type("[");
      if (BRACKET_MS > 0) await page.waitForTimeout(BRACKET_MS);
      times.push(await completionKey(page, "[", ""));
      for (let i = 1; i <= query.length; i++) times.push(await completionKey(page, query[i - 1], query.slice(0, i)));
      await page.keyboard.press("Escape");
    }
  }
  await freshLine();
  return times;
}

async function tavlenCompletion() {
  return withHost((server) =>
    withPage(async (page) => {
      await openShipped(page, server);
      await openFromTree(page, "Four.md");
      // A click gives the editor the page's focus (a focus call alone leaves keys on the body).
      await page.click(".cm-content");
      return await completionTimes(page, TAVLEN_VIEW);
    }),
  );
}

async function bareCompletionTimes() {
  return withPage(async (page) => {
    await page.goto(`http://127.0.0.1:${bareCompletion.address().port}/`);
    await page.waitForFunction(() => window.bare !== undefined);
    await page.click(".cm-content");
    return await completionTimes(page, BARE_VIEW);
  });
}

try {
  console.log(`machine     ${execFileSync("uptime").toString().trim()}`);
  console.log(`channel     ${NOTES} notes in 480 folders and three larger notes; medians of ${RUNS}`);
  if (runs("boot")) {
    const start = [];
    const anchor = [];
    const rows = [];
    const editors = [];
    let gzip = 0;
    let bareGzip = 0;
    for (let run = 0; run < RUNS; run++) {
      const ours = await startScreen();
      start.push(ours.at);
      gzip = ours.gzip;
      const theirs = await bareFirstPaint();
      anchor.push(theirs.at);
      bareGzip = theirs.gzip;
      const boot = await channelBoot();
      rows.push(boot.row);
      editors.push(boot.editor);
    }
    const paint = median(anchor);
    line("boot → start screen usable", median(start), paint, "ms", "1.5");
    line(`boot → the last channel's first tree row`, median(rows), paint, "ms", "2");
    line(`boot (reload) → the last note's text`, median(editors), paint, "ms", "2.5");
    line("scripts and styles before the start screen, gzip", kib(gzip), kib(bareGzip), "text", "400 KB");
    console.log(`${"".padEnd(44)} (ratio ${(gzip / bareGzip).toFixed(2)})`);
    for (const [label, times] of [
      ["start screen", start],
      ["first tree row", rows],
      ["reload → note", editors],
      ["bare first paint", anchor],
    ])
      console.log(`  ${label} runs: ${times.map((t) => t.toFixed(1)).join(" ")}`);
  }

  if (runs("open")) {
    const names = ["Four.md", "Large.md"];
    const ours = await tavlenOpens(names);
    const theirs = await bareOpens(names);
    line("open a 4 KB note, click → text painted", median(ours["Four.md"]), median(theirs["Four.md"]), "ms", "1.5");
    line("open a 1 MB note, click → text painted", median(ours["Large.md"]), median(theirs["Large.md"]), "ms", "1.5");
    for (const [label, times] of [["Tavlen", ours], ["bare editor", theirs]])
      for (const name of names) console.log(`  ${label} ${name} runs: ${times[name].map((t) => t.toFixed(1)).join(" ")}`);
  }

  if (runs("typing")) {
    for (const [label, name] of [
      ["1 MB", "Large.md"],
      ["100 KB", "Tenth.md"],
    ]) {
      const t = await tavlenTyping(name);
      const b = await bareTyping(name);
      line(`type ${KEYS} keys mid ${label}: keydown → frame p50`, quantile(t.keys, 0.5), quantile(b.keys, 0.5));
      line(`type ${KEYS} keys mid ${label}: keydown → frame p95`, quantile(t.keys, 0.95), quantile(b.keys, 0.95), "ms", "1.5");
      line(`type ${KEYS} keys mid ${label}: max`, Math.max(...t.keys), Math.max(...b.keys));
      line(
        `type ${KEYS} keys mid ${label}: long tasks (longest)`,
        `${t.long} (${t.longest.toFixed(0)} ms)`,
        `${b.long} (${b.longest.toFixed(0)} ms)`,
        "text",
      );
    }
  }
  if (runs("completion")) {
    const t = await tavlenCompletion();
    const b = await bareCompletionTimes();
    const titles = `${NOTES + Object.keys(NOTE_FILES).length} titles`;
    line(`[[ completion, ${titles}: keydown → list p50`, quantile(t, 0.5), quantile(b, 0.5));
    line(`[[ completion, ${titles}: keydown → list p95`, quantile(t, 0.95), quantile(b, 0.95), "ms", "1");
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
  bareCompletion?.close();
  rmSync(bareFolder, { recursive: true, force: true });
  if (completionFolder) rmSync(completionFolder, { recursive: true, force: true });
  rmSync(notesFolder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
