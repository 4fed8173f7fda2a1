// The knowledge atlas's list under the stage, as a person uses it.
import { expect } from "./fixtures.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";

/**
 * Signs the page of `server` in to `standin`, downloads Acme's channel `channel` and opens the
 * atlas with Ctrl+G from the tree: answers the atlas dialog.
 */
export async function openAtlasAfterDownload(page, server, standin, channel) {
  await signInOnPage(page, server, standin);
  await downloadFromPicker(page, channel);
  await page.locator(".sidebar-tree-wrap").click();
  await page.keyboard.press("Control+g");
  return page.getByRole("dialog", { name: "Knowledge atlas" });
}

/**
 * Goes into the place `name` listed in the region "`listedIn`, as a list" by a click, once the place
 * counts its notes: until they are known a click on it only selects it.
 */
export async function goInFromList(atlas, listedIn, name) {
  const place = atlas
    .getByRole("region", { name: `${listedIn}, as a list` })
    .getByRole("button", { name });
  await expect(place).toHaveAccessibleDescription(/\b[1-9]\d* notes?\b/);
  await place.click();
  return atlas.getByRole("region", { name: `${name}, as a list` });
}
