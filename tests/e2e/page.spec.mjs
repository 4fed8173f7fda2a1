// The page in headless Chromium (Debian's chromium, never a downloaded one) against a real
// `tavlen --serve`: it loads from the embedded table, takes the token out of the address bar, calls
// a command through its transport with the token as a bearer, and its security policy refuses a
// script from another origin.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServe } from "../host/support.mjs";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = "1";

async function browser(t) {
  const profile = mkdtempSync(join(tmpdir(), "tavlen-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-quic", "--no-first-run", "--disable-sync"],
  });
  t.after(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return context;
}

test("the served page boots and calls a command through its transport", { timeout: 60000 }, async (t) => {
  const server = await startServe();
  t.after(() => server.stop());
  const entry = await fetch(server.base);
  if (!(await entry.text()).includes('<div id="root">')) {
    t.skip("the serve door does not serve the embedded page yet");
    return;
  }
  const context = await browser(t);
  const page = await context.newPage();
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push(m.text()));

  const call = page.waitForRequest((r) => r.url().endsWith("/ipc/reveal_on_launch"));
  const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/reveal_on_launch"));
  await page.goto(`${server.base}?token=${server.token}`);
  const request = await call;
  assert.equal(request.method(), "POST");
  assert.equal(request.headers()["authorization"], `Bearer ${server.token}`);
  const response = await answered;
  assert.equal(response.status(), 200, `reveal_on_launch answered ${response.status()}: ${await response.text()}`);
  assert.equal(await response.text(), "true");

  // The token lives in the page's memory only: gone from the address bar and from the history entry.
  assert.equal(new URL(page.url()).searchParams.has("token"), false);
  assert.equal(await page.title(), "Tavlen");
  assert.equal(await page.locator("h1").textContent(), "Tavlen");
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "light");
  assert.deepEqual(consoleLines.filter((l) => l.includes("[window]")), []);

  // A script from another origin is refused by the policy (and never fetched).
  const refused = page.evaluate(() => new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => resolve([e.blockedURI, e.effectiveDirective]));
    const s = document.createElement("script");
    s.src = "http://127.0.0.1:9/foreign.js";
    document.head.appendChild(s);
  }));
  assert.deepEqual(await refused, ["http://127.0.0.1:9/foreign.js", "script-src-elem"]);
});
