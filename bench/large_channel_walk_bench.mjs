// Heavy everyday operations on a large kept channel, on the shipped page through a real
// `tavlen --serve`, in Debian's Chromium, one after another on one channel:
//   node bench/large_channel_walk_bench.mjs [BUILD]
// The channel: bench/support/benchChannel.mjs's NOTES notes (50,000), plus a note 500 notes link
// to, one 2,000 notes link to, a folder of 5,000 notes with a property, a folder of 2,000 notes to
// delete, an empty folder and a Base over every note. For each operation it prints its whole time,
// the page's long tasks meanwhile (how many, the longest, those over 200 ms: a freeze a person
// sees), and what it found on disk, in the index and on the page. ONLY=search,bases,... runs only
// the operations named; SHOTS=folder keeps a screenshot after each.
import {
  mkdirSync,
  mkdtempSync,
  writeFileSync,
  existsSync,
  readdirSync,
  readFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { eventLog, startServe } from "../tests/host/support.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { writeBenchChannel } from "./support/benchChannel.mjs";

const build = resolve(process.argv[2] ?? "build");
const SHOTS = process.env.SHOTS;
const NOTES = Number(process.env.NOTES ?? 50000);
const ONLY = process.env.ONLY?.split(",");
const want = (s) => !ONLY || ONLY.includes(s);
const home = mkdtempSync(join(tmpdir(), "tavlen-walk-bench-"));
const documents = join(home, "Documents");
mkdirSync(documents, { recursive: true });
// The host's home is the bench's, removed with it when the host stops.
const server = await startServe({ binary: join(build, "tavlen"), home });
const ws = await server.ok("create_local_workspace", {
  parent: documents,
  name: "Bench",
  channel: "Notes",
});
const folder = ws.channels[0].path;
let t0 = Date.now();
writeBenchChannel(folder, NOTES);
const put = (rel, text) => {
  mkdirSync(join(folder, rel, ".."), { recursive: true });
  writeFileSync(join(folder, rel), text);
};
put("Hub.md", "# Hub\n\nthe hub\n");
for (let i = 0; i < 500; i++)
  put(`Fans/Fan ${i}.md`, `# Fan ${i}\n\nSee [[Hub]] and [[Hub|the hub]].\n`);
put("Famous.md", "# Famous\n\nfamous note\n");
for (let i = 0; i < 2000; i++)
  put(`Crowd/Crowd ${i}.md`, `# Crowd ${i}\n\nLinks to [[Famous]].\n`);
for (let i = 0; i < 5000; i++)
  put(`Big/Item ${i}.md`, `---\nstatus: s${i % 7}\n---\n# Item ${i}\n`);
for (let i = 0; i < 2000; i++) put(`Doomed/Gone ${i}.md`, `# Gone ${i}\n`);
mkdirSync(join(folder, "Shelf"), { recursive: true });
put(
  "All.base",
  "views:\n  - type: table\n    name: Everything\n    order: [file.name, status]\n    sort: [{property: status, direction: DESC}, {property: file.name}]\n  - type: table\n    name: Open\n    filters: 'status == \"s3\"'\n    order: [file.name, status]\n",
);
console.log(`wrote channel in ${Date.now() - t0} ms`);
const log = await eventLog(server);
t0 = Date.now();
const opened = await server.ok("open_vault", { path: folder });
await log.waitFor(
  (e) => e.name === "index-ready" && e.data.epoch === opened.epoch,
  900_000,
);
console.log(`index ready in ${Date.now() - t0} ms`);

const browser = await launchChromium();
const context = await browser.newContext({
  viewport: { width: 1300, height: 900 },
});
await context.addInitScript(() => {
  localStorage.setItem("context.whatsNew.0.3.0", "1");
  window.__lt = [];
  new PerformanceObserver((l) => {
    for (const e of l.getEntries())
      window.__lt.push({ at: e.startTime, ms: e.duration });
  }).observe({ type: "longtask", buffered: true });
});
const page = await context.newPage();
page.on("response", async (r) => {
  if (r.status() >= 400 && !r.url().includes("updater"))
    console.log(
      "HTTP",
      r.status(),
      r.url().replace(/token=[^&]+/, ""),
      (await r.text().catch(() => "")).slice(0, 200),
    );
});
page.on("pageerror", (e) => console.log("PAGEERROR", String(e)));
page.on("console", (m) => {
  if (m.type() === "error" && !m.text().startsWith("Failed to load resource"))
    console.log("CONSOLE", m.type(), m.text().slice(0, 300));
});
await page.goto(`${server.base}?token=${server.token}`);
const row = (p) =>
  page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`);
await row("Area 0").waitFor({ timeout: 120_000 });
const news = page.locator('dialog[open][aria-label="What\'s new"]');
if (await news.count()) await page.keyboard.press("Escape");

async function collapse() {
  await page
    .getByRole("button", { name: "Collapse all folders" })
    .click({ timeout: 2000 })
    .catch(() => {});
  await page.waitForTimeout(300);
}
async function phase(name, run) {
  if (name !== "search typing") await collapse();
  await page.evaluate(() => (window.__lt = []));
  const start = Date.now();
  let result;
  try {
    result = await run();
  } catch (e) {
    result = `FAILED ${String(e).slice(0, 400)}`;
  }
  const ms = Date.now() - start;
  const lt = await page.evaluate(() => window.__lt);
  const over = lt.filter((l) => l.ms > 200);
  const max = Math.max(0, ...lt.map((l) => l.ms));
  console.log(
    `== ${name}: ${ms} ms; long tasks ${lt.length}, max ${max.toFixed(0)} ms, over 200 ms: ${over.length} [${over.map((o) => o.ms.toFixed(0)).join(",")}] → ${JSON.stringify(result)}`,
  );
  if (SHOTS)
    await page.screenshot({
      path: join(SHOTS, `${name.replace(/\W+/g, "_")}.png`),
    });
}

if (want("search"))
  await phase("search typing", async () => {
    await page.keyboard.press("Control+f");
    const dialog = page.getByRole("dialog", { name: "Search notes" });
    const field = dialog.getByRole("textbox", { name: "Search notes" });
    await field.waitFor();
    const perKey = [];
    const toHits = [];
    for (const ch of "river ledg") {
      await page.evaluate(() => (window.__lt = []));
      const changed = page.evaluate(
        () =>
          new Promise((done) => {
            const list =
              document.querySelector(
                '[role=dialog][aria-label="Search notes"]',
              ) ?? document.body;
            const start = performance.now();
            const watch = new MutationObserver(() => {
              if (document.querySelector(".search-hit")) {
                watch.disconnect();
                requestAnimationFrame(() => done(performance.now() - start));
              }
            });
            watch.observe(list, {
              childList: true,
              subtree: true,
              characterData: true,
            });
            setTimeout(() => {
              watch.disconnect();
              done(-1);
            }, 3000);
          }),
      );
      await page.keyboard.type(ch);
      toHits.push((await changed).toFixed(0));
      await page.waitForTimeout(100);
      perKey.push(
        Math.max(
          0,
          ...(await page.evaluate(() => window.__lt.map((l) => l.ms))),
        ).toFixed(0),
      );
    }
    await page.waitForTimeout(1500);
    const hits = await dialog.locator(".search-hit").count();
    const first = await dialog.locator(".search-hit").first().textContent();
    await dialog.locator(".search-hit").first().click();
    await page.waitForTimeout(1000);
    const path = await page
      .locator(".editor-column[data-path]")
      .getAttribute("data-path")
      .catch(() => null);
    return {
      toHits: toHits.join(" "),
      perKeyMaxLongTask: perKey.join(" "),
      hits,
      first: first?.slice(0, 60),
      opened: path,
    };
  });

if (want("bases"))
  await phase("a Base over all notes", async () => {
    await page.evaluate(() => {
      for (const e of document.querySelectorAll(".sidebar-tree-wrap *"))
        if (e.scrollHeight > e.clientHeight + 4) e.scrollTop = e.scrollHeight;
    });
    const c0 = Date.now();
    await row("All.base").click();
    await page
      .locator(".cm-base-page-body .cm-base-table")
      .waitFor({ timeout: 120000 });
    await page
      .locator(".cm-base-page-body")
      .getByText("s6")
      .first()
      .waitFor({ timeout: 120000 });
    const tableMs = Date.now() - c0;
    const shownRows = await page.locator(".cm-base-page-body tr").count();
    const summary = (await page.locator(".cm-base-page").textContent()).slice(
      0,
      300,
    );
    const c1 = Date.now();
    await page.getByRole("tab", { name: "Open" }).click();
    await page.waitForTimeout(2000);
    const openText = (await page.locator(".cm-base-page").textContent()).slice(
      0,
      300,
    );
    return {
      tableMs,
      shownRows,
      summary,
      viewSwitchMs: Date.now() - c1,
      openText,
    };
  });

if (want("backlinks"))
  await phase("backlinks of a note linked 2000 times", async () => {
    await row("Famous.md")
      .scrollIntoViewIfNeeded()
      .catch(() => {});
    await page.evaluate(() => {
      for (const e of document.querySelectorAll(".sidebar-tree-wrap *"))
        if (e.scrollHeight > e.clientHeight + 4) e.scrollTop = e.scrollHeight;
    });
    const c0 = Date.now();
    await row("Famous.md").click();
    await page.locator('.editor-column[data-path="Famous.md"]').waitFor();
    const editorMs = Date.now() - c0;
    const panel = page.getByRole("region", { name: "Backlinks" });
    const toggle = panel.getByRole("button", { name: /^Backlinks/ });
    await toggle.waitFor();
    await page
      .waitForFunction(
        () =>
          /Backlinks\s*\d/.test(
            document.querySelector('section[aria-label="Backlinks"]')
              ?.textContent ?? "",
          ),
        undefined,
        { timeout: 60000 },
      )
      .catch(() => {});
    const countMs = Date.now() - c0;
    const before = await toggle.textContent();
    const c1 = Date.now();
    await toggle.click();
    await panel.locator("li").nth(10).waitFor();
    const listMs = Date.now() - c1;
    await page.waitForTimeout(500);
    return {
      editorMs,
      countMs,
      listMs,
      toggle: before,
      rows: await panel.locator("li, [role=listitem], a").count(),
    };
  });

/** Chooses `item` of the menu of the top row `path`, the tree scrolled to its top. */
async function fromMenu(path, item) {
  await page.evaluate(() => {
    for (const e of document.querySelectorAll(".sidebar-tree-wrap *"))
      e.scrollTop = 0;
  });
  await row(path).click({ button: "right" });
  await page.getByRole("menu").getByRole("menuitem", { name: item }).click();
}

/** The index's hits for `query`, as text. */
const searched = (query) =>
  server.ok("search_notes", { query, expectedEpoch: opened.epoch }).then(
    (hits) => JSON.stringify(hits).slice(0, 300),
    (e) => String(e),
  );

/**
 * Renames the top note `from` to `to` from its tree row's menu; `linking` notes link to it. Answers
 * when its new name showed, when every linking note was rewritten on disk, and the notices shown.
 */
async function renameLinked(from, to, linking) {
  await page.evaluate(() => {
    for (const e of document.querySelectorAll(".sidebar-tree-wrap *"))
      if (e.scrollHeight > e.clientHeight + 4) e.scrollTop = e.scrollHeight;
  });
  const r0 = Date.now();
  await row(`${from}.md`).click({ button: "right" });
  await page
    .getByRole("menu")
    .getByRole("menuitem", { name: "Rename" })
    .click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type(to);
  await page.keyboard.press("Enter");
  const notices = new Set();
  const look = async () => {
    for (const t of await page.locator(".toast-text").allTextContents())
      notices.add(t.trim());
  };
  let shownAt = null;
  let doneAt = null;
  while (Date.now() - r0 < 300_000 && doneAt === null) {
    await look();
    if (shownAt === null && (await row(`${to}.md`).count()))
      shownAt = Date.now() - r0;
    if (
      linking.every(
        (file) =>
          !readFileSync(join(folder, file), "utf8").includes(`[[${from}`),
      )
    )
      doneAt = Date.now() - r0;
    await page.waitForTimeout(250);
  }
  await page.waitForTimeout(1000);
  await look();
  return {
    shownAt,
    doneAt,
    onDisk: existsSync(join(folder, `${to}.md`)),
    notices: [...notices],
  };
}

if (want("rename"))
  await phase("rename a note 500 link to", () =>
    renameLinked(
      "Hub",
      "Center",
      Array.from({ length: 500 }, (_, i) => `Fans/Fan ${i}.md`),
    ),
  );

if (want("rename2000"))
  await phase("rename the open note 2000 link to", () =>
    renameLinked(
      "Famous",
      "Renowned",
      Array.from({ length: 2000 }, (_, i) => `Crowd/Crowd ${i}.md`),
    ),
  );

if (want("renamefolder"))
  await phase("rename a folder of 5000 notes", async () => {
    await fromMenu("Big", "Rename");
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Huge");
    await page.keyboard.press("Enter");
    await row("Huge").waitFor({ timeout: 120000 });
    await page.waitForTimeout(2000);
    const n = readdirSync(join(folder, "Huge")).length;
    return { onDisk: n, hitPaths: await searched("Item 4999") };
  });

if (want("move"))
  await phase("drag a folder of 5000 notes into another", async () => {
    const from = (await row("Huge").count()) ? "Huge" : "Big";
    await row(from).dragTo(row("Shelf"));
    await page.waitForTimeout(500);
    const dlg = page.getByRole("dialog");
    const dialogText = (await dlg.count())
      ? await dlg.first().textContent()
      : null;
    await row(from).waitFor({ state: "detached", timeout: 120000 });
    await page.waitForTimeout(3500);
    return {
      hitPaths: await searched("Item 4999"),
      dialogText: dialogText?.slice(0, 200),
      onDisk: existsSync(join(folder, "Shelf", from))
        ? readdirSync(join(folder, "Shelf", from)).length
        : 0,
      leftAt: existsSync(join(folder, from)),
    };
  });

if (want("delete"))
  await phase("delete a folder of 2000 notes", async () => {
    await fromMenu("Doomed", "Delete…");
    const dlg = page.getByRole("dialog");
    await dlg.waitFor();
    const first = await dlg.textContent();
    await dlg.getByText(/It holds|could not count/).waitFor({ timeout: 60000 });
    const counted = await dlg.textContent();
    const start = Date.now();
    const texts = new Set();
    await dlg.getByRole("button", { name: "Delete folder" }).click();
    while (Date.now() - start < 120000) {
      const t = await page.evaluate(
        () =>
          document.querySelector("dialog[open], [role=dialog]")?.textContent ??
          "",
      );
      if (t) texts.add(t.slice(0, 160));
      if (!(await row("Doomed").count()) && !t) break;
      await page.waitForTimeout(100);
    }
    const walkCount = (d) => {
      let n = 0;
      for (const e of readdirSync(d, { withFileTypes: true }))
        n += e.isDirectory()
          ? walkCount(join(d, e.name))
          : e.name.startsWith("Gone ")
            ? 1
            : 0;
      return n;
    };
    const trashCopies = walkCount(join(folder, ".context"));
    return {
      trashCopies,
      hits: await searched("Gone 1999"),
      first: first.slice(0, 120),
      counted: counted.slice(0, 200),
      deleteMs: Date.now() - start,
      during: [...texts].slice(0, 6),
      onDisk: existsSync(join(folder, "Doomed")),
    };
  });

if (want("outside"))
  await phase("300 notes written from outside", async () => {
    await page.evaluate(() => {
      for (const e of document.querySelectorAll(".sidebar-tree-wrap *"))
        if (e.scrollHeight > e.clientHeight + 4) e.scrollTop = e.scrollHeight;
    });
    // Opened, whatever the drop before left it as.
    if ((await row("Shelf").getAttribute("aria-expanded")) !== "true")
      await row("Shelf").click();
    await page.waitForTimeout(1000);
    const treeHeight = () =>
      page.evaluate(() =>
        Math.max(
          ...[...document.querySelectorAll(".sidebar-tree-wrap *")].map(
            (e) => e.scrollHeight,
          ),
        ),
      );
    const h0 = await treeHeight();
    const start = Date.now();
    for (let i = 0; i < 300; i++)
      writeFileSync(
        join(folder, "Shelf", `Out ${i}.md`),
        `# Out ${i}\n\nzebraword${i}\n`,
      );
    const wrote = Date.now() - start;
    let treeMs = null,
      indexMs = null,
      heights = [];
    while (
      Date.now() - start < 60000 &&
      (treeMs === null || indexMs === null)
    ) {
      const h = await treeHeight();
      if (heights.at(-1) !== h) heights.push(h);
      if (treeMs === null && h - h0 >= 290 * 32) treeMs = Date.now() - start;
      if (indexMs === null) {
        const hits = await server
          .ok("search_notes", {
            query: "zebraword299",
            expectedEpoch: opened.epoch,
          })
          .catch(() => null);
        const n = Array.isArray(hits) ? hits.length : (hits?.hits?.length ?? 0);
        if (n > 0) indexMs = Date.now() - start;
      }
      await page.waitForTimeout(50);
    }
    return {
      wrote,
      treeMs,
      indexMs,
      heightSteps: heights.length,
      grewBy: (heights.at(-1) - h0) / 32,
    };
  });

if (want("scroll"))
  await phase("scroll tree by keyboard", async () => {
    // The first row takes the keyboard (Enter folds it back).
    await row("Area 0").click();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    const times = [];
    for (let i = 0; i < 20; i++) {
      const s = Date.now();
      await page.keyboard.press("PageDown");
      times.push(Date.now() - s);
    }
    const s = Date.now();
    await page.keyboard.press("End");
    await page.waitForTimeout(100);
    const focused = await page
      .locator(".tree-row.is-focused")
      .getAttribute("data-path")
      .catch(() => null);
    return { pageDowns: times.join(" "), end: Date.now() - s, focused };
  });

if (want("expandall"))
  await phase("Expand all folders", async () => {
    const rowsBefore = await page
      .locator('.sidebar-tree-wrap [role="treeitem"]')
      .count();
    await page.getByRole("button", { name: "Expand all folders" }).click();
    await page
      .getByRole("button", { name: "Collapse all folders" })
      .waitFor({ timeout: 120000 });
    await page.waitForTimeout(5000);
    const height = await page.evaluate(() =>
      Math.max(
        ...[...document.querySelectorAll(".sidebar-tree-wrap *")].map(
          (e) => e.scrollHeight,
        ),
      ),
    );
    const s = Date.now();
    await page.locator(".sidebar-tree-wrap [role=treeitem]").first().click();
    for (let i = 0; i < 10; i++) await page.keyboard.press("PageDown");
    await page.keyboard.press("End");
    await page.waitForTimeout(300);
    const focused = await page
      .locator(".tree-row.is-focused")
      .getAttribute("data-path")
      .catch(() => null);
    return {
      rowsBefore,
      height,
      rowsAfter: await page
        .locator('.sidebar-tree-wrap [role="treeitem"]')
        .count(),
      keysMs: Date.now() - s,
      focused,
    };
  });

await page.waitForTimeout(500);
await browser.close();
await server.stop();
