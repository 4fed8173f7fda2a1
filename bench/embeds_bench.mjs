// Opening a note with 200 picture embeds in the note pane, in Debian's Chromium through the test
// door: from the store's open of the note to every embed drawn as a loaded picture (OPENS opens,
// the note and another one taking turns, so each open mounts the pane's editor anew). The same
// for a note with 200 markdown pictures, whose addresses come through the editor's resolveAsset.
//   node bench/embeds_bench.mjs [BUILD]
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { png } from "../tests/e2e/pictures.mjs";
import { launchChromium } from "./support/chromium.mjs";
import {
  openPanePage,
  quantile,
  startPagesDoor,
} from "./support/paneBench.mjs";

const build = resolve(process.argv[2] ?? "build");
const EMBEDS = 200;
const OPENS = Number(process.env.OPENS ?? 8);

const server = await startPagesDoor(build);
const folder = join(server.home, "Documents", "Embeds");
mkdirSync(join(folder, "pictures"), { recursive: true });
const embedLines = [];
const pictureLines = [];
for (let i = 0; i < EMBEDS; i++) {
  writeFileSync(join(folder, "pictures", `p${i}.png`), png(16, 16, i % 256));
  // Pictures of their own, so that the second note's first open asks for new addresses.
  writeFileSync(join(folder, "pictures", `q${i}.png`), png(16, 16, i % 256));
  if (i % 20 === 0) (embedLines.push(""), pictureLines.push(""));
  embedLines[embedLines.length - 1] += `![[p${i}.png|24]] `;
  pictureLines[pictureLines.length - 1] += `![q${i}](pictures/q${i}.png) `;
}
writeFileSync(join(folder, "Embeds.md"), embedLines.join("\n\n") + "\n");
writeFileSync(join(folder, "Pictures.md"), pictureLines.join("\n\n") + "\n");
writeFileSync(join(folder, "Home.md"), "Start\n");
const browser = await launchChromium();

/** OPENS opens of `note`: to all `widgets` drawn and to all `pictures` loaded. */
async function measure(page, note, widgets, pictures, label) {
  const times = [];
  const drawnTimes = [];
  for (let i = 0; i < OPENS; i++) {
    await page.evaluate(() =>
      window.panePage.store.getState().openNoteByPath("Home.md"),
    );
    await page.waitForFunction(
      (selector) =>
        document.querySelectorAll(selector).length === 0 &&
        window.panePage.view() !== null,
      widgets,
    );
    const took = await page.evaluate(
      async ({ note, widgets, pictures, count }) => {
        const started = performance.now();
        await window.panePage.store.getState().openNoteByPath(note);
        const loaded = () =>
          [...document.querySelectorAll(pictures)].filter(
            (img) => img.complete && img.naturalWidth > 0,
          ).length;
        const wait = async (ready) => {
          while (!ready())
            await new Promise((done) => requestAnimationFrame(done));
          return performance.now() - started;
        };
        const drawn = await wait(
          () => document.querySelectorAll(widgets).length >= count,
        );
        const shown = await wait(() => loaded() >= count);
        return { drawn, shown };
      },
      { note, widgets, pictures, count: EMBEDS },
    );
    times.push(took.shown);
    drawnTimes.push(took.drawn);
  }
  console.log(
    `note with ${EMBEDS} ${label}  open to all widgets drawn  p50 ${quantile(drawnTimes, 0.5).toFixed(0)} ms, p95 ${quantile(drawnTimes, 0.95).toFixed(0)} ms`,
  );
  console.log(
    `note with ${EMBEDS} ${label}  open to all shown  first ${times[0].toFixed(0)} ms, p50 ${quantile(times, 0.5).toFixed(0)} ms, p95 ${quantile(times, 0.95).toFixed(0)} ms over ${times.length} opens`,
  );
}

try {
  const page = await openPanePage(browser, server, folder, "Home.md");
  await measure(
    page,
    "Embeds.md",
    ".cm-file-embed",
    ".cm-file-embed img",
    "picture embeds",
  );
  await measure(
    page,
    "Pictures.md",
    "img.cm-md-img",
    "img.cm-md-img",
    "markdown pictures",
  );
} finally {
  await browser.close();
  await server.stop();
}
