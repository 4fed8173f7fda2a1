// The tree's menu on empty space opens the channel's own folder in the file manager: the host is
// asked to open the folder itself (its file manager then shows what is inside), not to show the
// folder selected inside its parent.
import { expect, test } from "./fixtures.mjs";
import { withChannelOnPage } from "./channelOnPage.mjs";

test("the tree's empty space opens the channel's folder in the file manager", async ({ page }) => {
  const asked = [];
  await page.route(/\/ipc\/plugin%3Aopener%3A/, async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.split("/").pop());
    asked.push({ command, body: JSON.parse(route.request().postData() ?? "null") });
    await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
  });
  await withChannelOnPage(page, { "Home.md": "# Home\n" }, async (folder) => {
    const tree = page.locator(".sidebar-tree-wrap");
    const box = await tree.boundingBox();
    await tree.click({ button: "right", position: { x: 20, y: box.height - 10 } });
    await page.getByRole("menu").getByRole("menuitem", { name: "Open channel in file manager" }).click();
    await expect.poll(() => asked).toEqual([{ command: "plugin:opener:open-path", body: { path: folder } }]);
  });
});
