// The dialog that asks where a workspace lives on this computer shows what its folder will hold as
// folders inside it: each channel's line sits in from the folder's, and the dialog's button keeps
// its distance from the list.
import { expect, test } from "./fixtures.mjs";
import * as signIn from "./signInPage.mjs";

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
    await page
      .getByRole("region", { name: "Your channels" })
      .getByRole("button", { name: /Garden · Acme/ })
      .click({ timeout: 20_000 });
    const where = page.getByRole("dialog", {
      name: "Where should Acme live on this computer?",
    });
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
