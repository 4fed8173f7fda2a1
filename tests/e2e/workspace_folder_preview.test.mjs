// The dialog that asks where a workspace lives on this computer shows what its folder will hold as
// folders inside it: each channel's line sits in from the folder's, and the dialog's button keeps
// its distance from the list.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import * as signIn from "./signInPage.mjs";

/** Chooses the channel Garden of Acme on the start page: the dialog asking where Acme goes. */
async function askWhereAcmeLives(page) {
  await page
    .getByRole("region", { name: "Your channels" })
    .getByRole("button", { name: /Garden · Acme/ })
    .click({ timeout: 20_000 });
  return page.getByRole("dialog", {
    name: "Where should Acme live on this computer?",
  });
}

test("the workspace folder's preview shows its channels inside the folder, clear of the button", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await signIn.standinWithAcme();
  await signIn.onHostBeside(standin, consoleLines, async (server) => {
    signIn.addChannelsWithNotes(standin, org, {
      Garden: { "Seeds.md": "# Seeds\n" },
      Kitchen: {},
    });
    await signIn.signInOnPage(page, server, standin);
    const where = await askWhereAcmeLives(page);
    const preview = where.getByRole("region", {
      name: "What the folder will hold",
    });
    const lines = preview.getByRole("listitem");
    await expect(lines).toHaveText([
      "Acme/",
      "Garden/",
      "Kitchen/",
      "… every channel you add",
    ]);
    const boxes = await lines.evaluateAll((all) =>
      all.map((li) => {
        const text = document.createRange();
        text.selectNodeContents(li);
        return text.getBoundingClientRect().left;
      }),
    );
    const [folder, ...inside] = boxes;
    for (const left of inside) expect(left).toBeGreaterThan(folder + 8);
    const list = await preview.getByRole("list").boundingBox();
    const button = await where
      .getByRole("button", { name: "Use this folder" })
      .boundingBox();
    expect(button.y - (list.y + list.height)).toBeGreaterThanOrEqual(8);
  });
});

// Whether a file-sync service keeps the proposed folder: with none found the dialog says where one
// would, and with OneDrive keeping the home folder it names the service and the risk.
for (const { keptBy, says, use } of [
  {
    keptBy: null,
    says: "Choose a folder outside OneDrive, Dropbox or Google Drive: if another service syncs it too, you could lose changes.",
    use: "Use this folder",
  },
  {
    keptBy: "OneDrive",
    says: "This folder is kept by OneDrive. If OneDrive and Tavlen both sync it, you could lose changes.",
    use: "Use this folder anyway",
  },
]) {
  test(`the workspace folder's dialog tells of file-sync services (${keptBy ?? "none"})`, async ({
    page,
    consoleLines,
  }) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-host-"));
    const serve = keptBy === null ? { home } : { home, env: { OneDrive: home } };
    const { standin, org } = await signIn.standinWithAcme();
    await signIn.onHostBeside(
      standin,
      consoleLines,
      async (server) => {
        signIn.addChannelsWithNotes(standin, org, { Garden: {} });
        await signIn.signInOnPage(page, server, standin);
        const where = await askWhereAcmeLives(page);
        await expect(where).toContainText(says);
        await expect(where.getByRole("button", { name: use, exact: true })).toBeVisible();
      },
      serve,
    );
  });
}
