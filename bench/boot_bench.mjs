// The page's boot with a 50,000-note channel reopened (TAVLEN_BENCH_NOTES to change the count), in
// Debian's Chromium against a real `tavlen --serve`:
//   node bench/boot_bench.mjs [BUILD]
// The channel belongs to a local workspace and was opened last, so the boot reopens it. Each run
// starts the host afresh on the same home (the index is on disk from the first open) and loads the
// page: from navigation start, and from the page's first script (boot mark "script"), to the boot
// mark "tree-painted" (the tree's first paint after the channel, its tree and its titles are in the
// store), and to the first row of the file tree on the page (painted as soon as the tree is in the
// store, before the titles). Baseline in the same run: the host's own time
// for that `open_vault` (`timing.totalMs` of its answer) and the round trip the page saw for it.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
const NOTES = Number(process.env.TAVLEN_BENCH_NOTES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 7);
const binary = join(build, "tavlen");

// Records when the first row of the file tree is on the page, before any of the page's scripts run.
const WATCH_TREE = () => {
  new MutationObserver((_, observer) => {
    if (document.querySelector('[role="treeitem"]')) {
      window.__firstRow = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `p10 ${sorted[Math.floor(0.1 * sorted.length)].toFixed(1)}, p90 ${sorted[Math.min(sorted.length - 1, Math.floor(0.9 * sorted.length))].toFixed(1)}`;
};

const home = mkdtempSync(join(tmpdir(), "tavlen-boot-bench-"));
const documents = join(home, "Documents");
mkdirSync(documents, { recursive: true });
let folder;
{
  // First start: make the workspace, write the notes, open the channel once and wait for its index.
  const server = await startServe({
    binary,
    home: mkdtempSync(join(tmpdir(), "unused-")),
    env: folders(home),
  });
  try {
    const workspace = await server.ok("create_local_workspace", {
      parent: documents,
      name: "Bench",
      channel: "Notes",
    });
    folder = workspace.channels[0].path;
    writeBenchChannel(folder, NOTES);
    const log = await eventLog(server);
    const opened = await server.ok("open_vault", { path: folder });
    await log.waitFor(
      (e) => e.name === "index-ready" && e.data.epoch === opened.epoch,
      600_000,
    );
    log.close();
  } finally {
    await server.stop();
  }
}

// The XDG folders of `home`, so that every start sees the same settings and index.
function folders(at) {
  return {
    HOME: at,
    XDG_CONFIG_HOME: join(at, ".config"),
    XDG_DATA_HOME: join(at, ".local", "share"),
    XDG_CACHE_HOME: join(at, ".cache"),
    XDG_STATE_HOME: join(at, ".local", "state"),
    XDG_DOCUMENTS_DIR: documents,
  };
}

const browser = await launchChromium();
const painted = [];
const fromScript = [];
const firstRow = [];
const titlesTrip = [];
const hostOpen = [];
const roundTrip = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const server = await startServe({
      binary,
      home: mkdtempSync(join(tmpdir(), "unused-")),
      env: folders(home),
    });
    const context = await browser.newContext();
    await context.addInitScript(WATCH_TREE);
    const page = await context.newPage();
    // BOOT_LOG=1 prints the page's boot lines of each run.
    if (process.env.BOOT_LOG)
      page.on(
        "console",
        (m) => m.text().startsWith("[boot]") && console.log(`  ${m.text()}`),
      );
    try {
      const answer = page.waitForResponse((r) =>
        r.url().endsWith("/ipc/open_vault"),
      );
      const titlesAnswer = page.waitForResponse((r) =>
        r.url().endsWith("/ipc/list_note_titles"),
      );
      await page.goto(`${server.base}?token=${server.token}`);
      const opened = await (await answer).json();
      const timing = await (await answer).request().timing();
      await page.waitForFunction(
        () =>
          performance.getEntriesByName("context:boot:tree-painted").length > 0,
        null,
        {
          timeout: 120_000,
        },
      );
      const [script, tree] = await page.evaluate(() =>
        ["script", "tree-painted"].map(
          (name) =>
            performance.getEntriesByName(`context:boot:${name}`)[0].startTime,
        ),
      );
      painted.push(tree);
      firstRow.push(await page.evaluate(() => window.__firstRow));
      fromScript.push(tree - script);
      hostOpen.push(opened.timing.totalMs);
      roundTrip.push(timing.responseEnd - timing.requestStart);
      const titleTiming = (await titlesAnswer).request().timing();
      titlesTrip.push(titleTiming.responseEnd - titleTiming.requestStart);
    } finally {
      await context.close();
      await server.stop();
    }
  }
  const ms = (v) => `${median(v).toFixed(1)} ms (${spread(v)})`;
  console.log(
    `channel     ${NOTES} notes in 480 folders, ${RUNS} boots, each on a fresh host`,
  );
  console.log(
    `first tree row on the page      ${ms(firstRow)} from navigation start`,
  );
  console.log(
    `boot mark "tree-painted"       ${ms(painted)} from navigation start (after the titles)`,
  );
  console.log(
    `                                ${ms(fromScript)} from the page's first script`,
  );
  console.log(
    `host's own open_vault (totalMs) ${ms(hostOpen)}, ratio first row / open ${(median(firstRow) / median(hostOpen)).toFixed(2)}`,
  );
  console.log(`open_vault round trip (page)    ${ms(roundTrip)}`);
  console.log(`list_note_titles round trip    ${ms(titlesTrip)}`);
} finally {
  await browser.close();
  rmSync(home, { recursive: true, force: true });
}
