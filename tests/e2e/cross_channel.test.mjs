// Links to notes of another channel on the real page, signed in to the stand-in with two of the
// workspace's channels downloaded here: a wiki-link in one channel's note to a note of the other
// is resolved by the server and opens that note there, with the other channel on screen.
import { test, expect, openPage } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";
import {
  downloadChannel,
  followOpenedAddresses,
  keepSecretsInTheTest,
} from "./signInPage.mjs";

test("a link to a note of another channel opens it there", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const standin = await startStandin();
  const server = await startServe();
  try {
    const ada = standin.state.addUser({
      email: "ada@example.com",
      name: "Ada",
    });
    const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
    const plans = standin.state.addVault({
      organizationId: org.id,
      name: "Plans",
    });
    const research = standin.state.addVault({
      organizationId: org.id,
      name: "Research",
    });
    const home = standin.state.addNote({
      vaultId: plans.id,
      relPath: "Home.md",
    });
    const harbour = standin.state.addNote({
      vaultId: research.id,
      relPath: "Sites/Harbour.md",
    });
    standin.docs.setText(home.docId, "Read [[Harbour]] first.\n");
    standin.docs.setText(harbour.docId, "# Harbour\nThe lighthouse.\n");
    await server.ok("set_server_url", { url: standin.url });
    await followOpenedAddresses(page);
    await keepSecretsInTheTest(page);
    await openPage(page, server);
    await page
      .getByRole("button", { name: "Continue with Google" })
      .click({ timeout: 20_000 });

    const channels = page.getByRole("region", { name: "Your channels" });
    await downloadChannel(page, "Research", () =>
      channels
        .getByRole("button", { name: /Research · Acme/ })
        .click({ timeout: 20_000 }),
    );
    // Back to the picker through the account menu, where the other channel is offered for download.
    await page.getByRole("button", { name: /^Ada/ }).click();
    await page.getByRole("menuitem", { name: /Close channel/ }).click();
    await downloadChannel(page, "Plans", () =>
      channels
        .getByRole("button", { name: /Plans · Acme/ })
        .click({ timeout: 20_000 }),
    );

    const tree = (p) =>
      page.locator(`.sidebar-tree-wrap [role="treeitem"][data-path="${p}"]`);
    await tree("Home.md").click({ timeout: 30_000 });
    const link = page.locator(".cm-wikilink", { hasText: "Harbour" });
    await link.click({ timeout: 30_000 });
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Research");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Sites/Harbour.md",
    );
    await expect(page.locator(".cm-content")).toContainText("The lighthouse.");
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    await server.stop();
    await standin.stop();
  }
});
