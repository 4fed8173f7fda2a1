// The file tree of a channel of 50,000 notes in 2,000 folders, in Debian's Chromium through the
// test door (the shell regions test page).
//   node bench/tree_bench.mjs [BUILD]
// Expanding: a click on a folder of 5,000 notes to the frame that shows its rows (the first time,
// listing it, then EXPANDS - 1 times more from what the store holds),
// beside the host's own `list_children` of that folder from the same page, the floor the tree
// adds its work to. Outside changes: 1,000 notes written into an open folder by another program,
// from the first write to the frame after the tree holds all of them, and how many of the other
// folders' nodes were kept as they were (updates in place, not a reload of the tree). With BADGES=1
// (the default) the big folder's notes carry sync badges and one of them a viewer while it runs.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const FOLDERS = Number(process.env.FOLDERS ?? 2000);
const NOTES = Number(process.env.NOTES ?? 50_000);
const BIG = Number(process.env.BIG ?? 5000);
const CHANGES = Number(process.env.CHANGES ?? 1000);
const EXPANDS = Number(process.env.EXPANDS ?? 5);
const BADGES = (process.env.BADGES ?? "1") === "1";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServe({
  binary: join(build, "test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: join(top, "frontend/dist-test") },
});
const folder = join(server.home, "Documents", "Large");
const perFolder = Math.ceil((NOTES - BIG) / FOLDERS);
for (let f = 0; f < FOLDERS; f++) {
  const dir = join(folder, `Folder ${f}`);
  mkdirSync(dir, { recursive: true });
  for (let n = 0; n < perFolder; n++) writeFileSync(join(dir, `Note ${n}.md`), `# Note ${n}\n`);
}
mkdirSync(join(folder, "Big"), { recursive: true });
for (let n = 0; n < BIG; n++) writeFileSync(join(folder, "Big", `Item ${n}.md`), `item ${n}\n`);

const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
await page.goto(`${server.base}test/shell_regions.html?token=${server.token}&vault=${encodeURIComponent(folder)}`);
await page.locator('.tree-row[data-tree-path="Big"]').waitFor({ timeout: 300_000 });

const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

const expand = [];
const floor = [];
const row = page.locator('.tree-row[data-tree-path="Big"]');
const firstChild = page.locator('.tree-row[data-tree-path^="Big/"]').first();
for (let i = 0; i < EXPANDS; i++) {
  // The first expansion lists the folder; the later ones show what the store already holds.
  // It closes from the keyboard: a click so soon after the opening one would be a rename.
  if (i > 0) {
    await row.press("Enter");
    await firstChild.waitFor({ state: "detached" });
  }
  const start = Date.now();
  await row.click();
  await firstChild.waitFor({ timeout: 120_000 });
  await page.evaluate(nextFrame);
  expand.push(Date.now() - start);
  floor.push(
    await page.evaluate(async (token) => {
      const t = performance.now();
      const response = await fetch(`/ipc/list_children`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify({ path: "Big" }),
      });
      await response.json();
      return performance.now() - t;
    }, server.token),
  );
}

// Outside changes into the open folder, with the rows' badges showing when asked.
if (BADGES)
  await page.evaluate((big) => {
    const ids = {};
    const states = {};
    for (let n = 0; n < big; n++) {
      ids[`Big/Item ${n}.md`] = `doc-${n}`;
      states[`doc-${n}`] = n % 7 === 0 ? "queued" : "synced";
    }
    window.__store.setState({
      syncEnabled: true,
      syncStatus: "connected",
      docIdByPath: new Map(Object.entries(ids)),
      docSyncState: new Map(Object.entries(states)),
      vaultPresence: [{ id: "u1", name: "Ada", color: "#6366f1", status: "active", docId: "doc-3" }],
    });
  }, BIG);
const before = await page.evaluate(() => {
  window.__kept = window.__store.getState().tree.children.filter((n) => n.path !== "Big");
  return window.__kept.length;
});
await page.evaluate(() => {
  window.__busy = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__busy += entry.duration;
  }).observe({ type: "longtask" });
});
const start = Date.now();
for (let n = 0; n < CHANGES; n++) writeFileSync(join(folder, "Big", `Outside ${n}.md`), `outside ${n}\n`);
await page.waitForFunction(
  (total) => {
    const big = window.__store.getState().tree.children.find((n) => n.path === "Big");
    return (big?.children?.length ?? 0) >= total;
  },
  BIG + CHANGES,
  { timeout: 300_000, polling: 10 },
);
await page.evaluate(nextFrame);
const changes = Date.now() - start;
const busy = await page.evaluate(() => window.__busy);
const kept = await page.evaluate(() => {
  const now = window.__store.getState().tree.children;
  return window.__kept.filter((old) => now.includes(old)).length;
});

const floorMs = median(floor);
console.log(`tree_bench: ${NOTES} notes in ${FOLDERS} folders, one folder of ${BIG}`);
console.log(
  `expand ${BIG} notes: first ${expand[0]} ms (host listing alone ${floorMs.toFixed(1)} ms, ratio ${(expand[0] / Math.max(floorMs, 1)).toFixed(1)}x); again, loaded: median ${median(expand.slice(1))} ms`,
);
console.log(`${CHANGES} outside changes shown${BADGES ? " (rows with badges)" : ""}: ${changes} ms (page busy in long tasks ${Math.round(busy)} ms); other folders kept in place: ${kept} of ${before}`);
await browser.close();
await server.stop();
