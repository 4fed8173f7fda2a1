// The workspace rail's current tile over a real host and the sync server stand-in: with no channel
// open it is the active workspace's, while a download into another workspace is being set up it is
// that workspace's, and once the channel is open it is the workspace of the channel on screen.
import { test, expect } from "./fixtures.mjs";
import {
  downloadChannel,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

test("the rail marks the active workspace, then the one a channel is being set up in", async ({
  page,
  consoleLines,
}) => {
  const { standin, ada, org } = await standinWithAcme();
  const beta = standin.state.addOrg({ name: "Beta", ownerId: ada.id });
  standin.state.addVault({ organizationId: org.id, name: "Plans" });
  standin.state.addVault({ organizationId: beta.id, name: "Designs" });
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    const current = page.locator("#org-rail .rail-tile.current");
    await expect(current).toHaveAttribute("aria-label", /^Acme/, {
      timeout: 20_000,
    });
    await expect(current).toHaveAttribute("aria-current", "true");

    const channels = page.getByRole("region", { name: "Your channels" });
    await channels
      .getByRole("button", { name: /Designs · Beta/ })
      .click({ timeout: 20_000 });
    await expect(
      page
        .getByRole("dialog", {
          name: /^Where should .* live on this computer\?$/,
        })
        .or(
          page.getByRole("dialog", {
            name: "Download Designs to this computer",
          }),
        ),
    ).toBeVisible({ timeout: 20_000 });
    await expect(current).toHaveAttribute("aria-label", /^Beta/);
    await expect(current).toHaveCount(1);

    await downloadChannel(page, "Designs", async () => {});
    await expect(current).toHaveAttribute("aria-label", /^Beta/);
  });
});
