// Two people in one synced channel, each on a computer of their own (a real host, the shipped page,
// one stand-in), each following a random schedule of what a person does: make a note and type into
// it at once, go back to a note made earlier and type on, reload the page, pause. The schedules run
// at the same time. Once everything settles, the channel's notes are byte-identical on both disks
// and on the server, every key typed is in its note, and no stray note was made.
//
// Seeded and reproducible: a failure prints the seed and both schedules. SCHEDULES (default 3, a
// few minutes in all) sets how many seeds one run tries, SEED the first of them (default: taken
// from the clock and printed, so each run explores new ones); `make random-sync` runs hundreds.
import { test, expect } from "./fixtures.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { filesIn, openNote } from "./channelOnPage.mjs";

const SCHEDULES = Number(process.env.SCHEDULES ?? 3);
// Taken once, by the runner, whose workers inherit it: each works out the same schedules.
process.env.SEED ??= String(Date.now() % 1_000_000);
const FIRST_SEED = Number(process.env.SEED);
const STEPS = 7;
console.log(
  `random two-computer schedules: seeds ${FIRST_SEED}..${FIRST_SEED + SCHEDULES - 1}`,
);

/** A small seeded generator (mulberry32): the same seed gives the same schedule. */
function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)) };
}

/** One person's steps: each makes a note, types on in an earlier one, reloads or pauses. */
function scheduleFor(who, rng) {
  const steps = [];
  const made = [];
  for (let i = 0; i < STEPS; i++) {
    const roll = rng.next();
    const delay = rng.int(20, 60);
    if (made.length > 0 && roll < 0.25) {
      const name = made[rng.int(0, made.length - 1)];
      steps.push({ kind: "typeOn", name, text: ` more ${who}${i}`, delay });
    } else if (made.length > 0 && roll < 0.35) steps.push({ kind: "reload" });
    else if (roll < 0.45) steps.push({ kind: "pause", ms: rng.int(50, 1_500) });
    else {
      const name = `${who} note ${i}`;
      made.push(name);
      steps.push({ kind: "newNote", name, text: `body ${who} ${i}`, delay });
    }
  }
  return steps;
}

/** Runs `steps` on `page`; answers the text each note made in them should end with. */
async function run(page, steps) {
  const texts = new Map();
  for (const step of steps) {
    if (step.kind === "pause") await page.waitForTimeout(step.ms);
    else if (step.kind === "reload") {
      await page.reload();
      await expect(page.locator(".sync-pill.tone-synced")).toBeVisible({
        timeout: 30_000,
      });
    } else if (step.kind === "newNote") {
      await page.keyboard.press("Control+n");
      await page.keyboard.type(`${step.name}\n${step.text}`, {
        delay: step.delay,
      });
      texts.set(step.name, step.text);
    } else {
      const editor = await openNote(page, `${step.name}.md`);
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(step.text, { delay: step.delay });
      texts.set(step.name, texts.get(step.name) + step.text);
    }
  }
  return texts;
}

const sorted = (entries) => entries.sort(([a], [b]) => (a < b ? -1 : 1));

for (let n = 0; n < SCHEDULES; n++) {
  const seed = FIRST_SEED + n;
  test(`two computers following random schedules end alike, every key kept (schedule ${n + 1} of ${SCHEDULES})`, async ({
    browser,
  }) => {
    test.setTimeout(300_000);
    console.log(`seed ${seed}`);
    const rng = random(seed);
    const schedules = {
      Ada: scheduleFor("A", rng),
      Bo: scheduleFor("B", rng),
    };
    try {
      await withTeam(browser, async (standin, join, hostOf) => {
        const start = { "Home.md": "# Home\n" };
        const { ada, bo, vault } = adaAndBoInPlans(standin, start);
        const pages = [
          await join(ada, "Plans", "Acme"),
          await join(bo, "Plans", "Acme"),
        ];
        const typed = await Promise.all([
          run(pages[0], schedules.Ada),
          run(pages[1], schedules.Bo),
        ]);
        const want = sorted([
          ...Object.entries(start),
          ...typed.flatMap((texts) =>
            [...texts].map(([name, text]) => [`${name}.md`, text]),
          ),
        ]);
        const folders = pages.map((page) =>
          channelFolder(hostOf(page).home, "Home.md"),
        );
        const notesIn = (folder) =>
          filesIn(folder).filter(([at]) => at.endsWith(".md"));
        const server = () =>
          sorted(
            standin.state
              .notesOf(vault.id)
              .map((note) => [note.relPath, standin.docs.text(note.docId)]),
          );
        await expect
          .poll(
            () => ({
              ada: notesIn(folders[0]),
              bo: notesIn(folders[1]),
              server: server(),
            }),
            {
              timeout: 60_000,
            },
          )
          .toEqual({ ada: want, bo: want, server: want });
      });
    } catch (error) {
      console.log(`seed ${seed}; schedules: ${JSON.stringify(schedules)}`);
      throw error;
    }
  });
}
