// The file tree's folder sync markers over a synced channel of NOTES notes (50,000) in FOLDERS
// folders (TOP folders of about FOLDERS/TOP each), on the product page through a real
// `tavlen --serve` against the sync server stand-in, in Debian's Chromium:
//   node bench/tree_markers_bench.mjs [REPO]
// REPO (the working tree by default) gives the host (REPO/build/tavlen) and the page's sources:
// its page is built once more with source maps (into MAPS, REPO/build/page-maps unless told) so
// that the CPU profile's frames of the minified page name the module and function they came from.
// Two CPU profiles of the page: over the first download, from "Download here" until the chip says
// "In sync", with a folder open; and after it, for AFTER_MS of opening folders and walking the
// tree with the arrow keys. For each it prints the tree markers' work (treeBadges.ts, whose
// functions FileTree calls as the registry's map and the notes' states change): how many tasks,
// their median and longest, and their share of the profile's time and of the page's busy time;
// beside it the page's long tasks (over 50 ms) meanwhile and where its busy time went by module.
// The keychain and the addresses the sign-in opens are played by the bench through the DevTools
// protocol's request interception limited to those two addresses, so the page's other requests
// go as they do for a person.
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { openDownload } from "./support/channelDownload.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { playKeychain } from "./support/keychainPlay.mjs";
import { pageSources } from "./support/pageProfile.mjs";

const repo = resolve(process.argv[2] ?? resolve(import.meta.dirname, ".."));
const NOTES = Number(process.env.NOTES ?? 50_000);
const FOLDERS = Number(process.env.FOLDERS ?? 300);
const TOP = Number(process.env.TOP ?? 20);
const AFTER_MS = Number(process.env.AFTER_MS ?? 15_000);
const SAMPLE_US = 200;
process.env.TAVLEN_BINARY = join(repo, "build", "tavlen");

const ms = (v) => `${v.toFixed(1)} ms`;
const median = (values) =>
  values.length === 0
    ? 0
    : [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const where = pageSources(repo);

/** The tree markers' work in a CPU profile, and the page's busy time. */
function markersOf(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes)
    for (const c of n.children ?? []) parent.set(c, n.id);
  const marker = new Map();
  const markerFrame = (node) => {
    if (!marker.has(node.id)) {
      const f = where.frame(node.callFrame);
      marker.set(
        node.id,
        f?.module === "src/shell/tree/treeBadges.ts" ? f.fn : null,
      );
    }
    return marker.get(node.id);
  };
  const idle = new Set(["(idle)", "(program)", "(garbage collector)"]);
  const byModule = new Map();
  const moduleOf = (node) => {
    const f = node.callFrame;
    if (!f.url.includes("/assets/") || f.lineNumber < 0)
      return f.url === "" ? f.functionName : "(other)";
    return where.frame(f)?.module ?? "(unmapped)";
  };
  const modules = new Map();
  let busy = 0;
  const tasks = [];
  const byFunction = new Map();
  let current = null;
  let t = profile.startTime;
  for (let i = 0; i < profile.samples.length; i++) {
    const dt = profile.timeDeltas[i] / 1000;
    t += profile.timeDeltas[i];
    const leaf = byId.get(profile.samples[i]);
    if (!idle.has(leaf.callFrame.functionName)) {
      busy += dt;
      if (!modules.has(leaf.id)) modules.set(leaf.id, moduleOf(leaf));
      const module = modules.get(leaf.id);
      byModule.set(module, (byModule.get(module) ?? 0) + dt);
    }
    // The outermost treeBadges frame of the sample's stack.
    let outer = null;
    for (let id = leaf.id; id !== undefined; id = parent.get(id)) {
      const fn = markerFrame(byId.get(id));
      if (fn !== null) outer = fn;
    }
    if (outer === null) {
      current = null;
      continue;
    }
    byFunction.set(outer, (byFunction.get(outer) ?? 0) + dt);
    if (
      current !== null &&
      current.fn === outer &&
      t / 1000 - current.end < (SAMPLE_US * 3) / 1000
    ) {
      current.ms += dt;
      current.end = t / 1000;
    } else tasks.push((current = { fn: outer, ms: dt, end: t / 1000 }));
  }
  const wall = (profile.endTime - profile.startTime) / 1000;
  return { wall, busy, tasks, byFunction, byModule };
}

function printProfile(label, profile, longTasks) {
  const { wall, busy, tasks, byFunction, byModule } = markersOf(profile);
  const total = tasks.reduce((s, x) => s + x.ms, 0);
  const lengths = tasks.map((x) => x.ms);
  console.log(
    `${label}: ${ms(wall)} profiled, page busy ${ms(busy)}; tree markers: ${tasks.length} tasks, ` +
      `median ${ms(median(lengths))}, longest ${ms(Math.max(0, ...lengths))}, ` +
      `${ms(total)} in all = ${((100 * total) / wall).toFixed(2)}% of the time, ` +
      `${((100 * total) / Math.max(busy, 1)).toFixed(2)}% of the page's busy time`,
  );
  for (const [fn, spent] of [...byFunction].sort((a, b) => b[1] - a[1]))
    console.log(
      `  ${fn}: ${ms(spent)} in ${tasks.filter((x) => x.fn === fn).length} tasks, longest ${ms(Math.max(...tasks.filter((x) => x.fn === fn).map((x) => x.ms)))}`,
    );
  console.log(
    `  page long tasks over 50 ms: ${longTasks.length}, longest ${ms(Math.max(0, ...longTasks))}; ` +
      `the page's busy time by module: ${[...byModule]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 8)
        .map(([module, spent]) => `${module} ${ms(spent)}`)
        .join(", ")}`,
  );
}

// The channel: TOP folders of sub-folders, the notes spread over them.
const standin = await startStandin();
const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
const plans = standin.state.addVault({ organizationId: org.id, name: "Plans" });
const perTop = Math.max(1, Math.floor(FOLDERS / TOP) - 1);
for (let i = 0; i < NOTES; i++) {
  const top = i % TOP;
  const sub = Math.floor(i / TOP) % (perTop + 1);
  const folder = sub === perTop ? `Area ${top}` : `Area ${top}/Topic ${sub}`;
  const { docId } = standin.state.addNote({
    vaultId: plans.id,
    relPath: `${folder}/Note ${i}.md`,
  });
  standin.docs.setText(docId, `# Note ${i}\n\nA few words of note ${i}.\n`);
}
const server = await startServe();
const browser = await launchChromium();
try {
  const page = await browser.newPage({
    viewport: { width: 1400, height: 900 },
  });
  await page.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries())
        window.longTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: true });
  });
  const cdp = await page.context().newCDPSession(page);
  await playKeychain(cdp);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: SAMPLE_US });
  const longTasksSince = async (from) =>
    (await page.evaluate(() => window.longTasks)).slice(from);

  await server.ok("set_server_url", { url: standin.url });
  const download = await openDownload(page, server, "Plans");

  // The first download, with a folder of the tree open.
  let seen = (await page.evaluate(() => window.longTasks)).length;
  await cdp.send("Profiler.start");
  const started = Date.now();
  await download.getByRole("button", { name: "Download here" }).click();
  const row = (name) => page.locator(".tree-row", { hasText: name }).first();
  await row("Area 1").click({ timeout: 120_000 });
  const chip = page.locator(".sidebar-header .sync-chip");
  const telling = setInterval(
    () =>
      void chip
        .textContent()
        .then((text) =>
          console.log(
            `  ${((Date.now() - started) / 1000).toFixed(0)} s: ${text}`,
          ),
        )
        .catch(() => {}),
    60_000,
  );
  await chip.filter({ hasText: "In sync" }).waitFor({ timeout: 60 * 60_000 });
  clearInterval(telling);
  const took = Date.now() - started;
  const { profile: during } = await cdp.send("Profiler.stop");
  console.log(
    `${NOTES} notes in ${FOLDERS} folders downloaded in ${(took / 1000).toFixed(1)} s`,
  );
  printProfile("first download", during, await longTasksSince(seen));

  // After it: folders opened and the tree walked from the keyboard.
  seen = (await page.evaluate(() => window.longTasks)).length;
  await cdp.send("Profiler.start");
  const end = Date.now() + AFTER_MS;
  await row("Area 0").click();
  while (Date.now() < end) {
    await page.keyboard.press("ArrowRight");
    for (let k = 0; k < 5; k++) await page.keyboard.press("ArrowDown");
  }
  const { profile: after } = await cdp.send("Profiler.stop");
  printProfile("after it", after, await longTasksSince(seen));
  const marks = await page
    .locator(".tree-row.is-dir .tree-sync")
    .evaluateAll((all) => all.slice(0, 3).map((m) => m.title));
  console.log(`first folder markers: ${marks.join(" | ")}`);
} finally {
  await browser.close();
  await server.stop();
  await standin.stop();
}
