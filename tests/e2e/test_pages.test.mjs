// Test pages load from the test door under the shipped policy and reach the host; the shipped
// program does not serve them, and names that climb out of their folder are refused.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import http from "node:http";
import { startServe } from "../host/support.mjs";

// GET of a raw path, never normalised on the way (fetch would fold "test/../x" to "x").
const rawGet = (serve, rawPath) =>
  new Promise((resolve, reject) => {
    http.get({ host: "127.0.0.1", port: serve.port, path: rawPath }, (response) => {
      response.resume();
      resolve(response);
    }).on("error", reject);
  });


test("a test page runs under the shipped policy and calls the host", async ({ page, serve }) => {
  await openTestPage(page, serve, "smoke");
  await expect(page.locator("#root")).toHaveText("reveal_on_launch: true");
});

test("test pages serve plain names only, and never from the shipped program", async ({ serve }) => {
  for (const name of ["../index.html", "..%2Fsmoke.html", ".hidden", "assets/", "missing.html"]) {
    const response = await rawGet(serve, `/test/${name}`);
    expect(response.statusCode, name).toBe(404);
    expect(response.headers["content-security-policy"], name).toContain("default-src 'self'");
  }
  const shipped = await startServe();
  try {
    expect((await fetch(`${shipped.base}test/smoke.html`)).status).toBe(404);
  } finally {
    await shipped.stop();
  }
});
