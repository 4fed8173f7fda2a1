// What a person set in a browser tab survives a reload and a new start of the program: with three
// notes open in tabs and a colour given to one in the tree, a reload brings back the channel, the
// tabs, the note that was open and the colour; so does a new start of `tavlen --serve` on the same home, whose printed
// address keeps the port (and with it the page's origin and what the browser keeps for it).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import {
  localChannel,
  openNote,
  showChannel,
  treeItem,
} from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";

const ROSE = "rgb(217, 79, 119)";
const NOTES = {
  "One.md": "# One\n",
  "Two.md": "# Two\n",
  "Three.md": "# Three\n",
  "Four.md": "# Four\n",
};
const OPENED = ["One.md", "Two.md", "Three.md"];

/** The channel, its tabs in order, the open note (the last one opened) and Two.md's colour are as they were set. */
async function asSet(page, folder) {
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText(path.basename(folder));
  await expect(
    page.getByRole("tablist", { name: "Open files" }).getByRole("tab"),
  ).toHaveText(OPENED.map((p) => p.replace(/\.md$/, "")));
  await expectOpen(page, "Three.md");
  await expect(treeItem(page, "Two.md").locator(".tree-glyph")).toHaveCSS(
    "color",
    ROSE,
  );
  await expect(
    page.getByText("The serve token is missing or wrong."),
  ).toHaveCount(0);
}

async function expectOpen(page, note) {
  await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
    "data-path",
    note,
  );
  await expect(
    page.locator(".editor-column .cm-content").first(),
  ).toContainText(note.replace(/\.md$/, ""));
}

/**
 * Waits for the page's start to be over before the host stops or the page reloads: a sign-in
 * check cut off halfway would close the channel, and with it forget the note on screen.
 */
const startOver = (page) =>
  page.waitForFunction(() => performance.getEntriesByName("context:boot:boot-ended").length > 0);

test("a reload and a new start bring back the channel, the open tabs, the open note and the colours", async ({
  page,
}) => {
  test.slow();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-kept-"));
  let server = await startServe({ home, keepHome: true });
  try {
    const folder = await localChannel(server, NOTES);
    await showChannel(page, server, folder);
    for (const note of OPENED) await openNote(page, note);
    await treeItem(page, "Two.md").click({ button: "right" });
    await page
      .getByRole("menu")
      .getByRole("menuitemradio", { name: "Rose" })
      .click();
    await asSet(page, folder);

    await page.reload();
    await asSet(page, folder);
    await startOver(page);

    const port = server.port;
    await server.stop();
    server = await startServe({ home, keepHome: true });
    expect(server.port).toBe(port);
    // A new start opens a new window: nothing of the old page's session is left.
    const fresh = await page.context().newPage();
    await page.close();
    await fresh.goto(`${server.base}?token=${server.token}`);
    await asSet(fresh, folder);
    await startOver(fresh);
    // A tab whose note went meanwhile is not brought back.
    fs.rmSync(path.join(folder, "One.md"));
    await fresh.reload();
    const tabs = fresh
      .getByRole("tablist", { name: "Open files" })
      .getByRole("tab");
    await expect(tabs).toHaveText(["Two", "Three"]);
    await expectOpen(fresh, "Three.md");
    await startOver(fresh);
    // Nor is the open note when it went.
    fs.rmSync(path.join(folder, "Three.md"));
    await fresh.reload();
    await expect(tabs).toHaveText(["Two"]);
    await expect(fresh.locator(".empty-state")).toHaveText(
      "Select a note, or press Ctrl+N to create one.",
    );
  } finally {
    await server.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
