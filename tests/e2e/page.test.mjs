// The page in Chromium against a real `tavlen --serve`: it loads from the embedded table under the
// security policy, takes the token out of the address bar, calls a command with the token as a
// bearer, and the policy refuses a script from another origin.
import { test, expect, openPage } from "./fixtures.mjs";

test("the served page boots and calls a command through its transport", async ({ page, serve, consoleLines }) => {
  const call = page.waitForRequest((r) => r.url().endsWith("/ipc/reveal_on_launch"));
  const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/reveal_on_launch"));
  await openPage(page, serve);
  const request = await call;
  expect(request.method()).toBe("POST");
  expect(request.headers()["authorization"]).toBe(`Bearer ${serve.token}`);
  const response = await answered;
  expect(response.status()).toBe(200);
  expect(await response.text()).toBe("true");

  // The token lives in the page's memory only: gone from the address bar and from the history entry.
  expect(new URL(page.url()).searchParams.has("token")).toBe(false);
  expect(await page.title()).toBe("Tavlen");
  expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("light");
  // No script error. Loads that fail because this machine has no network (the default sync server)
  // or no credential store are the browser's own lines, not the page's.
  const failedLoad = (l) => l.type === "error" && l.text.startsWith("Failed to load resource");
  expect(consoleLines.filter((l) => (l.type === "error" && !failedLoad(l)) || l.type === "pageerror")).toEqual([]);

  // A script from another origin is refused by the policy (and never fetched).
  const refused = page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (e) => resolve([e.blockedURI, e.effectiveDirective]));
        const s = document.createElement("script");
        s.src = "http://127.0.0.1:9/foreign.js";
        document.head.appendChild(s);
      }),
  );
  expect(await refused).toEqual(["http://127.0.0.1:9/foreign.js", "script-src-elem"]);
});
