// The backlinks panel and the rename of a note that LINKS notes link to, on the shipped page through a real
// `tavlen --serve`, in Debian's Chromium. For each build named (the first is "before", the last
// "after"), runs interleaved so that each sees the same load, medians of RUNS:
//   node bench/backlinks_bench.mjs [OLD_BUILD] BUILD
// - the panel opened: click on its toggle to the frame after its first rows show;
// - the longest task from that click until one second later (over 200 ms a person sees a freeze);
// - the note renamed from the tree's menu (a kept channel points the links at the new name): Enter
//   to the tree showing the new name, and to every linking note rewritten on disk.
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { eventLog, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { quantile } from "./support/paneBench.mjs";

const builds = (process.argv.length > 2 ? process.argv.slice(2) : ["build"]).map((b) => resolve(b));
const LINKS = Number(process.env.LINKS ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);

/** A host of `build` on a fresh home holding a channel of the target and its linking notes, opened and indexed. */
async function hostWithChannel(build) {
  const home = mkdtempSync(join(tmpdir(), "tavlen-backlinks-bench-"));
  const server = await startServe({ binary: join(build, "tavlen"), home });
  const documents = join(home, "Documents");
  mkdirSync(documents, { recursive: true });
  const workspace = await server.ok("create_local_workspace", { parent: documents, name: "Bench", channel: "Notes" });
  const folder = workspace.channels[0].path;
  writeFileSync(join(folder, "Target.md"), "# Target\n");
  mkdirSync(join(folder, "Fans"));
  for (let i = 0; i < LINKS; i++) writeFileSync(join(folder, "Fans", `Fan ${i}.md`), `# Fan ${i}\n\nSee [[Target]].\n`);
  const log = await eventLog(server);
  const opened = await server.ok("open_vault", { path: folder });
  await log.waitFor((e) => e.name === "index-ready" && e.data.epoch === opened.epoch, 300_000);
  log.close();
  return { server, folder };
}

const browser = await launchChromium();

async function once(build) {
  const { server, folder } = await hostWithChannel(build);
  const context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
  await context.addInitScript(() => localStorage.setItem("context.whatsNew.0.3.0", "1"));
  const page = await context.newPage();
  try {
    await page.goto(`${server.base}?token=${server.token}`);
    const row = page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Target.md"]');
    await row.click({ timeout: 120_000 });
    const panel = page.getByRole("region", { name: "Backlinks" });
    const toggle = panel.getByRole("button", { name: /^Backlinks/ });
    await toggle.filter({ hasText: String(LINKS) }).waitFor({ timeout: 120_000 });
    await page.waitForTimeout(500);
    // Watched from before the click: its time as the page got it, the tasks after it.
    const shown = page.evaluate(
      () =>
        new Promise((done) => {
          const tasks = [];
          new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration))).observe({
            type: "longtask",
          });
          window.addEventListener(
            "click",
            (event) => {
              const check = () => {
                if (document.querySelectorAll(".backlink-row").length > 10)
                  requestAnimationFrame(() => {
                    const at = performance.now() - event.timeStamp;
                    setTimeout(() => done({ at, longest: Math.max(0, ...tasks) }), 1000);
                  });
                else requestAnimationFrame(check);
              };
              check();
            },
            { capture: true, once: true },
          );
        }),
    );
    await toggle.click();
    const panelTimes = await shown;
    await toggle.click();

    await row.click({ button: "right" });
    await page.getByRole("menu").getByRole("menuitem", { name: "Rename" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Goal");
    const start = Date.now();
    await page.keyboard.press("Enter");
    await page.locator('.sidebar-tree-wrap [role="treeitem"][data-path="Goal.md"]').waitFor({ timeout: 600_000 });
    const renamed = Date.now() - start;
    const linking = Array.from({ length: LINKS }, (_, i) => join(folder, "Fans", `Fan ${i}.md`));
    while (linking.some((file) => readFileSync(file, "utf8").includes("[[Target]]"))) {
      if (Date.now() - start > 600_000) throw new Error("the links were never rewritten");
      await new Promise((done) => setTimeout(done, 100));
    }
    return { ...panelTimes, renamed, rewritten: Date.now() - start };
  } finally {
    await context.close();
    await server.stop();
  }
}

const results = builds.map(() => ({ at: [], longest: [], renamed: [], rewritten: [] }));
for (let run = 0; run < RUNS; run++) {
  for (const [i, build] of builds.entries()) {
    const times = await once(build);
    for (const key of Object.keys(results[i])) results[i][key].push(times[key]);
    console.log(
      `run ${run + 1} ${basename(resolve(build, ".."))}/${basename(build)}: shown ${times.at.toFixed(0)} ms, longest task ${times.longest.toFixed(0)} ms, renamed ${times.renamed} ms, links rewritten ${times.rewritten} ms`,
    );
  }
}
await browser.close();

console.log(`backlinks panel of a note ${LINKS} notes link to; medians of ${RUNS}`);
for (const [i, build] of builds.entries()) {
  const label = builds.length > 1 ? (i === 0 ? "before" : "after ") : "";
  console.log(
    `${label} ${build}: toggle to rows shown ${quantile(results[i].at, 0.5).toFixed(0)} ms, longest task ${quantile(results[i].longest, 0.5).toFixed(0)} ms; rename: new name shown ${quantile(results[i].renamed, 0.5)} ms, links rewritten ${quantile(results[i].rewritten, 0.5)} ms`,
  );
}
