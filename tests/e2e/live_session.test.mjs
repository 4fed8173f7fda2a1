// A live note session in Chromium under the shipped security policy: the test page's two sessions
// reach the sync server stand-in on loopback, and what one types reaches the other and the server.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { addLiveNote } from "../standin/live_note.mjs";

test("two live sessions in the page edit one note through the stand-in", async ({ page, serve }) => {
  const standin = await startStandin();
  try {
    const { vaultId, docId, mint } = addLiveNote(standin);
    await page.exposeFunction("mintSyncToken", mint);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await openTestPage(page, serve, "live_session");
    await expect(page.locator("#root")).toHaveText("live session bench page ready");
    const wsUrl = `${standin.url.replace("http:", "ws:")}/sync`;
    const trips = await page.evaluate(([u, v, d]) => window.liveBench.roundTrips(u, v, d, 5), [wsUrl, vaultId, docId]);
    expect(trips).toHaveLength(5);
    await expect.poll(() => standin.docs.text(docId)).toBe("xxxxx");
    expect(errors).toEqual([]);
  } finally {
    await standin.stop();
  }
});
