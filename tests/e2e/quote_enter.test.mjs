// The note editor on the shipped page: Enter on an empty quote or callout line leaves the quote, so
// a code fence typed next stands on its own and text typed after a callout is not part of it.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("Enter on an empty quote or callout line ends it, and a fence typed next is not quoted", async ({
  page,
}) => {
  await withNoteOnPage(
    page,
    { "Quote.md": "# Quote\n" },
    "Quote.md",
    async (folder, editor) => {
      await editor.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.press("Enter");
      await page.keyboard.type("> Said");
      await page.keyboard.press("Enter");
      await page.keyboard.press("Enter");
      await page.keyboard.type("```");
      await page.keyboard.press("Enter");
      await page.keyboard.type("code");
      await page.keyboard.press("Enter");
      await page.keyboard.type("```");
      await page.keyboard.press("Enter");
      await page.keyboard.type("> [!tip] Mind");
      await page.keyboard.press("Enter");
      await page.keyboard.press("Enter");
      await page.keyboard.type("After");
      const file = path.join(folder, "Quote.md");
      await expect
        .poll(() => fs.readFileSync(file, "utf8"), { timeout: 10_000 })
        .toBe("# Quote\n\n> Said\n\n```\ncode\n```\n> [!tip] Mind\n\nAfter");
      // The fence is drawn as code, outside the quote.
      const codeLine = page.locator(".cm-line", { hasText: /^code$/ });
      await expect(codeLine).toHaveClass(/cm-codeblock/);
      await expect(codeLine).not.toHaveClass(/cm-blockquote/);
      await expect(
        page.locator(".cm-line", { hasText: /^After$/ }),
      ).not.toHaveClass(/cm-callout|cm-blockquote/);
    },
  );
});
