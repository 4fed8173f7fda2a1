// The workspace folder rename dialog and the picture check dialog on a test page of their own:
// each passes axe and is kept as a screenshot in both themes, keeps focus inside with Tab, and
// answers from the keyboard; the picture check talks to the stand-in.
import { checkInBothThemes, expect, openTestPage, pagesTest as test } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { addPicture, setPictureCheck } from "../standin/routes/pictures.mjs";

const PAGE = "folder_and_picture_dialogs";
const answers = (page) => page.evaluate(() => window.answers);

async function focusStaysInside(page, box) {
  for (let i = 0; i < 6; i++) {
    expect(await box.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.press("Tab");
  }
}

test.describe("folder rename and picture check dialogs", () => {
  test("the rename offer: Rename folder from the keyboard, and Escape keeps the old name", async ({ page, serve }, testInfo) => {
    await openTestPage(page, serve, PAGE, "&dialog=rename");
    const box = page.getByRole("dialog", { name: "Rename the folder to match?" });
    await expect(box).toBeVisible();
    await checkInBothThemes(page, testInfo, '[role="dialog"]', "workspace-rename");
    await focusStaysInside(page, box);
    await box.getByRole("button", { name: "Rename folder" }).focus();
    await page.keyboard.press("Enter");
    await expect(box).toBeHidden();
    await expect(page.getByText("The folder on this computer is now /home/ada/Tavlen/Acme Studio")).toBeVisible();
    expect(await answers(page)).toEqual(["acceptWorkspaceFolderRename"]);

    await openTestPage(page, serve, PAGE, "&dialog=rename");
    await expect(page.getByRole("dialog", { name: "Rename the folder to match?" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toBeHidden();
    expect(await answers(page)).toEqual(["keepWorkspaceFolderName"]);
  });

  test("the picture check against the stand-in: Move all, then Escape marks it done", async ({ page, serve }, testInfo) => {
    const standin = await startStandin();
    try {
      const ada = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
      const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
      const vault = standin.state.addVault({ organizationId: org.id, name: "Plans" });
      // A one-pixel PNG, so the thumbnail is a real picture.
      const png = Buffer.from(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
        "base64",
      );
      const a = addPicture(standin.state, { vaultId: vault.id, path: "attachments/roadmap.png", bytes: png });
      const b = addPicture(standin.state, { vaultId: vault.id, path: "attachments/budget.png", bytes: png });
      const row = (p, name, rest = {}) => ({
        id: p?.id ?? `p_${name}`,
        name,
        folder: "attachments",
        notes: [{ title: "Q3 plan", path: "Board/q3.md" }],
        target: "Board/attachments",
        status: "movable",
        ...rest,
      });
      setPictureCheck(standin.state, vault.id, {
        hidden: 1,
        items: [
          row(a, "roadmap.png"),
          row(b, "budget.png", { notes: [{ path: "Board/budget notes.md" }] }),
          row(null, "logo.svg", { status: "spread", folders: ["Board", "Sales"] }),
        ],
      });
      const query = `&dialog=pictures&server=${encodeURIComponent(standin.url)}&as=${standin.signIn(ada.email)}&vault=${vault.id}`;
      await openTestPage(page, serve, PAGE, query);
      const box = page.getByRole("dialog", { name: "Pictures at the top of the channel" });
      await expect(box).toBeVisible();
      await expect(box.locator("img.picture-thumb")).toHaveCount(2);
      await checkInBothThemes(page, testInfo, '[role="dialog"]', "picture-check");
      await focusStaysInside(page, box);

      await box.getByRole("button", { name: "Move all" }).click();
      await expect(box.getByText("Moved to Board/attachments.")).toHaveCount(2);
      await expect(box.getByRole("button", { name: "Move all" })).toBeDisabled();
      await page.screenshot({ path: testInfo.outputPath("picture-check-moved.png") });
      await page.keyboard.press("Escape");
      await expect(box).toBeHidden();
      await expect.poll(() => standin.state.pictureChecks.get(vault.id).done).toBe(true);
      expect([...standin.state.pictures.values()].map((p) => p.path).sort()).toEqual([
        "Board/attachments/budget.png",
        "Board/attachments/roadmap.png",
      ]);
    } finally {
      await standin.stop();
    }
  });
});
