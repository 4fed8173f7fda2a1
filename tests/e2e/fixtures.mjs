// The fixtures of the browser suite:
// - `serve`: a real `tavlen --serve` with its own home folder, one for all the tests of a worker;
// - `page`: Chromium's page, with every console line kept in `consoleLines`.
// `openPage` loads the page through the serve door and checks that it came with the production
// security policy.
import { test as base, expect } from "../../frontend/node_modules/@playwright/test/index.mjs";
import fs from "node:fs";
import path from "node:path";
import AxeBuilder from "../../frontend/node_modules/@axe-core/playwright/dist/index.mjs";
import { startServe, testProgram } from "../host/support.mjs";

export { expect };

// A worker-wide `serve` fixture: one server from `start()` for all the tests of a worker.
const serveFrom = (start) => [
  async ({}, use) => {
    const server = await start();
    try {
      await use(server);
    } finally {
      await server.stop();
    }
  },
  { scope: "worker" },
];

export const test = base.extend({
  serve: serveFrom(() => startServe()),
  consoleLines: async ({}, use) => use([]),
  page: async ({ page, consoleLines }, use) => {
    page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.on("pageerror", (e) => consoleLines.push({ type: "pageerror", text: String(e) }));
    // The suite's profiles have seen the note about the renaming of vaults (it is due for a profile
    // with channels but no version that last ran); the tests of that note clear the mark.
    await page.addInitScript(() => {
      if (localStorage.getItem("context.whatsNew.0.3.0") === null) localStorage.setItem("context.whatsNew.0.3.0", "1");
    });
    await use(page);
  },
});

/** The text of the host's log file (context.log) somewhere under `home`; "" while there is none. */
export function hostLog(home) {
  const find = (folder) => {
    let entries;
    try {
      entries = fs.readdirSync(folder, { withFileTypes: true });
    } catch {
      // A folder the host removed while it was walked.
      return undefined;
    }
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      const found = entry.isDirectory() ? find(full) : entry.name === "context.log" ? full : undefined;
      if (found) return found;
    }
    return undefined;
  };
  const file = find(home);
  return file ? fs.readFileSync(file, "utf8") : "";
}

/** Opens the page through the serve door and waits until it has rendered. */
export async function openPage(page, serve) {
  const response = await page.goto(`${serve.base}?token=${serve.token}`);
  const policy = await response.headerValue("content-security-policy");
  for (const directive of ["default-src 'self'", "script-src 'self'", "font-src 'self' data:", "object-src 'none'"]) {
    expect(policy, "the page came without the production security policy").toContain(directive);
  }
  await page.locator("#root > *").first().waitFor();
}

// The door the test pages need: the shipped commands plus frontend/dist-test under /test/ (built
// by `npm run build` in frontend/). `env` adds to its environment (TAVLEN_TEST_FOLDER_PICK …).
export function startTestPagesServe({ env = {}, home } = {}) {
  const pages = path.resolve(import.meta.dirname, "../../frontend/dist-test");
  return startServe({ binary: testProgram("test_pages_serve_door"), args: [], env: { TAVLEN_TEST_PAGES: pages, ...env }, home });
}

/** Opens the test page `name` (frontend/testpages/<name>.html) and checks the shipped policy came with it. */
export async function openTestPage(page, serve, name, query = "") {
  const response = await page.goto(`${serve.base}test/${name}.html?token=${serve.token}${query}`);
  expect(response.status(), `test page ${name} was not served`).toBe(200);
  const policy = await response.headerValue("content-security-policy");
  for (const directive of ["default-src 'self'", "script-src 'self'", "object-src 'none'"]) {
    expect(policy, "the test page came without the production security policy").toContain(directive);
  }
}

/** Opens the channel dialog on its test page with `query` and takes the picked folder. */
export async function fromThePickedFolder(page, serve, query) {
  await openTestPage(page, serve, "start_dialogs", query);
  await page.getByRole("dialog").getByRole("button", { name: /From a folder/ }).click();
}

// The suite's fixtures with `serve` a test door (startTestPagesServe) in place of the shipped program.
export const pagesTest = test.extend({ serve: serveFrom(() => startTestPagesServe()) });

/**
 * The operating system's credential store is not there on a test machine: the test keeps the
 * page's secrets for it, answering the three keychain commands.
 */
export async function keepSecretsInTheTest(page) {
  const secrets = new Map();
  await page.route(/\/ipc\/keychain_(set|get|delete)$/, async (route) => {
    const command = new URL(route.request().url()).pathname.replace(
      /^.*keychain_/,
      "",
    );
    const { serviceKey, value } = JSON.parse(
      route.request().postData() ?? "{}",
    );
    let answer = null;
    if (command === "set") secrets.set(serviceKey, value);
    else if (command === "get") answer = secrets.get(serviceKey) ?? null;
    else secrets.delete(serviceKey);
    await route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify(answer),
    });
  });
}

/** Waits until every animation on the page that ends has ended: colours are judged as a person sees them. */
export const animationsDone = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity))
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );

/** No serious or critical axe violation inside `scope` (the whole page without one), once animations end. */
export async function noSeriousViolations(page, scope, where) {
  await animationsDone(page);
  const builder = new AxeBuilder({ page });
  const { violations } = await (scope ? builder.include(scope) : builder).analyze();
  const serious = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(", ")}`), where).toEqual([]);
}

/** No serious axe violation inside `scope`, in the light and the dark theme, each kept as a screenshot. */
export async function checkInBothThemes(page, testInfo, scope, name) {
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await noSeriousViolations(page, scope, `${name} in the ${theme} theme`);
    await page.screenshot({ path: testInfo.outputPath(`${name}-${theme}.png`) });
  }
}

/**
 * Each button in `locator` as [its text, whether its corners are rounded, whether it is in the
 * page's type]: the browser's own grey bevel answers [text, false, false].
 */
export async function buttonLooks(page, locator) {
  const font = await page.evaluate(
    () => getComputedStyle(document.body).fontFamily,
  );
  return locator.evaluateAll(
    (all, pageFont) =>
      all.map((b) => {
        const s = getComputedStyle(b);
        return [
          b.textContent,
          s.borderTopLeftRadius !== "0px",
          s.fontFamily === pageFont,
        ];
      }),
    font,
  );
}
