// Two people in one synced channel, each on a computer of their own (a real host, the shipped page,
// one stand-in), each following a random schedule of what a person and the disk do: make a note and
// type into it at once, go back to a note made earlier and type on, rename it in the tree, delete
// it, edit its file from outside, reload the page, pause. The schedules run at the same time. Once
// everything settles, the channel's notes are byte-identical on both disks and on the server, every
// key typed is in its note, no stray note was made, and each note deleted is in the trash of the
// computer it was deleted on.
//
// Seeded and reproducible: a failure prints the seed and both schedules. `make test` runs three
// fixed seeds, schedules that each found a fault once (a seed from the clock would fail CI at
// random on interleavings still being mended). SEED=<n> SCHEDULES=<k> runs k seeds from n;
// SCHEDULES alone starts from the clock and prints it, so each run explores new ones (`make
// random-sync` runs hundreds).
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { filesIn, openNote, renameInTree, treeItem } from "./channelOnPage.mjs";

const FIXED_SEEDS = [100, 405, 407];
const exploring =
  process.env.SEED !== undefined || process.env.SCHEDULES !== undefined;
// Taken once, by the runner, whose workers inherit it: each works out the same schedules.
if (exploring) process.env.SEED ??= String(Date.now() % 1_000_000);
const SEEDS = exploring
  ? Array.from(
      { length: Number(process.env.SCHEDULES ?? 3) },
      (_, n) => Number(process.env.SEED) + n,
    )
  : FIXED_SEEDS;
const STEPS = 7;
console.log(
  `random two-computer schedules: seeds ${exploring ? `${SEEDS[0]}..${SEEDS.at(-1)}` : SEEDS.join(", ")}`,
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

/**
 * One person's steps: each makes a note, or on a note made earlier types on, renames it in the
 * tree, deletes it, or edits its file from outside (on disk); or reloads or pauses.
 */
function scheduleFor(who, rng) {
  const steps = [];
  const alive = [];
  for (let i = 0; i < STEPS; i++) {
    const roll = rng.next();
    const delay = rng.int(20, 60);
    if (alive.length > 0 && roll < 0.35) {
      const pick = rng.next();
      const at = rng.int(0, alive.length - 1);
      const name = alive[at];
      if (pick < 0.4)
        steps.push({ kind: "typeOn", name, text: ` more ${who}${i}`, delay });
      else if (pick < 0.6) {
        alive[at] = `${who} renamed ${i}`;
        steps.push({ kind: "rename", name, to: alive[at] });
      } else if (pick < 0.75) {
        alive.splice(at, 1);
        steps.push({ kind: "delete", name });
      } else
        steps.push({ kind: "outside", name, text: `\noutside ${who}${i}` });
    } else if (alive.length > 0 && roll < 0.45) steps.push({ kind: "reload" });
    else if (roll < 0.55) steps.push({ kind: "pause", ms: rng.int(50, 1_500) });
    else {
      const name = `${who} note ${i}`;
      alive.push(name);
      steps.push({ kind: "newNote", name, text: `body ${who} ${i}`, delay });
    }
  }
  return steps;
}

/**
 * Runs `steps` on `page`, whose channel is on disk at `folder`; answers the text each note left
 * in them should end with, and that of each note deleted.
 */
async function run(page, folder, steps) {
  const texts = new Map();
  const deleted = new Map();
  // The text typed last, while its note stays open (pauses and edits from outside keep it).
  let typed = null;
  for (const step of steps) {
    const last = typed;
    if (step.kind !== "pause" && step.kind !== "outside") typed = null;
    const at = `${step.name}.md`;
    if (step.kind === "pause") await page.waitForTimeout(step.ms);
    else if (step.kind === "reload") {
      // The person reloads (Ctrl+R) once they see what they typed last: keys the page still
      // held for a note not yet on screen went nowhere the person saw.
      if (last !== null)
        await expect(
          page.locator(".editor-column .cm-content").first(),
        ).toContainText(last, { timeout: 30_000 });
      await page.evaluate(() => (window.beforeReload = true));
      await page.keyboard.press("Control+r");
      await page.waitForFunction(() => window.beforeReload !== true, null, {
        timeout: 30_000,
      });
      await expect(page.locator(".sync-pill.tone-synced")).toBeVisible({
        timeout: 30_000,
      });
    } else if (step.kind === "newNote") {
      await page.keyboard.press("Control+n");
      await page.keyboard.type(`${step.name}\n${step.text}`, {
        delay: step.delay,
      });
      texts.set(step.name, step.text);
      typed = step.text;
    } else if (step.kind === "typeOn") {
      const editor = await openNote(page, at);
      // The person types on at the end of what they see: once it shows the note's last line (an
      // edit from outside comes in a moment after its write).
      const lines = texts.get(step.name).split("\n");
      await expect(editor).toContainText(lines[lines.length - 1], {
        timeout: 30_000,
      });
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(step.text, { delay: step.delay });
      texts.set(step.name, texts.get(step.name) + step.text);
      typed = step.text;
    } else if (step.kind === "rename") {
      // A person gets to the row with a press (a click, an arrow key), after which a rename made
      // just before leaves the keyboard where they took it; without one, that rename's end hands
      // it back to its own row, which the field then renames.
      await page.keyboard.press("Shift");
      await renameInTree(page, at, step.to);
      await expect(treeItem(page, `${step.to}.md`)).toBeVisible();
      texts.set(step.to, texts.get(step.name));
      texts.delete(step.name);
    } else if (step.kind === "delete") {
      await treeItem(page, at).focus();
      await page.keyboard.press("Delete");
      const dialog = page.getByRole("dialog", {
        name: `Delete "${step.name}"`,
      });
      await dialog.getByRole("button", { name: "Delete", exact: true }).click();
      await expect(dialog).toHaveCount(0);
      deleted.set(step.name, texts.get(step.name));
      texts.delete(step.name);
    } else {
      // Written once the page's own save of the note is on disk, as another program would.
      const file = path.join(folder, at);
      const text = texts.get(step.name);
      await expect
        .poll(() => fs.existsSync(file) && fs.readFileSync(file, "utf8"), {
          timeout: 30_000,
        })
        .toBe(text);
      fs.writeFileSync(file, text + step.text);
      texts.set(step.name, text + step.text);
    }
  }
  return { texts, deleted };
}

/** The texts of the notes under `folder`'s trash, by name. */
function trashIn(folder) {
  const trash = path.join(folder, ".context", "trash");
  if (!fs.existsSync(trash)) return {};
  return Object.fromEntries(
    fs
      .readdirSync(trash, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile() && e.name.endsWith(".md"))
      .map((e) => [
        e.name.slice(0, -3),
        fs.readFileSync(path.join(e.parentPath, e.name), "utf8"),
      ]),
  );
}

const sorted = (entries) => entries.sort(([a], [b]) => (a < b ? -1 : 1));

// Each schedule has hosts, pages and a stand-in of its own, so the schedules of a long run are
// spread over the runner's workers instead of following one another in one.
test.describe.configure({ mode: "parallel" });

for (const [n, seed] of SEEDS.entries()) {
  test(`two computers following random schedules end alike, every key kept (schedule ${n + 1} of ${SEEDS.length})`, async ({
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
        const folders = pages.map((page) =>
          channelFolder(hostOf(page).home, "Home.md"),
        );
        const ran = await Promise.all([
          run(pages[0], folders[0], schedules.Ada),
          run(pages[1], folders[1], schedules.Bo),
        ]);
        const want = sorted([
          ...Object.entries(start),
          ...ran.flatMap(({ texts }) =>
            [...texts].map(([name, text]) => [`${name}.md`, text]),
          ),
        ]);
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
        // What was deleted is in the trash of the computer it was deleted on, as it was then.
        ran.forEach(({ deleted }, i) => {
          const trash = trashIn(folders[i]);
          for (const [name, text] of deleted)
            expect(trash[name], `${name} in the trash`).toBe(text);
        });
      });
    } catch (error) {
      console.log(`seed ${seed}; schedules: ${JSON.stringify(schedules)}`);
      throw error;
    }
  });
}
