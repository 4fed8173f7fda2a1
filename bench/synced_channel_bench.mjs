// Typing, a new note, a rename and a save in a synced channel of NOTES notes (50,000) in FOLDERS
// folders (TOP folders of sub-folders), on the product page through a real `tavlen --serve`
// against the sync server stand-in, in Debian's Chromium:
//   node bench/synced_channel_bench.mjs [REPO]
// REPO (the working tree by default) gives the host (REPO/build/tavlen) and the page's sources,
// built once more with source maps to name the profile's frames (bench/support/pageProfile.mjs).
// Once the channel's first download says "In sync", with the note Draft.md open from the tree:
// - KEYS keys typed in the middle of Draft.md: keydown to the next frame p50/p95 and max;
// - one key typed and its save reaching the server, ROUNDS times;
// - a new note (the tree's "New note") until the server has it, ROUNDS times;
// - a rename of a note (its row's menu) until the server has the new path, ROUNDS times.
// For each: the page's long tasks over 50 ms (the page's own observer, and the profile's tasks,
// each named by the page functions it spent most in), and per round the page's busy time in the
// profile (median) with the page functions it spent most in.
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { openDownload } from "./support/channelDownload.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { playKeychain } from "./support/keychainPlay.mjs";
import { quantile } from "./support/paneBench.mjs";
import { typeWatchedKeys, watchKeysInMiddle } from "./support/shippedPage.mjs";
import {
  causesOf,
  longTasksOf,
  pageSources,
  samplesOf,
} from "./support/pageProfile.mjs";

const repo = resolve(process.argv[2] ?? resolve(import.meta.dirname, ".."));
const NOTES = Number(process.env.NOTES ?? 50_000);
const FOLDERS = Number(process.env.FOLDERS ?? 300);
const TOP = Number(process.env.TOP ?? 20);
const KEYS = Number(process.env.KEYS ?? 200);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
// How long the page is watched after the server has a change: the page's own follow-up.
const SETTLE_MS = 1_500;
const SAMPLE_US = 200;
process.env.TAVLEN_BINARY = join(repo, "build", "tavlen");

const ms = (v) => `${v.toFixed(1)} ms`;
const where = pageSources(repo);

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
const lines = Array.from(
  { length: 400 },
  (_, i) => `Draft line ${i} with a few words to type among.`,
);
const draft = standin.state.addNote({
  vaultId: plans.id,
  relPath: "Draft.md",
}).docId;
standin.docs.setText(draft, `# Draft\n\n${lines.join("\n")}\n`);
standin.state.addNote({ vaultId: plans.id, relPath: "Spare.md" });

const serverHas = (test) =>
  [...standin.state.notes.values()].some(
    (n) => n.vaultId === plans.id && test(n),
  );
const until = async (test, timeout = 180_000) => {
  const end = Date.now() + timeout;
  while (!test()) {
    if (Date.now() > end)
      throw new Error(
        `the server did not get the change in ${timeout / 1000} s`,
      );
    await new Promise((r) => setTimeout(r, 20));
  }
};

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
  // The keychain and the sign-in's address, played here.
  await playKeychain(cdp);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: SAMPLE_US });

  await server.ok("set_server_url", { url: standin.url });
  const download = await openDownload(page, server, "Plans");
  const started = Date.now();
  await download.getByRole("button", { name: "Download here" }).click();
  await page
    .locator(".sidebar-header .sync-chip")
    .filter({ hasText: "In sync" })
    .waitFor({ timeout: 60 * 60_000 });
  console.log(
    `${NOTES} notes in ${FOLDERS} folders downloaded in ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
  const row = (name) => page.locator(".tree-row", { hasText: name }).first();
  await row("Draft").click();
  await page
    .locator(".cm-content", { hasText: "Draft line 3 " })
    .waitFor({ timeout: 60_000 });
  await page.waitForTimeout(3_000);

  const observed = () => page.evaluate(() => window.longTasks.length);
  /** Runs `work` under the profiler: its profile and the page's own long tasks meanwhile. */
  const profiled = async (work) => {
    const seen = await observed();
    await cdp.send("Profiler.start");
    await work();
    const { profile } = await cdp.send("Profiler.stop");
    const long = (await page.evaluate(() => window.longTasks)).slice(seen);
    return { profile, long };
  };
  const printLong = (label, runs) => {
    const observedLong = runs.flatMap((r) => r.long);
    const tasks = runs.flatMap((r) => longTasksOf(r.profile, where));
    console.log(
      `  ${label}: long tasks over 50 ms ${observedLong.length}, longest ${ms(Math.max(0, ...observedLong))}` +
        ` (profile: ${tasks.length}, longest ${ms(Math.max(0, ...tasks.map((t) => t.ms)))})`,
    );
    for (const task of tasks.sort((a, b) => b.ms - a.ms).slice(0, 5))
      console.log(
        `    ${ms(task.ms)}: inside ${task.causes.inside.join("; ")} | own ${task.causes.own.join("; ")}`,
      );
  };
  const printRounds = (label, runs) => {
    const busy = runs.map((r) => samplesOf(r.profile).filter((s) => s.busy));
    const sums = busy.map((b) => b.reduce((a, s) => a + s.ms, 0));
    console.log(
      `${label}: page busy per round median ${ms(quantile(sums, 0.5))}, max ${ms(Math.max(...sums))}`,
    );
    const causes = causesOf(busy.flat(), where, 6);
    console.log(`  all rounds, inside: ${causes.inside.join("; ")}`);
    console.log(`  all rounds, own: ${causes.own.join("; ")}`);
    printLong(label, runs);
  };

  // Typing in the middle of the note.
  const VIEW = 'document.querySelector(".cm-content").cmTile.root.view';
  await watchKeysInMiddle(page, VIEW);
  const typing = await profiled(() => typeWatchedKeys(page, KEYS));
  const keys = await page.evaluate(() => window.__keys);
  console.log(
    `type ${KEYS} keys mid Draft.md: keydown → frame p50 ${ms(quantile(keys, 0.5))}, ` +
      `p95 ${ms(quantile(keys, 0.95))}, max ${ms(Math.max(...keys))}`,
  );
  printLong("while typing", [typing]);
  await page.waitForTimeout(3_000);

  // One key and its save reaching the server.
  const saves = [];
  for (let round = 0; round < ROUNDS; round++) {
    const mark = `z${round}q`;
    saves.push(
      await profiled(async () => {
        await page.keyboard.type(mark);
        await until(() => standin.docs.text(draft).includes(mark));
        await page.waitForTimeout(SETTLE_MS);
      }),
    );
  }
  printRounds("a save reaching the server", saves);

  // A new note, until the server has it.
  const made = [];
  for (let round = 0; round < ROUNDS; round++) {
    const before = standin.state.notes.size;
    made.push(
      await profiled(async () => {
        await page
          .locator('button.filetree-tool[aria-label="New note"]')
          .click();
        await until(() => standin.state.notes.size > before);
        await page.waitForTimeout(SETTLE_MS);
      }),
    );
    await page.keyboard.press("Escape");
  }
  printRounds("a new note", made);

  // A rename from the tree, until the server has the new path.
  const renames = [];
  let name = "Spare";
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const to = `Spare ${round + 1}`;
      renames.push(
        await profiled(async () => {
          await row(name).click({ button: "right" });
          await page
            .getByRole("menuitem", { name: "Rename", exact: true })
            .click();
          await page.getByRole("textbox", { name: `Rename ${name}` }).fill(to);
          await page.keyboard.press("Enter");
          await until(() => serverHas((n) => n.relPath === `${to}.md`));
          await page.waitForTimeout(SETTLE_MS);
        }),
      );
      name = to;
    }
  } catch (error) {
    // What the page and the server showed, for the note of a rename that did not arrive.
    const shot = join(tmpdir(), `synced_channel_bench-rename-${process.pid}.png`);
    await page.screenshot({ path: shot });
    const spare = [...standin.state.notes.values()].filter((n) =>
      n.relPath.startsWith("Spare"),
    );
    console.log(
      `a rename stopped: ${error.message}; the server has ${spare.map((n) => n.relPath).join(", ")}; the page: ${shot}`,
    );
  }
  if (renames.length > 0) printRounds("a rename", renames);
} finally {
  await browser.close();
  await server.stop();
  await standin.stop();
}
