// The channel socket in Chromium under the shipped security policy: the test page's client
// backfills a channel from the sync server stand-in on loopback, then reconnects with its
// manifest and marker and receives nothing.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { addChannelNotes } from "../standin/sockets/channelNotes.mjs";

test("a channel backfills in the page, and its reconnect with the marker brings no note", async ({
  page,
  serve,
}) => {
  const standin = await startStandin();
  try {
    const notes = { "a.md": "alpha", "b.md": "bravo" };
    const { vaultId, docIds, mintVaultSyncToken } = addChannelNotes(
      standin,
      notes,
    );
    const texts = Object.fromEntries(
      docIds.map((id, i) => [id, Object.values(notes)[i]]),
    );
    await page.exposeFunction("mintVaultSyncToken", mintVaultSyncToken);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await openTestPage(page, serve, "channel_socket");
    await expect(page.locator("#root")).toHaveText("channel socket page ready");
    const wsUrl = `${standin.url.replace("http:", "ws:")}/vault-sync`;
    const first = await page.evaluate(
      ([u, v]) => window.channelSocket.backfill(u, v),
      [wsUrl, vaultId],
    );
    expect(first).toMatchObject({ texts, frames: 2, status: "synced" });
    expect(first.marker).not.toBeNull();
    const again = await page.evaluate(
      ([u, v]) => window.channelSocket.backfill(u, v),
      [wsUrl, vaultId],
    );
    expect(again).toMatchObject({ texts, frames: 0 });
    expect(errors).toEqual([]);
  } finally {
    await standin.stop();
  }
});
