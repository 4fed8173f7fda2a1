// Wiki-links drawn by the editor's widgets (a table's cells, the properties' values) followed on
// the real page: the keys typed while the linked note opens go to it, never to the note left.
import { test, expect } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { withNoteOnPage } from "./channelOnPage.mjs";

const openPath = (page) => page.locator(".editor-column[data-path]");
const fileText = (folder, file) => () =>
  fs.readFileSync(path.join(folder, file), "utf8");

const widgets = [
  ["a table's cell", "| Next |\n| --- |\n| [[Roadmap]] |\n", ".cm-md-table td .cm-wikilink"],
  ["a property's value", '---\nrelated: "[[Roadmap]]"\n---\nBody\n', ".prop-links .cm-wikilink"],
];

for (const [where, home, link] of widgets) {
  test(`keys typed while a link in ${where} is followed go to the note it opens`, async ({
    page,
  }) => {
    const notes = { "Home.md": home, "Roadmap.md": "Plan\n" };
    await page.addInitScript(() => localStorage.setItem("context.propertiesMode", "visible"));
    await withNoteOnPage(page, notes, "Home.md", async (folder) => {
      // The link's answer waits until the keys are typed.
      let release;
      const released = new Promise((resolve) => (release = resolve));
      await page.route(/\/ipc\/resolve_wikilink$/, async (route) => {
        if ((route.request().postData() ?? "").includes("Roadmap")) await released;
        await route.continue();
      });
      await page.locator(link).click();
      await page.keyboard.type("New ");
      release();
      await expect(openPath(page)).toHaveAttribute("data-path", "Roadmap.md");
      await expect(page.locator(".editor-column .cm-content")).toBeFocused();
      await page.keyboard.type("words ");
      await expect.poll(fileText(folder, "Roadmap.md")).toBe("New words Plan\n");
      expect(fileText(folder, "Home.md")()).toBe(home);
    });
  });
}

test("keys typed in a property's field while a link that opens nothing is followed stay in the field", async ({
  page,
}) => {
  await page.addInitScript(() => localStorage.setItem("context.propertiesMode", "visible"));
  const home = '---\nstatus: draft\nrelated: "[[Nowhere]]"\n---\nBody\n';
  await withNoteOnPage(page, { "Home.md": home }, "Home.md", async (folder) => {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    await page.route(/\/ipc\/resolve_wikilink$/, async (route) => {
      await released;
      await route.continue();
    });
    const field = page.getByLabel("Value of status");
    await field.click();
    await page.keyboard.press("End");
    await page.locator(".prop-links .cm-wikilink").click();
    await page.keyboard.type("ed");
    release();
    await expect(field).toHaveValue("drafted");
    await expect(field).toBeFocused();
    await page.keyboard.press("Enter");
    await expect.poll(fileText(folder, "Home.md")).toBe(home.replace("draft", "drafted"));
    await expect(openPath(page)).toHaveAttribute("data-path", "Home.md");
  });
});
