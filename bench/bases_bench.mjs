// A Base's table view over a channel of 50,000 notes with three filters and a sort, in Chromium
// against a real test door: from the page's open to the first rows shown (goal ≤ 500 ms), and the
// same evaluation in the page's Bases worker alone. Baselines in the same run: the evaluator on the
// page's own thread, and a hand-written filter and sort of the same notes in Node.
//   node bench/bases_bench.mjs [BUILD]        (RUNS page loads, 7 by default; NOTES notes, 50,000)
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, openForeground, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";

const top = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? "build");
const RUNS = Number(process.env.RUNS ?? 7);
const COUNT = Number(process.env.NOTES ?? 50_000);
const STATUSES = ["todo", "doing", "done"];

const BASE = `views:
  - type: table
    name: Big
    filters: {and: ['status == "done"', 'priority >= 2', 'file.inFolder("Notes")']}
    order: [file.name, status, priority, due]
    sort: [{property: due, direction: DESC}]
`;

function note(i) {
  const due = `2024-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`;
  return {
    path: `Notes/f${Math.floor(i / 1000)}/n${i}.md`,
    status: STATUSES[i % 3],
    priority: i % 5,
    due,
  };
}

function writeChannel(folder) {
  for (let i = 0; i < COUNT; i++) {
    const n = note(i);
    if (i % 1000 === 0)
      mkdirSync(join(folder, `Notes/f${i / 1000}`), { recursive: true });
    writeFileSync(
      join(folder, n.path),
      `---\nstatus: ${n.status}\npriority: ${n.priority}\ndue: ${n.due}\n---\n# Note ${i}\n\nSome text [[n${(i * 7) % COUNT}]].\n`,
    );
  }
  writeFileSync(join(folder, "Big.base"), BASE);
}

const stats = (times) => {
  const s = [...times].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `${at(0.5).toFixed(1)} ms (p10 ${at(0.1).toFixed(1)}, p90 ${at(0.9).toFixed(1)})`;
};
const median = (times) =>
  [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

// Records when the table's first body row appears, before the page's own scripts run.
const WATCH_ROWS = () => {
  new MutationObserver((_, observer) => {
    if (document.querySelector(".cm-base-table tbody tr")) {
      window.__rowsShown = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

const home = mkdtempSync(join(tmpdir(), "tavlen-bases-bench-"));
const folder = join(home, "Documents", "Big");
mkdirSync(folder, { recursive: true });
const written = performance.now();
writeChannel(folder);
console.log(
  `channel     ${COUNT} notes written in ${((performance.now() - written) / 1000).toFixed(1)} s`,
);

const server = await startServe({
  binary: join(build, "test_pages_serve_door"),
  args: [],
  env: { TAVLEN_TEST_PAGES: join(top, "frontend/dist-test") },
  home,
});
const log = await eventLog(server);
const browser = await launchChromium();
try {
  const indexed = performance.now();
  await openForeground({ server, log }, folder, 600_000);
  console.log(
    `index       ready in ${((performance.now() - indexed) / 1000).toFixed(1)} s`,
  );

  const asked = performance.now();
  const notes = (await server.ok("list_base_notes", {})).map((n) => ({
    ...n,
    mtime: n.mtime * 1000,
  }));
  console.log(
    `host        list_base_notes answers ${notes.length} notes in ${(performance.now() - asked).toFixed(0)} ms`,
  );

  const openToRows = [];
  const workerAlone = [];
  const inPage = [];
  const cached = [];
  const fetched = [];
  let rows = 0;
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext();
    await context.addInitScript(WATCH_ROWS);
    const page = await context.newPage();
    await page.goto(
      `${server.base}test/bases.html?token=${server.token}&mode=page&path=Big.base`,
    );
    try {
      await page.waitForFunction(() => window.__rowsShown !== undefined, null, {
        timeout: 60_000,
      });
    } catch (e) {
      const shown = await page.evaluate(() =>
        document.body.innerText.slice(0, 500),
      );
      throw new Error(`no rows shown; the page shows: ${shown}`, { cause: e });
    }
    openToRows.push(
      await page.evaluate(() => window.__rowsShown - window.basesOpenAt),
    );
    cached.push(await page.evaluate(() => window.basesReopen()));
    fetched.push(await page.evaluate(() => window.basesFetch()));
    const alone = await page.evaluate(
      (text) => window.basesWorkerAlone(text),
      BASE,
    );
    workerAlone.push(alone.ms);
    inPage.push(await page.evaluate((text) => window.basesInPage(text), BASE));
    rows = alone.total;
    await context.close();
  }
  console.log(
    `open→rows   table view of ${rows} rows over ${notes.length} notes: ${stats(openToRows)} (goal ≤ 500 ms)`,
  );
  console.log(`fetch       list_base_notes from the page: ${stats(fetched)}`);
  console.log(
    `open→rows   the same with the channel's notes already read (a later open): ${stats(cached)}`,
  );
  console.log(
    `worker      the same view in the Bases worker alone: ${stats(workerAlone)}`,
  );

  console.log(
    `page        the same view worked out on the page's thread: ${stats(inPage)}`,
  );
  // Baseline: plain code doing the same filter and sort in Node.
  const plain = [];
  for (let i = 0; i < RUNS; i++) {
    const started = performance.now();
    notes
      .filter(
        (n) =>
          n.frontmatter?.status === "done" &&
          n.frontmatter.priority >= 2 &&
          n.path.startsWith("Notes/"),
      )
      .map((n) => ({ n, due: String(n.frontmatter.due) }))
      .sort((a, b) => (a.due < b.due ? 1 : a.due > b.due ? -1 : 0));
    plain.push(performance.now() - started);
  }
  console.log(
    `baseline    a hand-written filter and sort of the same notes: ${stats(plain)}`,
  );
  console.log(
    `ratio       worker alone / hand-written ${(median(workerAlone) / median(plain)).toFixed(1)}`,
  );
} finally {
  await browser.close();
  log.close();
  await server.stop();
  rmSync(home, { recursive: true, force: true });
}
