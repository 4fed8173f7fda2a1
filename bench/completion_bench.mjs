// `[[` completion over a channel of 50,000 note titles, in Debian's Chromium through the test door:
// the note pane test page opens a small channel and the store is given 50,000 titles (as
// `list_note_titles` would give them); then queries are typed after `[[`, and each keystroke is
// timed from its keydown to the frame after the completion list for it is shown (goal p95 ≤ 30 ms).
//   node bench/completion_bench.mjs [BUILD]
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { launchChromium } from "./support/chromium.mjs";
import {
  openPanePage,
  quantile,
  startPagesDoor,
} from "./support/paneBench.mjs";

const build = resolve(process.argv[2] ?? "build");
const TITLES = Number(process.env.TITLES ?? 50_000);
const QUERIES = [
  "plan",
  "meeting 4",
  "2024",
  "road",
  "week 12",
  "draft 3",
  "idea 100",
  "review",
];

const server = await startPagesDoor(build);
const folder = join(server.home, "Documents", "Completion");
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, "Home.md"), "Start\n");
const browser = await launchChromium();

try {
  const page = await openPanePage(browser, server, folder, "Home.md");
  await page.evaluate((count) => {
    const words = [
      "Plan",
      "Meeting",
      "Roadmap",
      "Notes",
      "Week",
      "Idea",
      "Draft",
      "Review",
    ];
    const titles = Array.from({ length: count }, (_, i) => {
      const folder = ["notes/alpha", "notes/beta", "archive", "projects"][
        i % 4
      ];
      const title = `${words[i % words.length]} ${Math.floor(i / 7)} ${2000 + (i % 30)}`;
      return { id: `n${i}`, path: `${folder}/${title}.md`, title };
    });
    window.panePage.store.setState({ titles });
    window.__times = [];
    window.panePage.timeCompletions(window.__times);
  }, TITLES);
  // A click gives the editor the page's focus (a focus call alone leaves keys on the body).
  await page.click(".cm-content");
  let expected = 0;
  for (let round = 0; round < 3; round++) {
    for (const q of QUERIES) {
      await page.evaluate(() => {
        const view = window.panePage.view();
        view.dispatch({
          changes: { from: 0, to: view.state.doc.length, insert: "" },
        });
      });
      // The first `[` opens no list; every key after it is timed.
      await page.keyboard.type("[");
      for (const key of ["[", ...q]) {
        await page.keyboard.type(key);
        expected++;
        await page.waitForFunction(
          (n) => window.__times.length >= n,
          expected,
          { timeout: 10_000 },
        );
      }
    }
  }
  const times = await page.evaluate(() => window.__times);
  console.log(
    `[[ completion, ${TITLES} titles  keystroke to list shown  p50 ${quantile(times, 0.5).toFixed(1)} ms, p95 ${quantile(times, 0.95).toFixed(1)} ms over ${times.length} keys (goal p95 ≤ 30 ms)`,
  );
} finally {
  await browser.close();
  await server.stop();
}
