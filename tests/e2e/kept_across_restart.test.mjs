// What a person set in a browser tab survives a reload and a new start of the program: with three
// notes open in tabs and a colour given to one in the tree, a reload brings back the channel, the
// tabs and the colour; so does a new start of `tavlen --serve` on the same home, whose printed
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

/** The channel, its tabs in order, and Two.md's colour are as they were set. */
async function asSet(page, folder) {
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText(path.basename(folder));
  await expect(
    page.getByRole("tablist", { name: "Open files" }).getByRole("tab"),
  ).toHaveText(OPENED.map((p) => p.replace(/\.md$/, "")));
  await expect(treeItem(page, "Two.md").locator(".tree-glyph")).toHaveCSS(
    "color",
    ROSE,
  );
  await expect(
    page.getByText("The serve token is missing or wrong."),
  ).toHaveCount(0);
}

test("a reload and a new start bring back the channel, the open tabs and the colours", async ({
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

    const port = server.port;
    await server.stop();
    server = await startServe({ home, keepHome: true });
    expect(server.port).toBe(port);
    await page.goto(`${server.base}?token=${server.token}`);
    await asSet(page, folder);
    // A tab whose note went meanwhile is not brought back.
    fs.rmSync(path.join(folder, "One.md"));
    await page.reload();
    await expect(
      page.getByRole("tablist", { name: "Open files" }).getByRole("tab"),
    ).toHaveText(["Two", "Three"]);
  } finally {
    await server.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
