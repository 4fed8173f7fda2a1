// The browser suite: @playwright/test on Debian's Chromium (never a downloaded browser) against a
// real `tavlen --serve` that each test starts (see fixtures.mjs). Run from the repository root:
//   frontend/node_modules/.bin/playwright test -c tests/e2e/playwright.config.mjs
import path from "node:path";
import { defineConfig } from "../../frontend/node_modules/@playwright/test/index.mjs";

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = "1";
// scripts/run-tests stretches the time a test may take on a machine with fewer cores than eight.
const stretch = Number(process.env.TAVLEN_TIME_STRETCH) || 1;

export default defineConfig({
  testDir: ".",
  testMatch: "*.test.mjs",
  workers: 1,
  timeout: 60_000 * stretch,
  // Waits on the host's file watcher and on page boots, which a busy machine slows well past the
  // default 5 s; a passing check returns as soon as it holds.
  expect: { timeout: 15_000 },
  reporter: [["list"]],
  outputDir: process.env.TMPDIR ? `${process.env.TMPDIR}/tavlen-e2e` : "/tmp/tavlen-e2e",
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      // Debian's Chromium, through a launcher that joins the suite's --disable-features with Playwright's.
      executablePath: path.resolve(import.meta.dirname, "../../scripts/e2e-chromium"),
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-quic",
        "--no-first-run",
        "--disable-sync",
        // Every window preloads the address bar's suggestion popups, two web pages in a renderer of
        // their own: half the CPU of each page the suite opens, for a popup a headless run never shows.
        "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
      ],
    },
  },
});
