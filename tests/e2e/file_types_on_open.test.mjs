// The channel's list of file types reaches a real `tavlen --serve` as the page opens the channel,
// before the tree is read, and the host lists the channel by it: a `.log` file is no type of the
// built-in list and stays out of the tree, and shows once the list the page sends makes it text.
// The test stands in for a changed workspace list by adding one entry to the list on its way (to
// set_file_types, and to a listing that carries it while set_file_types is unanswered).
import { expect, test } from "./fixtures.mjs";
import { treeItem, withChannelOnPage } from "./channelOnPage.mjs";

const NOTES = { "Plan.md": "# Plan\n", "server.log": "started\nstopped\n" };
const LOGS = { by: "extension", match: "log", kind: "text", executable: false, group: "logs" };

/** Records each list the page sends; with `extra`, adds it to the list before the host sees it. */
async function watchFileTypes(page, extra) {
  const sent = [];
  await page.route(/\/ipc\/set_file_types$/, async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    sent.push(structuredClone(body));
    if (extra === undefined) return route.continue();
    body.list.entries.push(extra);
    return route.continue({ postData: JSON.stringify(body) });
  });
  if (extra !== undefined) {
    await page.route(/\/ipc\/list_children$/, async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.fileTypes === undefined) return route.continue();
      body.fileTypes.entries.push(extra);
      return route.continue({ postData: JSON.stringify(body) });
    });
  }
  return sent;
}

test("the channel opens with the built-in types: the log file is not listed", async ({ page }) => {
  const sent = await watchFileTypes(page);
  await withChannelOnPage(page, NOTES, async () => {
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    await expect(treeItem(page, "server.log")).toHaveCount(0);
    expect(sent.length).toBeGreaterThan(0);
    expect(sent[0].list.version).toBe(0);
    expect(sent[0].list.entries.map((e) => e.match)).toContain("md");
    expect(typeof sent[0].vault).toBe("string");
    expect(typeof sent[0].expectedEpoch).toBe("number");
  });
});

test("a list that makes .log text, sent at opening, puts the log file in the tree", async ({ page }) => {
  const sent = await watchFileTypes(page, LOGS);
  await withChannelOnPage(page, NOTES, async () => {
    await expect(treeItem(page, "server.log")).toBeVisible();
    await expect(treeItem(page, "Plan.md")).toBeVisible();
    expect(sent.length).toBeGreaterThan(0);
  });
});
