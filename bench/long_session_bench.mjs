// A long working day on the shipped page through a real `tavlen --serve`, in Debian's Chromium,
// with a kept channel of NOTES notes (Notes), a small kept one (Ideas) and a synced one (Plans, on
// the sync server stand-in):
//   node bench/long_session_bench.mjs [BUILD]
// ROUNDS rounds (300): each opens the note of its round (from the tree, from search, or by
// following the link of the note before), types a few keys in it and closes every other tab; two
// rounds of three change a note from outside. Every SIX rounds the settings, the Sync page, the
// atlas, a Base and search open and close, and a note is renamed and one moved; every TEN rounds
// the channel on screen changes (Notes → Ideas → Plans, where the version history opens and
// closes). Then TYPE_S seconds of steady typing in a 100 KB note.
// Every EVERY rounds (25) it prints the page's figures after a forced collection (JS heap, DOM
// nodes, listeners, documents, live timeouts and intervals, editor views and Y documents alive and
// how many of them are off the page), the host's (resident size, threads, open files, sockets)
// and the channels' files (index and WAL sizes, the largest history of a note in updates, the
// trash, the log), and the time to open a note and a keystroke's frame; at the end step 1 beside
// the last. TELL=1 prints each round; a step that fails is told, with a screenshot of the page in
// the temporary folder, and the walk goes on.
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { keepSecretsInTheTest } from "../tests/e2e/fixtures.mjs";
import { followOpenedAddresses } from "../tests/e2e/signInPage.mjs";
import { liveEditorsAndDocs } from "../tests/e2e/pageObjects.mjs";
import { openDownload } from "./support/channelDownload.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
const NOTES = Number(process.env.NOTES ?? 3000);
const ROUNDS = Number(process.env.ROUNDS ?? 300);
const EVERY = Number(process.env.EVERY ?? 25);
const SIX = Number(process.env.SIX ?? 6);
const TEN = Number(process.env.TEN ?? 10);
const TYPE_S = Number(process.env.TYPE_S ?? 180);
const WALK = 300;

// The synced channel, on the stand-in.
const standin = await startStandin();
const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
const plans = standin.state.addVault({ organizationId: org.id, name: "Plans" });
for (let i = 0; i < 200; i++) {
  const { docId } = standin.state.addNote({
    vaultId: plans.id,
    relPath: `Plan ${i}.md`,
  });
  standin.docs.setText(docId, `# Plan ${i}\n\nsee [[Plan ${(i + 1) % 200}]]\n`);
}

const home = mkdtempSync(join(tmpdir(), "tavlen-long-session-"));
const documents = join(home, "Documents");
mkdirSync(documents, { recursive: true });
const server = await startServe({ binary: join(build, "tavlen"), home });
const pid = server.child.pid;
const ws = await server.ok("create_local_workspace", {
  parent: documents,
  name: "Bench",
  channel: "Notes",
});
const notes = ws.channels[0].path;
writeBenchChannel(notes, NOTES);
const put = (folder, rel, text) => {
  mkdirSync(dirname(join(folder, rel)), { recursive: true });
  writeFileSync(join(folder, rel), text);
};
for (let i = 0; i < WALK; i++)
  put(
    notes,
    `Walk/Walk ${i}.md`,
    `# Walk ${i}\n\nstep ${i} of the walk, next [[Walk ${(i + 1) % WALK}]]\n`,
  );
const lines = [];
for (let i = 0; lines.join("\n").length < 100_000; i++)
  lines.push(
    i % 8 === 0
      ? `## Part ${i}`
      : `Line ${i} with **bold** words, a [[Walk ${i % WALK}]] link and #tag${i % 9}.`,
  );
put(notes, "Long.md", `# Long\n\n${lines.join("\n")}\n`);
put(
  notes,
  "All.base",
  "views:\n  - type: table\n    name: Everything\n    order: [file.name]\n",
);
mkdirSync(join(notes, "Shelf"), { recursive: true });
put(notes, "Renamed/Moving 0.md", "# Moving 0\n");
await server.ok("add_local_channel", {
  workspace: dirname(notes),
  name: "Ideas",
});
const ideas = join(dirname(notes), "Ideas");
for (let i = 0; i < 50; i++)
  put(ideas, `Idea ${i}.md`, `# Idea ${i}\n\nidea ${i}\n`);
await server.ok("set_server_url", { url: standin.url });

const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
page.on("pageerror", (e) => console.log("PAGEERROR", String(e).slice(0, 300)));
await page.addInitScript(() => {
  localStorage.setItem("context.whatsNew.0.3.0", "1");
  // Live timeouts and intervals, each interval with the place that set it.
  const timeouts = new Set();
  const intervals = new Map();
  const {
    setTimeout: st,
    clearTimeout: ct,
    setInterval: si,
    clearInterval: ci,
  } = window;
  window.setTimeout = function (fn, ms, ...rest) {
    const id = st.call(
      window,
      (...a) => {
        timeouts.delete(id);
        if (typeof fn === "function") fn(...a);
      },
      ms,
      ...rest,
    );
    timeouts.add(id);
    return id;
  };
  window.clearTimeout = (id) => {
    timeouts.delete(id);
    ct.call(window, id);
  };
  window.setInterval = function (fn, ms, ...rest) {
    const id = si.call(window, fn, ms, ...rest);
    intervals.set(
      id,
      `${ms} ${new Error().stack?.split("\n")[2]?.trim() ?? ""}`,
    );
    return id;
  };
  window.clearInterval = (id) => {
    intervals.delete(id);
    ci.call(window, id);
  };
  // Each key's time from its keydown to the next frame.
  window.__keys = [];
  addEventListener(
    "keydown",
    () => {
      const t = performance.now();
      requestAnimationFrame(() => window.__keys.push(performance.now() - t));
    },
    { capture: true },
  );
  window.__timers = () => ({
    timeouts: timeouts.size,
    intervals: intervals.size,
    where: [...intervals.values()],
  });
});
await followOpenedAddresses(page);
await keepSecretsInTheTest(page);
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");

const channelName = page.locator(".sidebar-header .sidebar-channel-name");
const pane = page.locator(".editor-column[data-path]");
const row = (p) =>
  page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`);
const rail = page.getByRole("navigation", { name: "Workspaces" });
const escape = async (n = 1) => {
  for (let i = 0; i < n; i++) await page.keyboard.press("Escape");
};

// Signed in, Plans downloaded, then the kept channel Notes on screen.
const download = await openDownload(page, server, "Plans");
await download.getByRole("button", { name: "Download here" }).click();
await page
  .locator(".sidebar-header .sync-chip", { hasText: "In sync" })
  .waitFor({ timeout: 120_000 });

async function toChannel(name) {
  if (name === "Plans") await rail.getByRole("button").first().click();
  else {
    await rail.getByRole("button", { name: /On this computer/ }).click();
    await page
      .getByRole("navigation", { name: "Channels on this computer" })
      .getByRole("button", { name, exact: true })
      .click();
  }
  await channelName
    .filter({ hasText: new RegExp(`^${name}$`) })
    .waitFor({ timeout: 60_000 });
}
await toChannel("Notes");
await row("Walk").waitFor({ timeout: 120_000 });

async function collapse() {
  const button = page.getByRole("button", { name: "Collapse all folders" });
  if (await button.count()) await button.click();
}

/** Opens `p` by `how` ("tree", "search", "link"); answers ms from the action to its text painted. */
async function openNote(p, how) {
  const title = p.replace(/^.*\//, "").replace(/\.md$/, "");
  const shown = () =>
    page.waitForFunction(
      ([path, text]) => {
        const c = document.querySelector(".editor-column[data-path]");
        return (
          c?.getAttribute("data-path") === path &&
          c.querySelector(".cm-content")?.textContent?.includes(text)
        );
      },
      [p, `step ${title.replace(/^\D+/, "")} of`],
      { timeout: 30_000, polling: "raf" },
    );
  if (how === "search") {
    await page.keyboard.press("Control+f");
    const dialog = page.getByRole("dialog", { name: "Search notes" });
    const field = dialog.getByRole("textbox", { name: "Search notes" });
    await field.fill(`"${title}"`);
    const hit = dialog
      .locator(".search-hit")
      .filter({
        has: page.locator(".search-hit-name", {
          hasText: new RegExp(`^${title}(\\.md)?$`),
        }),
      })
      .first();
    await hit.waitFor({ timeout: 30_000 });
    const t0 = Date.now();
    await hit.click();
    await shown();
    return Date.now() - t0;
  }
  if (how === "link") {
    const link = pane.locator(".cm-wikilink", { hasText: title }).first();
    await link.waitFor({ timeout: 10_000 });
    const t0 = Date.now();
    await link.click();
    await shown();
    return Date.now() - t0;
  }
  // The tree draws only the rows in sight: from its top, the walk's folder opened, scrolled down
  // until the note's row is drawn.
  const scroll = (by) =>
    page.evaluate((step) => {
      const wrap = document.querySelector(".sidebar-tree-wrap");
      for (const el of [wrap, ...wrap.querySelectorAll("*")])
        if (
          el.scrollHeight > el.clientHeight + 10 &&
          getComputedStyle(el).overflowY !== "visible"
        ) {
          el.scrollTop = step === 0 ? 0 : el.scrollTop + step;
          return;
        }
    }, by);
  if ((await row(p).count()) === 0) await scroll(0);
  for (let k = 0; k < 80 && (await row(p).count()) === 0; k++) {
    if (
      (await row("Walk").count()) > 0 &&
      (await row("Walk")
        .getAttribute("aria-expanded", { timeout: 2000 })
        .catch(() => "true")) !== "true"
    ) {
      await row("Walk").click();
      await page.waitForTimeout(300);
    } else await scroll(250);
  }
  const t0 = Date.now();
  await row(p).click({ timeout: 30_000 });
  await shown();
  return Date.now() - t0;
}

/** Types `text` at the end of the open note; answers each key's time from keydown to the next frame. */
async function typeKeys(text) {
  await page.keyboard.press("Control+End");
  await page.evaluate(() => (window.__keys = []));
  for (const ch of text) await page.keyboard.press(ch === " " ? "Space" : ch);
  await page.waitForTimeout(50);
  return page.evaluate(() => window.__keys);
}

const median = (v) =>
  v.length ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN;
const filesUnder = (dir, test) => {
  const out = [];
  if (!existsSync(dir)) return out;
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true }))
    if (e.isFile() && test(e.name))
      out.push(join(e.parentPath ?? e.path, e.name));
  return out;
};
const size = (f) => (existsSync(f) ? statSync(f).size : 0);
const kb = (n) => `${(n / 1024).toFixed(0)}K`;

/** The largest number of stored updates of one note in any channel's index. */
function historyRows() {
  let most = 0;
  for (const f of filesUnder(home, (n) => n === "index.sqlite")) {
    try {
      const out = execFileSync(
        "sqlite3",
        [
          "-readonly",
          "-cmd",
          ".timeout 3000",
          f,
          "select count(*) from yjs_updates group by doc_id order by 1 desc limit 1",
        ],
        { encoding: "utf8" },
      );
      most = Math.max(most, Number(out.trim() || 0));
    } catch {
      // A store being written.
    }
  }
  return most;
}

function hostFigures() {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (n) =>
    Number(new RegExp(`^${n}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  const fds = readdirSync(`/proc/${pid}/fd`);
  let sockets = 0;
  for (const fd of fds) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith("socket:"))
        sockets++;
    } catch {
      // Closed meanwhile.
    }
  }
  return {
    rssMB: (field("VmRSS") / 1024).toFixed(0),
    threads: field("Threads"),
    fds: fds.length,
    sockets,
  };
}

function fileFigures() {
  const of = (suffix) =>
    filesUnder(home, (n) => n.endsWith(suffix)).reduce(
      (s, f) => s + size(f),
      0,
    );
  const trash = filesUnder(home, () => true).filter((f) =>
    /[\\/]\.?trash[\\/]/i.test(f),
  );
  const logs = filesUnder(home, (n) => n.endsWith(".log"));
  return {
    sqlite: kb(of(".sqlite")),
    wal: filesUnder(home, (n) => n.endsWith("-wal"))
      .map((f) => kb(size(f)))
      .join("/"),
    history: historyRows(),
    trash: trash.length,
    log: kb(logs.reduce((s, f) => s + size(f), 0)),
  };
}

const figures = [];
async function sample(step, extra) {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const m = Object.fromEntries(
    (await cdp.send("Performance.getMetrics")).metrics.map((x) => [
      x.name,
      x.value,
    ]),
  );
  const timers = await page.evaluate(() => window.__timers());
  const objects = await liveEditorsAndDocs(page);
  const f = {
    step,
    heapMB: (m.JSHeapUsedSize / 1048576).toFixed(1),
    nodes: m.Nodes,
    listeners: m.JSEventListeners,
    documents: m.Documents,
    frames: m.Frames,
    timeouts: timers.timeouts,
    intervals: timers.intervals,
    ...objects,
    ...hostFigures(),
    ...fileFigures(),
    ...extra,
  };
  figures.push({ f, intervals: timers.where });
  console.log(
    Object.entries(f)
      .map(([k, v]) => `${k}=${v}`)
      .join(" "),
  );
}

let openTimes = [];
let keyTimes = [];
const channels = ["Ideas", "Plans", "Notes"];
let onScreen = "Notes";
let renamed = 0;
const t00 = Date.now();
console.log("walk starts");
for (let i = 0; i < ROUNDS; i++) {
  const how = ["tree", "search", "link"][i % 3];
  const p = `Walk/Walk ${i % WALK}.md`;
  try {
    // Back in the walk's channel after anything that left it elsewhere.
    if ((await channelName.textContent()) !== "Notes") {
      await escape(2);
      await toChannel("Notes");
      onScreen = "Notes";
    }
    if (how === "link") {
      // The note before is open: its link leads here.
      if (
        (await pane.getAttribute("data-path").catch(() => null)) !==
        `Walk/Walk ${(i - 1 + WALK) % WALK}.md`
      )
        await openNote(`Walk/Walk ${(i - 1 + WALK) % WALK}.md`, "tree");
    }
    openTimes.push(await openNote(p, how));
    if (process.env.TELL) console.log(`round ${i} ${how} opened`);
    keyTimes.push(...(await typeKeys("ab c")));
    if (i % 2 === 1) await page.keyboard.press("Control+w");
  } catch (e) {
    console.log(`round ${i} (${how}) failed: ${String(e).split("\n")[0]}`);
    await page.screenshot({
      path: join(tmpdir(), `long-session-round-${i}.png`),
    });
    await escape(2);
  }
  // Outside programs change notes meanwhile.
  if (i % 3 !== 2) {
    const n = (i * 7) % NOTES;
    const f = join(
      notes,
      `Area ${n % 12}`,
      `Topic ${Math.floor(n / 12) % 40}`,
      `Note ${n}.md`,
    );
    writeFileSync(f, `# Note ${n}\n\nchanged outside at round ${i}\n`);
  }
  if (i % SIX === SIX - 1) {
    try {
      // The walk's folder closed: the tree draws only the rows in sight.
      await collapse();
      await page.keyboard.press("Control+Comma");
      await page.getByRole("navigation", { name: "Settings pages" }).waitFor();
      await page
        .getByRole("navigation", { name: "Settings pages" })
        .getByRole("link", { name: "Sync" })
        .click();
      await page.waitForTimeout(300);
      await escape();
      await page
        .getByRole("navigation", { name: "Settings pages" })
        .waitFor({ state: "detached" });
      await page.keyboard.press("Control+g");
      await page.getByRole("dialog", { name: "Knowledge atlas" }).waitFor();
      await page.waitForTimeout(300);
      await escape();
      await page
        .getByRole("dialog", { name: "Knowledge atlas" })
        .waitFor({ state: "detached" });
      await row("All.base").click();
      await page
        .getByRole("button", { name: "Source", exact: true })
        .waitFor({ timeout: 30_000 });
      await page.keyboard.press("Control+f");
      const dialog = page.getByRole("dialog", { name: "Search notes" });
      await dialog
        .getByRole("textbox", { name: "Search notes" })
        .fill("river ledger");
      await dialog.locator(".search-hit").first().waitFor();
      await escape();
      await dialog.waitFor({ state: "detached" });
      // A rename from the tree, and a move into Shelf (and back out, by the rename's next turn).
      const from = `Renamed/Moving ${renamed}.md`;
      await row("Renamed").waitFor();
      if ((await row("Renamed").getAttribute("aria-expanded")) !== "true")
        await row("Renamed").click();
      await row(from).click();
      await row(from).focus();
      await page.keyboard.press("F2");
      await page
        .getByRole("textbox", { name: `Rename Moving ${renamed}` })
        .fill(`Moving ${renamed + 1}`);
      await page.keyboard.press("Enter");
      renamed++;
      const to = `Renamed/Moving ${renamed}.md`;
      await row(to).waitFor();
      const a = await row(to).boundingBox();
      const b = await row("Shelf").boundingBox();
      await page.mouse.move(a.x + 40, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 46, a.y + a.height / 2 - 6, { steps: 3 });
      await page.mouse.move(b.x + 50, b.y + b.height / 2, { steps: 10 });
      await page
        .locator(
          '.sidebar-tree-wrap [role="treeitem"][data-path="Shelf"].drop-target',
        )
        .waitFor({ timeout: 5000 });
      await page.mouse.up();
      await page.waitForTimeout(500);
      // Moved back from outside, so the next rename finds it.
      const shelved = join(notes, "Shelf", `Moving ${renamed}.md`);
      if (existsSync(shelved))
        (writeFileSync(
          join(notes, "Renamed", `Moving ${renamed}.md`),
          readFileSync(shelved),
        ),
          execFileSync("rm", [shelved]));
      await row(to).waitFor({ timeout: 30_000 });
    } catch (e) {
      console.log(`round ${i} panels failed: ${String(e).split("\n")[0]}`);
      await page.screenshot({ path: join(tmpdir(), `long-session-${i}.png`) });
      await escape(3);
    }
  }
  if (i % TEN === TEN - 1) {
    try {
      onScreen = channels[(channels.indexOf(onScreen) + 1) % channels.length];
      await toChannel(onScreen);
      if (onScreen === "Plans") {
        const n = (i / TEN) % 200;
        await row(`Plan ${n}.md`).click();
        await pane.filter({ has: page.locator(".cm-content") }).waitFor();
        await typeKeys("pl");
        await page.getByRole("button", { name: "Version history" }).click();
        await page.waitForTimeout(500);
        await page.getByRole("button", { name: "Version history" }).click();
        await page.keyboard.press("Control+w");
      }
      if (onScreen !== "Notes") {
        // Back to the walk's channel: the walk goes on there.
        onScreen = channels[(channels.indexOf(onScreen) + 1) % channels.length];
        await toChannel(onScreen);
        if (onScreen !== "Notes") {
          onScreen = "Notes";
          await toChannel("Notes");
        }
      }
      await row("Walk").waitFor({ timeout: 60_000 });
    } catch (e) {
      console.log(`round ${i} channels failed: ${String(e).split("\n")[0]}`);
      await escape(3);
    }
  }
  if (i % EVERY === 0 || i === ROUNDS - 1) {
    await sample(i + 1, {
      openMs: median(openTimes),
      keyMs: median(keyTimes).toFixed(1),
      s: ((Date.now() - t00) / 1000).toFixed(0),
    });
    openTimes = [];
    keyTimes = [];
  }
}

// Steady typing in the 100 KB note.
try {
  if ((await channelName.textContent()) !== "Notes") await toChannel("Notes");
  await collapse();
  await row("Long.md").click();
  await pane.filter({ hasText: "Part 8" }).first().waitFor({ timeout: 30_000 });
  await page.locator(".editor-column .cm-content").first().click();
  const end = Date.now() + TYPE_S * 1000;
  let typed = 0;
  let nextSample = Date.now() + 60_000;
  while (Date.now() < end) {
    keyTimes.push(...(await typeKeys("typing on ")));
    typed += 10;
    if (typed % 200 === 0) await page.keyboard.press("Enter");
    if (Date.now() > nextSample) {
      await sample(`typing+${typed}`, { keyMs: median(keyTimes).toFixed(1) });
      keyTimes = [];
      nextSample = Date.now() + 60_000;
    }
  }
  await page.keyboard.press("Control+s");
  await page.waitForTimeout(2000);
  await sample(`typed ${typed}`, { keyMs: median(keyTimes).toFixed(1) });
} catch (e) {
  console.log(`typing failed: ${String(e).split("\n")[0]}`);
}
// Everything closed: the tabs, and the page left on an empty pane.
for (let k = 0; k < 30; k++) await page.keyboard.press("Control+w");
await page.waitForTimeout(2000);
await sample("all closed", {});

const first = figures[0].f;
const last = figures[figures.length - 1].f;
console.log("\nfigure: step 1 → last");
for (const k of Object.keys(first))
  console.log(`  ${k}: ${first[k]} → ${last[k]}`);
console.log(
  `intervals alive at the end:\n  ${figures[figures.length - 1].intervals.join("\n  ")}`,
);
await browser.close();
await server.stop();
await standin.stop();
