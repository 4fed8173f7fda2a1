// A long note (longer than the texts whose saving is done off the page's thread) typed into at its
// end: the file gets every key, save after save, and a change another program makes afterwards is
// merged against what the saves left, so that the note holds each text once. The saves are worked
// on the page's worker; a worker that cannot start says so in the host's log and the saves go on.
import fs from "node:fs";
import path from "node:path";
import { test, expect, hostLog } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

const body = Array.from({ length: 3000 }, (_, i) => `Line ${i} of a long note, with "quotes", a \\ and é.`).join("\n") + "\n";

/** The page's workers as they start, each with whether it has ended. */
function watchWorkers(page) {
  const workers = [];
  page.on("worker", (worker) => {
    const seen = { url: worker.url(), closed: false };
    worker.on("close", () => (seen.closed = true));
    workers.push(seen);
  });
  return workers;
}

/** Types `text` at the end of the note and waits until its file holds `body` and the text. */
async function typeAtEnd(page, editor, file, text) {
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text, { delay: 20 });
  await expect.poll(() => fs.readFileSync(file, "utf8"), { timeout: 20_000 }).toBe(`${body}${text}`);
}

test("a long note's keys reach its file save after save, and a line added on disk after them lands once", async ({ page }) => {
  await withNoteOnPage(page, { "Long.md": body }, "Long.md", async (folder, editor) => {
    const file = path.join(folder, "Long.md");
    const onDisk = () => fs.readFileSync(file, "utf8");
    await typeAtEnd(page, editor, file, "first");
    await page.keyboard.type(" second", { delay: 20 });
    await expect.poll(onDisk, { timeout: 20_000 }).toBe(`${body}first second`);
    // Another program puts a line on top, as an editor saves: a whole new file renamed over it, so
    // that the host never reads it half written.
    const written = path.join(folder, ".Long.md.other-program");
    fs.writeFileSync(written, `On top\n${onDisk()}`);
    fs.renameSync(written, file);
    const firstLine = () => editor.evaluate((content) => content.cmTile.root.view.state.doc.line(1).text);
    await expect.poll(firstLine, { timeout: 20_000 }).toBe("On top");
    await page.keyboard.type("!", { delay: 20 });
    await expect.poll(onDisk, { timeout: 20_000 }).toBe(`On top\n${body}first second!`);
  });
});

test("a long note's save is worked on the page's worker, which answers and is never given up", async ({ page, consoleLines }) => {
  const workers = watchWorkers(page);
  await withNoteOnPage(page, { "Long.md": body }, "Long.md", async (folder, editor, server) => {
    // The worker starts at its first job; one that never answered would hold the save until it was
    // given up, which says so in the log.
    await typeAtEnd(page, editor, path.join(folder, "Long.md"), "kept");
    const offThread = workers.filter((w) => /offThreadWorker/.test(w.url));
    expect(offThread, "the save never started the page's worker").toHaveLength(1);
    expect(offThread[0].closed, "the page's worker was ended").toBe(false);
    expect(consoleLines.filter((l) => l.text.includes("[worker]"))).toEqual([]);
    expect(hostLog(server.home)).not.toContain("[worker]");
  });
});

test("a worker that cannot start says so in the host's log, and the long note still saves", async ({ page }) => {
  await page.route(/offThreadWorker[^/]*\.js/, (route) => route.abort());
  await withNoteOnPage(page, { "Long.md": body }, "Long.md", async (folder, editor, server) => {
    await typeAtEnd(page, editor, path.join(folder, "Long.md"), "kept");
    await expect
      .poll(() => hostLog(server.home), { timeout: 20_000 })
      .toMatch(/\[WARN\] \[webview\] \[worker\] the page's worker is not used: it could not start/);
  });
});
