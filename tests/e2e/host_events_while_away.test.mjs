// What the host emits while the page's stream of host events is not up yet reaches the page when
// the stream opens; a page told it missed events loads afresh.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { eventLog, startServe } from "../host/support.mjs";
import { localChannel, showChannel, treeItem } from "./channelOnPage.mjs";

/**
 * Holds the page's event streams back until `window.__openHostEvents()`, as a slow start delays
 * them. `otherRun`: the first load's stream resumes from a position of another run of the host,
 * the next loads' from their own. Call before the page loads.
 */
async function holdEventStreams(page, { otherRun = false } = {}) {
  await page.addInitScript((otherRun) => {
    const Original = window.EventSource;
    const change = (url) => {
      if (!otherRun || sessionStorage.getItem("test.otherRun") !== null)
        return url;
      sessionStorage.setItem("test.otherRun", "1");
      return url.replace(
        /since=[^&]*/,
        "since=0123456789abcdef0123456789abcdef.1",
      );
    };
    let open;
    const opened = new Promise((resolve) => (open = resolve));
    window.__openHostEvents = () => open();
    window.EventSource = class {
      constructor(url) {
        this.pending = [];
        opened.then(() => {
          this.real = new Original(change(url));
          for (const [type, listener] of this.pending)
            this.real.addEventListener(type, listener);
        });
      }
      addEventListener(type, listener) {
        if (this.real) this.real.addEventListener(type, listener);
        else this.pending.push([type, listener]);
      }
      removeEventListener(type, listener) {
        if (this.real) this.real.removeEventListener(type, listener);
        else
          this.pending = this.pending.filter(
            ([t, l]) => t !== type || l !== listener,
          );
      }
      close() {
        void opened.then(() => this.real.close());
      }
    };
  }, otherRun);
}

test("a note written outside while the page's event stream is still opening shows in its tree", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await localChannel(server, { "Plan.md": "# Plan\n" });
    await holdEventStreams(page);
    await showChannel(page, server, folder);
    // The tree is read; the note written now is told on the host's event stream only.
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    const log = await eventLog(server);
    try {
      fs.writeFileSync(path.join(folder, "Seen.md"), "seen\n");
      await log.waitFor(
        (e) =>
          e.name === "files-changed" &&
          e.data.changes.some((c) => c.path === "Seen.md"),
      );
    } finally {
      log.close();
    }
    await page.evaluate(() => window.__openHostEvents());
    await expect(treeItem(page, "Seen.md")).toBeVisible();
  } finally {
    await server.stop();
  }
});

test("a page whose event stream resumes from another run of the host loads afresh", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await localChannel(server, { "Plan.md": "# Plan\n" });
    await holdEventStreams(page, { otherRun: true });
    let loads = 0;
    page.on("load", () => (loads += 1));
    await showChannel(page, server, folder);
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    fs.writeFileSync(path.join(folder, "Later.md"), "later\n");
    await page.evaluate(() => window.__openHostEvents());
    await expect.poll(() => loads).toBe(2);
    await page.evaluate(() => window.__openHostEvents());
    await expect(treeItem(page, "Later.md")).toBeVisible();
    await expect(treeItem(page, "Plan.md")).toBeVisible();
  } finally {
    await server.stop();
  }
});
