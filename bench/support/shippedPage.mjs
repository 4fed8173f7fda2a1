// What the page benchmarks share: a real `tavlen --serve` on a home of the benchmark's own, a channel
// made in it and opened, the shipped page loaded with its token, the bare CodeMirror page (built by
// Vite from frontend/node_modules into a temporary folder, served on loopback) as the anchor, the
// frame times both are read by, and the printed lines.
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { eventLog, startServe } from "../../tests/host/support.mjs";
import { quantile } from "./paneBench.mjs";

const top = resolve(import.meta.dirname, "../..");

export const median = (values) => quantile(values, 0.5);

/** The machine's load, printed first so that a slow figure can be read against it. */
export const printMachine = () =>
  console.log(`machine     ${execFileSync("uptime").toString().trim()}`);

/**
 * A printer of lines holding Tavlen's figure, the anchor's (named `anchorName`) and their ratio;
 * `unit` "ms" formats numbers as milliseconds, "KiB" and "MiB" bytes as KiB and MiB, anything else prints the figures as given.
 */
export const linePrinter =
  (anchorName = "bare editor") =>
  (label, ours, anchor, unit = "ms", goal = "") => {
    const fmt = (v) =>
      unit === "ms"
        ? `${v.toFixed(1)} ms`
        : unit === "KiB"
          ? `${(v / 1024).toFixed(1)} KiB`
          : unit === "MiB"
            ? `${(v / 1048576).toFixed(1)} MiB`
            : v;
    const ratio =
      typeof ours === "number" && typeof anchor === "number"
        ? (ours / anchor).toFixed(2)
        : "-";
    console.log(
      `${label.padEnd(44)} Tavlen ${fmt(ours).padStart(10)}   ${anchorName} ${fmt(anchor).padStart(10)}   ratio ${ratio}${goal ? ` (goal ≤ ${goal})` : ""}`,
    );
  };
export const line = linePrinter();

// --- the host ------------------------------------------------------------------------------------

/** A fresh home with its Documents folder. */
export function freshHome(name) {
  const home = mkdtempSync(join(tmpdir(), `tavlen-${name}-`));
  mkdirSync(join(home, "Documents"), { recursive: true });
  return home;
}

/** A host of `binary` whose folders are those of `home` (kept when it stops), stopped once `run` ends. */
export async function withHost(binary, home, run) {
  const server = await startServe({ binary, home, keepHome: true });
  try {
    return await run(server);
  } finally {
    await server.stop();
  }
}

/** Opens `folder` as the channel on screen and waits for its index; answers the open's answer and its times. */
export async function openIndexed(server, folder) {
  const log = await eventLog(server);
  try {
    const started = performance.now();
    const opened = await server.ok("open_vault", { path: folder });
    const answered = performance.now() - started;
    await log.waitFor(
      (e) => e.name === "index-ready" && e.data.epoch === opened.epoch,
      900_000,
    );
    return { opened, answered, ms: performance.now() - started };
  } finally {
    log.close();
  }
}

/**
 * Makes the channel "Notes" of a workspace "Bench" in the Documents of `home`, lets `write` fill its
 * folder, and opens it through `opening` (by default opened and indexed), so that later hosts on the
 * same home reopen it at start. Answers the folder and what `opening` answered.
 */
export function makeChannel(binary, home, write, opening = openIndexed) {
  return withHost(binary, home, async (server) => {
    const parent = join(home, "Documents");
    const workspace = await server.ok("create_local_workspace", {
      parent,
      name: "Bench",
      channel: "Notes",
    });
    const folder = workspace.channels[0].path;
    write(folder);
    return { folder, ...(await opening(server, folder)) };
  });
}

/** Writes each of `files` (name to text) into `folder`. */
export function writeFiles(folder, files) {
  for (const [name, text] of Object.entries(files))
    writeFileSync(join(folder, name), text);
}

/** A markdown note of about `bytes` bytes under the heading `marker`: marked paragraphs, lists, quotes, code, tables. */
export function markdownNote(bytes, marker) {
  const blocks = [
    (i) => `## Section ${i}\n`,
    (i) =>
      `Some **bold** and *slanted* words, a #tag${i % 50} and [a link](https://example.com/${i}).\n`,
    (i) => `- item ${i}\n  - nested with \`code\`\n- [ ] a task\n`,
    (i) => `> [!note] Callout ${i}\n> with a body line\n`,
    (i) => "```js\nconst value" + i + " = compute(" + i + ");\n```\n",
    (i) => `| a | b |\n| --- | --- |\n| ${i} | ${i + 1} |\n`,
    (i) =>
      `Plain text line ${i} that wraps a little further than the others do, to fill the width.\n`,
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

// --- the bare page -------------------------------------------------------------------------------

/** The bare page: one CodeMirror editor with the markdown mode, opening the note `?note=` names. */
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

/**
 * The bare completion page: the same editor on Four.md with `@codemirror/autocomplete` offering the
 * titles of titles.json after `[[` (its own filtering, no typing delay, 15 options drawn).
 */
export const BARE_COMPLETION_MAIN = `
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

/** Builds a page whose script is `main` (inside frontend/, so that its imports find the page's packages); answers its folder. */
function bareEditorPage(main = BARE_MAIN) {
  const cache = join(top, "frontend/node_modules/.cache");
  mkdirSync(cache, { recursive: true });
  const folder = mkdtempSync(join(cache, "bare-editor-"));
  writeFileSync(
    join(folder, "index.html"),
    '<!doctype html><html><head><meta charset="UTF-8" /><title>bare</title></head>' +
      '<body style="margin:0"><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  writeFileSync(join(folder, "main.js"), main);
  execFileSync(
    join(top, "frontend/node_modules/.bin/vite"),
    ["build", "--logLevel", "error", "--outDir", "dist"],
    {
      cwd: folder,
    },
  );
  return folder;
}

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".md": "text/markdown",
};

/** Serves `folder` on loopback, and the files of `notes` under /notes/. */
function staticServer(folder, notes) {
  const server = http.createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file =
      notes && path.startsWith("/notes/")
        ? join(notes, path.slice("/notes/".length))
        : join(folder, path === "/" ? "index.html" : path);
    try {
      const body = readFileSync(file);
      response.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done(server)),
  );
}

/**
 * The page of `main` built and served with the notes of `notes`: its address, its built folder, and
 * `close`, which stops the server and removes the build.
 */
export async function serveBarePage(notes, main = BARE_MAIN) {
  const folder = bareEditorPage(main);
  const server = await staticServer(join(folder, "dist"), notes);
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    dist: join(folder, "dist"),
    close() {
      server.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// --- the pages -----------------------------------------------------------------------------------

/** Resolves in the page on the frame after `predicate` first holds, with that frame's time; fails after 2 minutes. */
export const paintedWhen = (page, predicate, arg) =>
  page.evaluate(
    ([source, a]) =>
      new Promise((done, fail) => {
        const test = new Function("a", `return (${source})(a)`);
        const until = performance.now() + 120_000;
        const check = () => {
          if (test(a)) requestAnimationFrame(() => done(performance.now()));
          else if (performance.now() > until)
            fail(new Error(`never held: ${source}`));
          else requestAnimationFrame(check);
        };
        check();
      }),
    [predicate.toString(), arg],
  );

/**
 * Resolves on the frame after the editor's text holds `marker` where it shows (an editor built in a
 * hidden place is not seen), with that frame's time.
 */
export const textShown = (page, marker) =>
  paintedWhen(
    page,
    (m) => {
      const content = document.querySelector(".cm-content");
      return (
        content?.textContent.includes(m) &&
        content.checkVisibility({ visibilityProperty: true })
      );
    },
    marker,
  );

// Tall enough that the tree shows a channel's top folders and the notes below them.
const VIEW = { viewport: { width: 1200, height: 1300 } };

/**
 * A page of `browser` in a context of its own (`init` runs before each document's scripts, and
 * `storageState` is what the context's storage starts with), closed once `run` ends.
 */
export async function withPage(browser, run, init, storageState) {
  const context = await browser.newContext({ ...VIEW, storageState });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  try {
    return await run(page);
  } finally {
    await context.close();
  }
}

/** The shipped page of `server`, loaded with its token. */
export const openShipped = (page, server) =>
  page.goto(`${server.base}?token=${server.token}`);

export const treeRow = (page, path) =>
  page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${path}"]`);

/** Scrolls the tree's list to its end, where the notes come after the folders, and waits for the row. */
async function showRow(page, path) {
  await page
    .locator('.sidebar-tree-wrap [role="treeitem"]')
    .first()
    .waitFor({ timeout: 120_000 });
  await page.evaluate(() => {
    for (const element of document.querySelectorAll(".sidebar-tree-wrap *"))
      if (element.scrollHeight > element.clientHeight + 4)
        element.scrollTop = element.scrollHeight;
  });
  await treeRow(page, path).waitFor();
  // A first start after an update tells what is new; it stands over the page until closed.
  const news = page.locator('dialog[open][aria-label="What\'s new"]');
  if (await news.count()) {
    await page.keyboard.press("Escape");
    await news.waitFor({ state: "detached" });
  }
}

const DISMISSED = new Map();

/**
 * The page's storage after a person's first start on `home`, with the channel on screen and no
 * note opened: the note on what is new, which the first start shows, read and closed. A desktop
 * window keeps its storage from start to start, so a later start shows the channel at once.
 */
function firstStartStorage(binary, home, browser) {
  if (!DISMISSED.has(home))
    DISMISSED.set(
      home,
      withHost(binary, home, (server) =>
        withPage(browser, async (page) => {
          await openShipped(page, server);
          await page
            .locator('.sidebar-tree-wrap [role="treeitem"]')
            .first()
            .waitFor({ timeout: 120_000 });
          await page.waitForTimeout(1000);
          const news = page.locator('dialog[open][aria-label="What\'s new"]');
          if (await news.count()) {
            await page.keyboard.press("Escape");
            await news.waitFor({ state: "detached" });
          }
          return page.context().storageState();
        }),
      ),
    );
  return DISMISSED.get(home);
}

/**
 * A person's start: a fresh host on `home` and the shipped page loaded in a new browser context
 * holding only what a person's first start left in its storage (no note reopens itself, no cache
 * is warm); `run` gets the page once it has begun loading and the host.
 */
export async function freshStart(binary, home, browser, run, init) {
  const storage = await firstStartStorage(binary, home, browser);
  return withHost(binary, home, (server) => {
    // The host may serve on another port than at the first start: the storage goes with the page.
    const origin = new URL(server.base).origin;
    const kept = {
      cookies: storage.cookies,
      origins: storage.origins.map((o) => ({ ...o, origin })),
    };
    return withPage(
      browser,
      async (page) => {
        await openShipped(page, server);
        return run(page, server);
      },
      init,
      kept,
    );
  });
}

/**
 * Clicks `target` and answers the click's time as the page got it (Playwright's own checks before
 * a click take tens of ms, which a person's click does not wait for).
 */
export async function clickAt(page, target) {
  await page.evaluate(() => {
    window.__clickAt = null;
    window.addEventListener("click", (e) => (window.__clickAt = e.timeStamp), {
      capture: true,
      once: true,
    });
  });
  await target.click();
  return page.evaluate(() => window.__clickAt);
}

/** Opens the note `name` from the tree; resolves on the frame after its text shows. */
export async function openFromTree(page, name) {
  await showRow(page, name);
  await treeRow(page, name).click();
  return textShown(page, name.replace(".md", ""));
}

// The editor view of each page, as the page's own scripts reach it.
export const TAVLEN_VIEW =
  'document.querySelector(".cm-content").cmTile.root.view';
export const BARE_VIEW = "window.bare.view";

/** The gzip bytes of the scripts and styles `page` has fetched so far, as a function to call. */
function scriptBytes(page) {
  const bodies = [];
  page.on("response", (r) => {
    if (/\.(js|css)$/.test(new URL(r.url()).pathname))
      bodies.push(
        r.body().then(
          (b) => gzipSync(b).length,
          () => 0,
        ),
      );
  });
  // Only what had come by the time of the call counts (later fetches ahead do not).
  return async () =>
    (await Promise.all(bodies.slice())).reduce((a, b) => a + b, 0);
}

/**
 * A fresh home's start screen usable: its card has the answer to the sign-in (it no longer reads
 * "Checking your sign-in…", nor waits on anything else) and a button to go on; with the scripts
 * fetched before it shows.
 */
export async function startScreen(binary, browser) {
  const fresh = freshHome("bench-fresh");
  try {
    return await withHost(binary, fresh, (server) =>
      withPage(browser, async (page) => {
        const fetched = scriptBytes(page);
        await openShipped(page, server);
        const at = await paintedWhen(page, () => {
          const card = document.querySelector(".picker-card");
          return (
            card !== null &&
            !document.querySelector(".booting") &&
            card.querySelector(".waiting") === null &&
            card.querySelector("button") !== null
          );
        });
        return { at, gzip: await fetched() };
      }),
    );
  } finally {
    rmSync(fresh, { recursive: true, force: true });
  }
}

/** The bare page at `base` loaded on Four.md: the frame its text first shows, with the scripts fetched before. */
export function bareFirstPaint(browser, base) {
  return withPage(browser, async (page) => {
    const fetched = scriptBytes(page);
    await page.goto(`${base}?note=Four.md`);
    const at = await textShown(page, "Four");
    return { at, gzip: await fetched() };
  });
}

// A person looks over the tree, finds the note and clicks: this long after what they click on shows.
const LOOK_MS = 1000;

/**
 * Click to painted text for each of `names` in turn on a page just started, each the first opening
 * of its note there, a person's look (LOOK_MS) after the one before shows; `target` is what a click
 * on a note's name lands on. Answers each name's time.
 */
async function timedOpens(page, target, names) {
  const times = {};
  for (const name of names) {
    await page.waitForTimeout(LOOK_MS);
    // Watched from before the click: a watch begun once Playwright's click returns starts late.
    const shown = textShown(page, name.replace(".md", ""));
    const at = await clickAt(page, target(name));
    times[name] = (await shown) - at;
  }
  return times;
}

/** The shipped page on a person's start of a host on `home` opening each of `names` from the tree. */
const shippedOpens = (binary, home, browser, names) =>
  freshStart(binary, home, browser, async (page) => {
    await showRow(page, names[0]);
    return timedOpens(page, (name) => treeRow(page, name), names);
  });

/** The bare page at `base`, just loaded, fetching and showing each of `names` at a click on a button naming it. */
function bareOpens(browser, base, names) {
  return withPage(browser, async (page) => {
    await page.goto(base);
    await page.waitForFunction(() => window.bare !== undefined);
    await page.evaluate((all) => {
      const bar = document.createElement("div");
      bar.style.cssText =
        "position:fixed;top:8px;right:8px;z-index:10;display:flex;flex-direction:column;gap:4px";
      for (const name of all) {
        const button = document.createElement("button");
        button.textContent = name;
        button.dataset.note = name;
        button.addEventListener("click", () => window.bare.open(name));
        bar.append(button);
      }
      document.body.append(bar);
    }, names);
    return timedOpens(
      page,
      (name) => page.locator(`button[data-note="${name}"]`),
      names,
    );
  });
}

/**
 * Each of `names` opened on `runs` person's starts of the shipped page of a host on `home` (from
 * its tree) and of the bare page at `base`, the two taking turns: each page's times by name.
 */
export async function openings(binary, home, browser, base, names, runs) {
  const ours = Object.fromEntries(names.map((n) => [n, []]));
  const theirs = Object.fromEntries(names.map((n) => [n, []]));
  for (let run = 0; run < runs; run++) {
    const t = await shippedOpens(binary, home, browser, names);
    const b = await bareOpens(browser, base, names);
    for (const name of names) {
      ours[name].push(t[name]);
      theirs[name].push(b[name]);
    }
  }
  return { ours, theirs };
}

/** An init script gathering the page's long tasks (over 50 ms) into `window.__longTasks`. */
export const WATCH_LONG_TASKS = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
};

/**
 * Puts the caret in the middle of the note on screen (`view` reaches its editor view) and times each
 * key after it, from the keydown as the browser got it (its waiting for the page's thread counts)
 * to the end of the next frame, into `window.__keys`.
 */
export async function watchKeysInMiddle(page, view) {
  await page.evaluate((viewOf) => {
    const view = new Function(`return ${viewOf}`)();
    window.__keys = [];
    view.contentDOM.addEventListener(
      "keydown",
      (e) => {
        const start = e.timeStamp;
        requestAnimationFrame(() =>
          setTimeout(() => window.__keys.push(performance.now() - start)),
        );
      },
      true,
    );
    const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.focus();
    view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
  }, view);
  await page.waitForTimeout(500);
}

// A person's typing: a key every 100 ms, whatever the page is doing (a key sent at once after the
// previous key's frame would land where the page is idle, and hide the work after that frame).
export const KEY_PACE_MS = 100;

/** Types `keys` keys (every tenth a Backspace) at a person's pace, then waits for the last one's frame. */
export async function typeWatchedKeys(page, keys) {
  const started = performance.now();
  for (let i = 0; i < keys; i++) {
    const due = started + i * KEY_PACE_MS - performance.now();
    if (due > 0) await new Promise((done) => setTimeout(done, due));
    await page.keyboard.press(i % 10 == 9 ? "Backspace" : "x");
  }
  await page.waitForFunction((n) => window.__keys.length >= n, keys);
}

/**
 * `keys` keys typed in the middle of the note on screen: each keydown to the next frame, and the long
 * tasks while typing (the page needs WATCH_LONG_TASKS).
 */
async function typeInMiddle(page, view, keys) {
  await watchKeysInMiddle(page, view);
  const from = await page.evaluate(() => performance.now());
  await typeWatchedKeys(page, keys);
  return page.evaluate((since) => {
    const long = window.__longTasks.filter((t) => t.at >= since);
    return {
      keys: window.__keys,
      long: long.length,
      longest: Math.max(0, ...long.map((t) => t.ms)),
    };
  }, from);
}

/** `keys` keys typed in the middle of the note `name`, opened from the tree on a person's start of a host on `home`. */
export function shippedTyping(binary, home, browser, name, keys) {
  return freshStart(
    binary,
    home,
    browser,
    async (page) => {
      await openFromTree(page, name);
      await page.waitForTimeout(2000);
      return await typeInMiddle(page, TAVLEN_VIEW, keys);
    },
    WATCH_LONG_TASKS,
  );
}

/** `keys` keys typed in the middle of the note `name` on the bare page at `base`. */
export function bareTyping(browser, base, name, keys) {
  return withPage(
    browser,
    async (page) => {
      await page.goto(`${base}?note=${name}`);
      await textShown(page, name.replace(".md", ""));
      await page.waitForTimeout(2000);
      return await typeInMiddle(page, BARE_VIEW, keys);
    },
    WATCH_LONG_TASKS,
  );
}

/** The lines of a typing run beside its anchor's: p50, p95, max and the long tasks. */
export function typingLines(label, ours, anchor) {
  line(
    `${label}: key → paint p50`,
    quantile(ours.keys, 0.5),
    quantile(anchor.keys, 0.5),
  );
  line(
    `${label}: key → paint p95`,
    quantile(ours.keys, 0.95),
    quantile(anchor.keys, 0.95),
    "ms",
    "1.5",
  );
  line(`${label}: max`, Math.max(...ours.keys), Math.max(...anchor.keys));
  line(
    `${label}: long tasks (longest)`,
    `${ours.long} (${ours.longest.toFixed(0)} ms)`,
    `${anchor.long} (${anchor.longest.toFixed(0)} ms)`,
    "text",
  );
}
