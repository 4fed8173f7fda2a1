// The start screen's dialogs on the test page of their own: each folder prompt with its words,
// answered with the keyboard alone (focus stays inside, Escape cancels); the account questions (a
// held folder, asked again before it is taken over; which account; a note link elsewhere); the
// sign-in dialog signing in with email and password against the stand-in. Each is checked with axe and kept as a
// screenshot in both themes.
import { checkInBothThemes, expect, openTestPage, pagesTest as test } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";

const answers = (page) => page.evaluate(() => window.answers);

test.describe("start dialogs", () => {
  const cases = [
    ["folder-setup", "Set up Plans", "Open a folder…", "chooseVaultFolder"],
    ["folder-nothing", "You're in Acme.", "Check now", "recheckShared"],
    ["folder-placement", "Download Plans to this computer", "Download here", "confirmPlacement"],
    ["folder-adopt", "Use this folder for Plans?", "Connect", "confirmAdoption"],
  ];
  for (const [dialog, title, main, answer] of cases) {
    test(`${dialog}: its words, the keyboard and its answer`, async ({ page, serve }, testInfo) => {
      await openTestPage(page, serve, "start_dialogs", `&dialog=${dialog}`);
      const box = page.getByRole("dialog", { name: title });
      await expect(box).toBeVisible();
      await checkInBothThemes(page, testInfo, '[role="dialog"]', dialog);
      // Focus starts inside and Tab keeps it there.
      for (let i = 0; i < 8; i++) {
        expect(await box.evaluate((el) => el.contains(document.activeElement))).toBe(true);
        await page.keyboard.press("Tab");
      }
      await box.getByRole("button", { name: main, exact: true }).focus();
      await page.keyboard.press("Enter");
      await expect(box).toBeHidden();
      expect(await answers(page)).toEqual([answer]);

      await openTestPage(page, serve, "start_dialogs", `&dialog=${dialog}`);
      await expect(page.getByRole("dialog", { name: title })).toBeVisible();
      await page.keyboard.press("Escape");
      await expect(page.getByRole("dialog")).toBeHidden();
      expect(await answers(page)).toEqual(["cancelVaultFolder"]);
    });
  }

  const questions = [
    ["held", "Plans is on this computer as another account", "Use this folder as ada@example.com"],
    ["folder-owner", "Which account is Plans yours as?", "bo@example.com (sign in again)"],
    ["note-link", "That note is in a workspace you're in as bo@example.com", "Switch to bo@example.com"],
  ];
  const answered = {
    held: "useHeldFolderAsMe",
    "folder-owner": "answerFolderOwner:bo",
    "note-link": "answerNoteLinkAsk",
  };
  for (const [dialog, title, main] of questions) {
    test(`${dialog}: the account question's keyboard, axe and answer`, async ({ page, serve }, testInfo) => {
      await openTestPage(page, serve, "start_dialogs", `&dialog=${dialog}`);
      const box = page.getByRole("dialog", { name: title });
      const mainButton = box.getByRole("button", { name: main, exact: true });
      await expect(box.locator("button:not(.dialog-close)").first()).toBeFocused();
      await checkInBothThemes(page, testInfo, '[role="dialog"]', dialog);
      // Focus stays inside with Shift+Tab.
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press("Shift+Tab");
        expect(await box.evaluate((el) => el.contains(document.activeElement))).toBe(true);
      }
      await mainButton.click();
      if (dialog === "held") {
        // Taking the folder over is asked again; Escape steps back to the first question.
        const again = box.getByRole("button", { name: "Use it as ada@example.com", exact: true });
        await expect(again).toBeFocused();
        await checkInBothThemes(page, testInfo, '[role="dialog"]', "held-again");
        await page.keyboard.press("Escape");
        await expect(mainButton).toBeFocused();
        await mainButton.click();
        await again.click();
      }
      await expect(page.getByRole("dialog")).toBeHidden();
      expect(await answers(page)).toEqual([answered[dialog]]);
    });
  }

  test("the sign-in dialog signs in with email and password against the stand-in", async ({
    page,
    serve,
  }, testInfo) => {
    const standin = await startStandin();
    try {
      standin.state.addUser({
        email: "bo@example.com",
        password: "a-long-password",
        name: "Bo",
      });
      await serve.ok("set_server_url", { url: standin.url });
      await openTestPage(page, serve, "start_dialogs", "&dialog=auth");
      const box = page.getByRole("dialog", { name: "Welcome back" });
      await expect(box.getByRole("textbox", { name: "Email" })).toBeFocused({
        timeout: 15_000,
      });
      await expect(box).toContainText(`Signing in to ${new URL(standin.url).host}`);
      await checkInBothThemes(page, testInfo, '[role="dialog"]', "sign-in-dialog");
      await page.keyboard.type("bo@example.com");
      await box.getByLabel("Password", { exact: true }).fill("wrong-password");
      await page.keyboard.press("Enter");
      await expect(box.getByRole("alert")).toHaveText("Invalid email or password");
      await box.getByLabel("Password", { exact: true }).fill("a-long-password");
      await page.keyboard.press("Enter");
      await expect(page.locator("#auth-status")).toHaveText("signed-in");
      await expect(page.getByRole("dialog")).toBeHidden();
    } finally {
      await serve.ok("set_server_url", { url: "" }).catch(() => {});
      await standin.stop();
    }
  });
});
