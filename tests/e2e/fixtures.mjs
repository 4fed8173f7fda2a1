// The fixtures of the browser suite:
// - `serve`: a real `tavlen --serve` with its own home folder, one for all the tests of a worker;
// - `page`: Chromium's page, with every console line kept in `consoleLines`.
// `openPage` loads the page through the serve door and checks that it came with the production
// security policy.
import { test as base, expect } from "../../frontend/node_modules/@playwright/test/index.mjs";
import { startServe } from "../host/support.mjs";

export { expect };

export const test = base.extend({
  serve: [
    async ({}, use) => {
      const server = await startServe();
      try {
        await use(server);
      } finally {
        await server.stop();
      }
    },
    { scope: "worker" },
  ],
  consoleLines: async ({}, use) => use([]),
  page: async ({ page, consoleLines }, use) => {
    page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.on("pageerror", (e) => consoleLines.push({ type: "pageerror", text: String(e) }));
    await use(page);
  },
});

/** Opens the page through the serve door and waits until it has rendered. */
export async function openPage(page, serve) {
  const response = await page.goto(`${serve.base}?token=${serve.token}`);
  const policy = await response.headerValue("content-security-policy");
  for (const directive of ["default-src 'self'", "script-src 'self'", "font-src 'self' data:", "object-src 'none'"]) {
    expect(policy, "the page came without the production security policy").toContain(directive);
  }
  await page.locator("#root > *").first().waitFor();
}
