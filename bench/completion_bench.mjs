// `[[` completion over a real channel of 50,000 notes on the shipped page through a real
// `tavlen --serve`, in Debian's Chromium: the titles are those the host lists for the channel. Queries
// are typed after `[[` in a note opened from the tree, and each key is timed from its keydown to the
// frame after the list for the text typed so far shows; the anchor is the bare CodeMirror page with
// `@codemirror/autocomplete` offering the same titles (its own filtering, no typing delay).
//   node bench/completion_bench.mjs [BUILD]
// TITLES sets the channel's size, RUNS the rounds of the queries.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launchChromium } from "./support/chromium.mjs";
import {
  bareCompletion,
  shippedCompletion,
} from "./support/linkCompletion.mjs";
import { quantile } from "./support/paneBench.mjs";
import {
  BARE_COMPLETION_MAIN,
  freshHome,
  line,
  makeChannel,
  printMachine,
  serveBarePage,
  writeFiles,
} from "./support/shippedPage.mjs";

const build = resolve(process.argv[2] ?? "build");
const binary = join(build, "tavlen");
const TITLES = Number(process.env.TITLES ?? 50_000);
const RUNS = Number(process.env.RUNS ?? 3);
// Typed from a title's start, as a person names a note (the bare list matches one letter from a
// title's first).
const QUERIES = [
  "plan",
  "meeting 4",
  "notes 3",
  "road",
  "week 12",
  "draft 3",
  "idea 100",
  "review",
];

// The channel's notes in four folders, titled by a word, a number and a year.
const WORDS = [
  "Plan",
  "Meeting",
  "Roadmap",
  "Notes",
  "Week",
  "Idea",
  "Draft",
  "Review",
];
const FOLDERS = ["notes/alpha", "notes/beta", "archive", "projects"];
const notes = Array.from({ length: TITLES }, (_, i) => ({
  folder: FOLDERS[i % FOLDERS.length],
  title: `${WORDS[i % WORDS.length]} ${Math.floor(i / 7)} ${2000 + (i % 30)}`,
}));
// The note the queries are typed in.
const TYPED_IN = { "Four.md": "# Four\n\nStart\n" };

function writeChannel(folder) {
  for (const sub of FOLDERS) mkdirSync(join(folder, sub), { recursive: true });
  for (const { folder: sub, title } of notes)
    writeFileSync(
      join(folder, sub, `${title}.md`),
      `# ${title}\n\nA line of ${title}.\n`,
    );
  writeFiles(folder, TYPED_IN);
}

const home = freshHome("completion-bench");
const notesFolder = mkdtempSync(join(tmpdir(), "tavlen-completion-notes-"));
writeFiles(notesFolder, TYPED_IN);
writeFileSync(
  join(notesFolder, "titles.json"),
  JSON.stringify([...notes.map((n) => n.title), "Four"]),
);
await makeChannel(binary, home, writeChannel);
const bare = await serveBarePage(notesFolder, BARE_COMPLETION_MAIN);
const browser = await launchChromium();
try {
  printMachine();
  const options = { queries: QUERIES, runs: RUNS };
  const t = await shippedCompletion(binary, home, browser, "Four.md", options);
  const b = await bareCompletion(browser, bare.base, options);
  const label = `[[ completion, ${TITLES + 1} titles: keydown → list`;
  line(`${label} p50`, quantile(t, 0.5), quantile(b, 0.5));
  line(`${label} p95`, quantile(t, 0.95), quantile(b, 0.95), "ms", "1");
  line(`${label} max`, Math.max(...t), Math.max(...b));
  console.log(
    `  over ${t.length} keys each, ${RUNS} round${RUNS === 1 ? "" : "s"} of ${QUERIES.length} queries`,
  );
} finally {
  await browser.close();
  bare.close();
  rmSync(notesFolder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
