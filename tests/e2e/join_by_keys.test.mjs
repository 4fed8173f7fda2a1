// Joining a second workspace with the keyboard alone on the shipped page over a real host: the
// rail's add menu leads to the waiting invitation, the workspace's folder is chosen, and its start
// page takes the keyboard at its heading so its channel downloads without a pointer; the channel's
// note is then on disk in the new workspace's folder. The welcome speaks to the person who joined.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import {
  addChannelsWithNotes,
  downloadInSync,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";
import { startServe } from "../host/support.mjs";

test("a waiting invitation is accepted and its channel downloaded by the keyboard alone", async ({
  page,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  const server = await startServe();
  try {
    addChannelsWithNotes(standin, org, { Plans: { "Plan.md": "# Plan\n" } });
    const bob = standin.state.addUser({
      email: "bob@example.com",
      name: "Bob",
    });
    const bobco = standin.state.addOrg({ name: "Bobco", ownerId: bob.id });
    addChannelsWithNotes(standin, bobco, {
      Shared: { "Brief.md": "# Brief\n\nShared words.\n" },
    });
    standin.state.invitations.set("inv_bobco", {
      id: "inv_bobco",
      email: "ada@example.com",
      role: "member",
      organizationId: bobco.id,
      inviterId: bob.id,
      status: "pending",
      expiresAt: new Date(Date.now() + 864e5).toISOString(),
    });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");

    await page
      .getByRole("button", { name: "Add a channel or a workspace" })
      .focus();
    await page.keyboard.press("Enter");
    await expect(
      page.getByRole("menuitem", { name: /^Join with an invitation/ }),
    ).toBeVisible();
    while (
      !(await page
        .getByRole("menuitem", { name: /^Join with an invitation/ })
        .evaluate((e) => e === document.activeElement))
    )
      await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(
      page.getByRole("button", { name: "Accept: Join Bobco" }),
    ).toBeFocused();
    await page.keyboard.press("Enter");

    const where = page.getByRole("dialog", {
      name: "Where should Bobco live on this computer?",
    });
    await expect(where).toBeVisible({ timeout: 20_000 });
    await where.getByRole("button", { name: "Use this folder" }).focus();
    await page.keyboard.press("Enter");

    // The welcome speaks to Ada as "You", never of herself by name.
    await expect(page.locator(".celebrate-banner")).toContainText(
      "🎉 You joined the channel",
    );
    await expect(page.getByText("Ada joined")).toHaveCount(0);

    const start = page.getByRole("region", { name: "Welcome to Bobco" });
    await expect(
      start.getByRole("heading", { name: "Welcome to Bobco" }),
    ).toBeFocused({ timeout: 20_000 });
    await page.keyboard.press("Tab");
    await expect(
      start.getByRole("checkbox", { name: /Download Shared/ }),
    ).toBeFocused();
    await start.getByRole("button", { name: "Download 1 channel" }).focus();
    await page.keyboard.press("Enter");
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Shared", { timeout: 30_000 });
    // The note is on disk once, inside the new workspace's folder.
    await expect
      .poll(
        () =>
          filesNamed(server.home, "Brief.md").map((p) => [
            path.relative(server.home, p).split(path.sep).slice(-3).join("/"),
            fs.readFileSync(p, "utf8"),
          ]),
        { timeout: 30_000 },
      )
      .toEqual([["Bobco/Shared/Brief.md", "# Brief\n\nShared words.\n"]]);
  } finally {
    await server.stop();
    await standin.stop();
  }
});
