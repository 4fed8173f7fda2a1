// The knowledge atlas on the product page, in Debian's Chromium against a real `tavlen --serve`
// and the sync server stand-in: Ada's workspace holds CHANNELS channels of NOTES notes (5 of
// 10,000), each open here in the background and listed for her account.
//   node bench/atlas_page_bench.mjs [BUILD]
// Prints, each beside a bare canvas drawing the same circles and lines:
// - open: from the atlas's view answer to its first frame, and to the first frame of the whole map;
// - pan and zoom: the p95 and the longest of FRAMES frames (300) of wheel zooms and pans, with
//   circles opening as they grow;
// - focus: from a click in the list that goes into a place, or follows a note's link to the note
//   in its place, to that scene's first frame.
import { mkdirSync, rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { writeBenchChannel } from "./support/benchChannel.mjs";
import { openDownload } from "./support/channelDownload.mjs";
import { launchChromium } from "./support/chromium.mjs";
import { startServe } from "../tests/host/support.mjs";
import { startStandin } from "../tests/standin/server.mjs";
import { keepSecretsInTheTest } from "../tests/e2e/fixtures.mjs";
import { followOpenedAddresses } from "../tests/e2e/signInPage.mjs";

const CHANNELS = Number(process.env.CHANNELS ?? 5);
const NOTES = Number(process.env.NOTES ?? 10_000);
const FRAMES = Number(process.env.FRAMES ?? 300);
process.env.TAVLEN_BINARY ??= resolve(process.argv[2] ?? "build", "tavlen");

const ms = (v) => `${v.toFixed(1)} ms`;
const p95 = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(0.95 * (values.length - 1))];

const standin = await startStandin();
const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
const plans = standin.state.addVault({ organizationId: org.id, name: "Plans" });
const plan = standin.state.addNote({ vaultId: plans.id, relPath: "Plan.md" });
standin.docs.setText(plan.docId, "# Plan\n");
const server = await startServe();
const browser = await launchChromium();
try {
  // The large channels, open in the background and listed for Ada.
  for (let c = 1; c <= CHANNELS; c++) {
    const folder = join(server.home, "Bench", `Channel ${c}`);
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    writeBenchChannel(folder, NOTES);
    const held = await server.ok("open_background_vault", { path: folder });
    let titles = [];
    for (let tries = 0; titles.length < NOTES && tries < 600; tries++) {
      titles = await server
        .ok("list_note_titles", { vault: held.key, expectedEpoch: held.epoch })
        .catch(() => []);
      if (titles.length < NOTES) await new Promise((r) => setTimeout(r, 500));
    }
    await server.ok("set_channel_listing", {
      listing: {
        account_id: ada.id,
        workspace_id: org.id,
        workspace_name: "Acme",
        guest: false,
        channel_id: `bench-${c}`,
        channel_name: `Channel ${c}`,
        former_names: [],
        whole_channel: false,
        notes: titles.map((t) => ({
          id: t.id,
          path: t.path,
          title: null,
          former_paths: [],
        })),
      },
      vault: held.key,
      expectedEpoch: held.epoch,
    });
  }

  // Ada signs in on the product page and opens Plans.
  const page = await browser.newPage({
    viewport: { width: 1400, height: 900 },
  });
  await server.ok("set_server_url", { url: standin.url });
  await followOpenedAddresses(page);
  await keepSecretsInTheTest(page);
  const download = await openDownload(page, server, "Plans");
  await download.getByRole("button", { name: "Download here" }).click();
  await page
    .locator(".sidebar-header .sidebar-channel-name", { hasText: "Plans" })
    .waitFor({ timeout: 30_000 });

  page.on("console", (line) => {
    if (line.text().includes("[atlas]")) console.log(`page: ${line.text()}`);
  });
  const marks = (name) =>
    page.evaluate(
      (n) => performance.getEntriesByName(n).map((e) => e.startTime),
      name,
    );

  // Opening.
  await page.locator(".sidebar-tree-wrap").click();
  await page.keyboard.press("Control+g");
  const atlas = page.getByRole("dialog", { name: "Knowledge atlas" });
  await atlas
    .getByRole("region", { name: "All workspaces, as a list" })
    .getByRole("button", { name: "Acme" })
    .waitFor({ timeout: 120_000 });
  for (
    let tries = 0;
    (await marks("atlas:snapshot-answered")).length === 0 && tries < 600;
    tries++
  )
    await new Promise((r) => setTimeout(r, 100));
  await page.waitForTimeout(500);
  const [viewAt] = await marks("atlas:view-answered");
  const [snapshotAt] = await marks("atlas:snapshot-answered");
  const drawn = await marks("atlas:scene-drawn");
  const firstFrame = drawn.find((t) => t >= viewAt) - viewAt;
  const wholeFrame = drawn.find((t) => t >= snapshotAt) - viewAt;

  // Into Acme, where the channels' circles open as the zoom grows.
  const acme = atlas
    .getByRole("region", { name: "All workspaces, as a list" })
    .getByRole("button", { name: "Acme" });
  await acme.click();
  await atlas.getByText("Rung 2 · channels").waitFor();
  await page.waitForTimeout(600);

  const stage = atlas.locator(".atlas-stage");
  const box = await stage.boundingBox();
  const counts = await page.evaluate(() => ({
    circles: document.querySelectorAll(".atlas-shapes circle").length,
    lines: document.querySelectorAll(".atlas-shapes path").length,
  }));

  // Frames of wheel zooms (in, then out) and pans over the stage: one wheel event a frame,
  // dispatched in the page, each frame timed by animation frames.
  const { times: atlasFrames, most } = await page.evaluate(
    async ({ frames, x, y }) => {
      const stage = document.querySelector(".atlas-stage");
      const times = [];
      const most = { circles: 0, lines: 0 };
      let last = performance.now();
      for (let i = 0; i < frames; i++) {
        const phase = Math.floor(i / (frames / 3));
        const [deltaX, deltaY] =
          phase === 0 ? [0, -4] : phase === 1 ? [12, 7.5] : [0, 4];
        stage.dispatchEvent(
          new WheelEvent("wheel", {
            deltaX,
            deltaY,
            clientX: x,
            clientY: y,
            ctrlKey: phase !== 1,
            bubbles: true,
            cancelable: true,
          }),
        );
        await new Promise((r) => requestAnimationFrame(() => r()));
        const now = performance.now();
        times.push(now - last);
        last = now;
        most.circles = Math.max(
          most.circles,
          document.querySelectorAll(".atlas-shapes circle").length,
        );
        most.lines = Math.max(
          most.lines,
          document.querySelectorAll(".atlas-shapes path").length,
        );
      }
      return { times, most };
    },
    { frames: FRAMES, x: box.x + box.width / 2, y: box.y + box.height / 2 },
  );

  // Focus: a click in the list, in the page, to the first frame of the scene it leads to.
  const focusTimes = [];
  const timedClick = async (selector, name) => {
    const took = await page.evaluate(
      async ({ selector, name }) => {
        const marks = () => performance.getEntriesByName("atlas:scene-drawn");
        const before = marks().length;
        const button = [...document.querySelectorAll(selector)].find(
          (b) => name === null || b.textContent === name,
        );
        const start = performance.now();
        button.click();
        for (let i = 0; i < 600 && marks().length === before; i++)
          await new Promise((r) => setTimeout(r, 2));
        return marks().length === before
          ? NaN
          : marks().at(-1).startTime - start;
      },
      { selector, name },
    );
    focusTimes.push(took);
    await page.waitForTimeout(400);
  };
  const places = "#atlas-list .atlas-places button";
  const focusRun = async () => {
    focusTimes.length = 0;
    await timedClick(places, "Channel 1");
    await timedClick(places, "Area 0");
    await timedClick(places, "Topic 0");
    // The first note of the folder that links anywhere, pinned; then one of its links followed.
    const notes = atlas.locator("#atlas-list .atlas-notes button");
    const follow = atlas.locator(".atlas-pinned li button");
    for (
      let n = 0;
      n < (await notes.count()) && (await follow.count()) === 0;
      n++
    ) {
      await notes.nth(n).click();
      await page.waitForTimeout(50);
    }
    if ((await follow.count()) > 0)
      await timedClick(".atlas-pinned li button", null);
    else focusTimes.push(NaN);
    return [...focusTimes];
  };
  const withMotion = await focusRun();
  // Again without motion: the scene comes at once, without the glide out of the old place.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await atlas
    .getByRole("navigation", { name: "Where you are" })
    .getByRole("button", { name: "Acme" })
    .click();
  await atlas.getByText("Rung 2 · channels").waitFor();
  await page.waitForTimeout(400);
  const withoutMotion = await focusRun();

  // The bare canvas: the same circles and lines, drawn each frame with the same zooms and pans.
  const bare = await page.evaluate(
    async ({ circles, lines, frames }) => {
      const canvas = document.createElement("canvas");
      canvas.width = 1100;
      canvas.height = 700;
      canvas.style.cssText = "position:fixed;left:0;top:0;z-index:999";
      document.body.append(canvas);
      const ctx = canvas.getContext("2d");
      let seed = 1;
      const rnd = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
      const shapes = Array.from({ length: circles }, () => [
        rnd() * 1100,
        rnd() * 700,
        5 + rnd() * 60,
      ]);
      const spans = Array.from({ length: lines }, () => [
        rnd() * 1100,
        rnd() * 700,
        rnd() * 1100,
        rnd() * 700,
      ]);
      let k = 1;
      const draw = () => {
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, 1100, 700);
        ctx.setTransform(k, 0, 0, k, 0, 0);
        for (const [x, y, r] of shapes) {
          ctx.beginPath();
          ctx.arc(x, y, r, 0, 6.283);
          ctx.fill();
          ctx.stroke();
        }
        for (const [a, b, c, d] of spans) {
          ctx.beginPath();
          ctx.moveTo(a, b);
          ctx.quadraticCurveTo((a + c) / 2, (b + d) / 2, c, d);
          ctx.stroke();
        }
      };
      const start = performance.now();
      draw();
      await new Promise((r) => requestAnimationFrame(() => r()));
      const first = performance.now() - start;
      const times = [];
      let last = performance.now();
      for (let i = 0; i < frames; i++) {
        k *= i < frames / 2 ? 1.01 : 0.99;
        draw();
        await new Promise((r) => requestAnimationFrame(() => r()));
        const now = performance.now();
        times.push(now - last);
        last = now;
      }
      canvas.remove();
      return { first, times };
    },
    {
      circles: Math.max(1, most.circles),
      lines: most.lines,
      frames: FRAMES,
    },
  );

  console.log(
    `atlas of ${CHANNELS} channels of ${NOTES.toLocaleString("en-GB")} notes (${counts.circles} circles and ${counts.lines} lines in the channels' scene, up to ${most.circles} circles and ${most.lines} lines as they open)`,
  );
  console.log(
    `open: first frame ${ms(firstFrame)} after the view answered, the whole map ${ms(wholeFrame)} (bare canvas first frame ${ms(bare.first)})`,
  );
  console.log(
    `pan and zoom: p95 frame ${ms(p95(atlasFrames))}, longest ${ms(Math.max(...atlasFrames))} over ${atlasFrames.length} frames (bare canvas p95 ${ms(p95(bare.times))}, longest ${ms(Math.max(...bare.times))})`,
  );
  console.log(
    `focus (channel, folder, folder, a note followed from a link) to the new scene's first frame: ${withoutMotion.map(ms).join(", ")}; with motion, after the 260 ms glide out of the old place: ${withMotion.map(ms).join(", ")}`,
  );
} finally {
  await browser.close();
  await server.stop();
  await standin.stop();
}
