// The backlinks panel on a real channel: it lists the notes that link to the open note, opens
// them, and follows a linking note's rename on disk.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage, treeItem } from "./channelOnPage.mjs";

test("lists the linking notes and follows a rename", async ({ page }) => {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, {
      "Target.md": "# Target\n",
      "Source.md": "See [[Target]] for more.\n",
      "Notes/Second.md": "Also [[Target|the target]].\n",
      "Alone.md": "No links.\n",
    });
    await treeItem(page, "Alone.md").click();
    // The panel is drawn afresh once the note has opened: press its toggle only then.
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Alone.md");
    const panel = page.getByRole("region", { name: "Backlinks" });
    const toggle = panel.getByRole("button", { name: /^Backlinks/ });
    await toggle.click();
    await expect(panel.locator(".backlinks-empty")).toHaveText("No backlinks");

    await treeItem(page, "Target.md").click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Target.md");
    await expect(toggle).toHaveText(/Backlinks\s*2/);
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    const names = async () => (await panel.locator(".backlink-name").allTextContents()).sort();
    await expect.poll(names).toEqual(["Second", "Source"]);

    fs.renameSync(path.join(folder, "Source.md"), path.join(folder, "Renamed.md"));
    await expect.poll(names, { timeout: 20_000 }).toEqual(["Renamed", "Second"]);

    await panel.locator(".backlink-row", { hasText: "Renamed" }).click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Renamed.md");
  } finally {
    await server.stop();
  }
});

test("lists the linking notes in the order of the names it shows, a note linking twice twice", async ({ page }) => {
  const server = await startServe();
  try {
    // Titles that sort otherwise than the file names, and numbers that sort as numbers.
    await channelOnPage(page, server, {
      "Target.md": "# Target\n",
      "Note 2.md": "# Zebra\n\n[[Target]]\n",
      "Note 10.md": "# Apple\n\n[[Target]] and again [[Target|here]].\n",
      "note 1.md": "# Mango\n\n[[Target]]\n",
    });
    await treeItem(page, "Target.md").click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Target.md");
    const panel = page.getByRole("region", { name: "Backlinks" });
    const toggle = panel.getByRole("button", { name: /^Backlinks/ });
    await expect(toggle).toHaveText(/Backlinks\s*4/, { timeout: 20_000 });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    await expect(panel.locator(".backlink-name")).toHaveText(["note 1", "Note 2", "Note 10", "Note 10"]);
  } finally {
    await server.stop();
  }
});

test("a note linked from hundreds draws its list as it is scrolled, every linking note reachable", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const notes = { "Target.md": "# Target\n" };
    for (let i = 0; i < 450; i++)
      notes[`Fans/Fan ${i}.md`] = `# Fan ${i}\n\nSee [[Target]].\n`;
    await channelOnPage(page, server, notes);
    await treeItem(page, "Target.md").click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Target.md",
    );
    const panel = page.getByRole("region", { name: "Backlinks" });
    const toggle = panel.getByRole("button", { name: /^Backlinks/ });
    await expect(toggle).toHaveText(/Backlinks\s*450/, { timeout: 30_000 });
    await toggle.click();
    const names = panel.locator(".backlink-name");
    await expect(names.first()).toHaveText("Fan 0");
    // Only the first rows are drawn at first; scrolling the panel to its end draws the rest.
    expect(await names.count()).toBeLessThan(450);
    await expect(async () => {
      await panel.evaluate(
        (element) => (element.scrollTop = element.scrollHeight),
      );
      await expect(names).toHaveCount(450, { timeout: 500 });
    }).toPass({ timeout: 20_000 });
    await expect(names.last()).toHaveText("Fan 449");
    await panel.locator(".backlink-row").last().click();
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Fans/Fan 449.md",
    );
  } finally {
    await server.stop();
  }
});
