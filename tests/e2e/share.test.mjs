// The share menu of a note of a channel downloaded from the stand-in, on the real page: the
// private link, then a public link created, updated with its picture review (a change while
// reviewing comes back as a 409 and is shown again), and disabled.
import { test, expect } from "./fixtures.mjs";
import {
  downloadFromPicker,
  signInOnPage,
  withPlansNote,
} from "./signInPage.mjs";
import { openNote } from "./channelOnPage.mjs";

test("copies the private link; creates, updates and disables the public link", async ({
  page,
  context,
}) => {
  test.slow();
  await withPlansNote(async ({ standin, org, server, docId }) => {
    const pictures = (...names) =>
      standin.state.notePictures.set(
        docId,
        names.map((name) => ({ id: name, name })),
      );
    const toast = (text) => page.getByRole("status").filter({ hasText: text });
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await context.grantPermissions(["clipboard-read", "clipboard-write"], {
      origin: server.base,
    });
    pictures("one.png");
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Plans");
    await openNote(page, "Plan.md");
    const button = page.getByRole("button", {
      name: "Copy a link to this note",
    });
    const item = (name) => page.getByRole("menuitem", { name });

    // By the keyboard alone: the menu opens on its first item, the arrows move between the items,
    // and Escape closes it with the keyboard back on the button.
    await button.focus();
    await page.keyboard.press("Enter");
    await expect(item("Copy private link")).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(item("Copy public link")).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("menu")).toHaveCount(0);
    await expect(button).toBeFocused();

    await button.click();
    await item("Copy private link").click();
    await expect(
      toast("Link copied. Anyone on your team with access can open it"),
    ).toBeVisible();
    expect(await clipboard()).toBe(
      `${standin.url}/open/note/${org.id}/${docId}`,
    );
    await expect(item("Copy private link")).toContainText("Copied");

    await item("Copy public link").click();
    await expect(
      toast("Public link copied. Anyone with this link can view this note"),
    ).toBeVisible();
    expect(await clipboard()).toBe(standin.state.publicLinks.get(docId).url);

    // A picture added since publishing offers an update; another added during the review is a 409.
    pictures("one.png", "two.png");
    await page.keyboard.press("Escape");
    await button.click();
    await expect(item("Update public link")).toContainText(
      "1 picture added to the note since it was published",
    );
    await item("Update public link").click();
    const review = page.getByRole("dialog", { name: "Update public link" });
    await expect(review).toContainText("Added to the public page:");
    await expect(review.locator(".share-pictures li")).toHaveText(["two.png"]);
    pictures("one.png", "two.png", "three.png");
    await review.getByRole("button", { name: "Update public link" }).click();
    await expect(review).toContainText(
      "The pictures in this note changed while you were looking. Check the list again.",
    );
    await expect(review.locator(".share-pictures li")).toHaveText([
      "two.png",
      "three.png",
    ]);
    await review.getByRole("button", { name: "Update public link" }).click();
    await expect(toast("Public link updated.")).toBeVisible();
    await expect(review).toHaveCount(0);
    expect(standin.state.publishedPictures.get(docId).map((p) => p.id)).toEqual(
      ["one.png", "two.png", "three.png"],
    );

    await button.click();
    await item("Disable public link").click();
    await expect(
      toast("Public link disabled. The old link no longer works"),
    ).toBeVisible();
    expect(standin.state.publicLinks.has(docId)).toBe(false);
  });
});
