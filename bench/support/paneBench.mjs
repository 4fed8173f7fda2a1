// What the note pane's benchmarks share: the test door serving frontend/dist-test, the pane test
// page opened on a channel folder, and quantiles.
import { join, resolve } from "node:path";
import { startServe } from "../../tests/host/support.mjs";

const top = resolve(import.meta.dirname, "../..");

/** The test door of `build`, serving the test pages. */
export const startPagesDoor = (build) =>
  startServe({
    binary: join(build, "test_pages_serve_door"),
    args: [],
    env: { TAVLEN_TEST_PAGES: join(top, "frontend/dist-test") },
  });

/** A new page of `browser` with the pane test page on `note` of `folder`, ready. */
export async function openPanePage(browser, server, folder, note) {
  const page = await browser.newPage({
    viewport: { width: 1200, height: 900 },
  });
  const query = `folder=${encodeURIComponent(folder)}&note=${encodeURIComponent(note)}`;
  await page.goto(
    `${server.base}test/pane.html?token=${server.token}&${query}`,
  );
  await page.waitForFunction(
    () => document.getElementById("root").dataset.ready == "true",
    null,
    { timeout: 60_000 },
  );
  await page.waitForFunction(() => window.panePage.view() !== null, null, {
    timeout: 60_000,
  });
  return page;
}

/** The `q` quantile of `values`. */
export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
