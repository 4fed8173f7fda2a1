// The fixtures of the browser suite:
// - `serve`: a real `tavlen --serve` with its own home folder, stopped after the test;
// - `page`: Chromium's page, with every console line kept in `consoleLines`; each test's documents
//   must come with the production security policy (checked on every page the test loads).
import { test as base, expect } from "../../frontend/node_modules/@playwright/test/index.mjs";
import { startServe } from "../host/support.mjs";

export { expect };

export const test = base.extend({
  serve: async ({}, use) => {
    const server = await startServe();
    try {
      await use(server);
    } finally {
      await server.stop();
    }
  },
  consoleLines: async ({}, use) => use([]),
  page: async ({ page, consoleLines }, use) => {
    const policies = [];
    page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.on("pageerror", (e) => consoleLines.push({ type: "pageerror", text: String(e) }));
    page.on("response", async (r) => {
      if (r.request().resourceType() === "document") policies.push(await r.headerValue("content-security-policy"));
    });
    await use(page);
    for (const policy of policies) {
      expect(policy, "a page loaded without the security policy").toContain("script-src 'self'");
      expect(policy).toContain("default-src 'self'");
      expect(policy).toContain("font-src 'self' data:");
    }
  },
});

/** Opens the page through the serve door and waits until it has rendered. */
export async function openPage(page, serve) {
  await page.goto(`${serve.base}?token=${serve.token}`);
  await page.locator("#root > *").first().waitFor();
}
