// A new note made from the keyboard on a real channel: Ctrl+N makes "Untitled" with its title
// focused and selected, the typed name renames the file, and Enter moves to the body.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { channelOnPage } from "./channelOnPage.mjs";

test("Ctrl+N, a name, Enter and text make a named note on disk without the mouse", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const folder = await channelOnPage(page, server, {
      "Harbour.md": "# Harbour\n",
    });
    await page.keyboard.press("Control+n");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused();
    await expect(title).toHaveValue("Untitled");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(true);

    await page.keyboard.type("Tides");
    await page.keyboard.press("Enter");
    await expect(
      page.locator(".editor-column[data-path] .cm-content"),
    ).toBeFocused();
    await page.keyboard.type("Links to [[Harbour]].");
    await expect
      .poll(() =>
        fs.existsSync(path.join(folder, "Tides.md"))
          ? fs.readFileSync(path.join(folder, "Tides.md"), "utf8")
          : null,
      )
      .toBe("Links to [[Harbour]].");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
  } finally {
    await server.stop();
  }
});
