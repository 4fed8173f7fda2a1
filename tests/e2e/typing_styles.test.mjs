// The note's page as a key typed in it meets it: the styles the browser works out again per key.
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("no style rule asks an element around the note's text what it holds (:has)", async ({ page }) => {
  // Such a rule makes the browser restyle the whole note at every key typed (about 1,300 elements
  // and 6 ms a key in a 100 KB note); the layout is marked on the element instead.
  await withNoteOnPage(page, { "Home.md": "Intro\n\nLast\n" }, "Home.md", async () => {
    await expect(page.locator(".cm-content")).toBeVisible();
    const asking = await page.evaluate(() => {
    const around = [];
    for (let e = document.querySelector(".cm-content"); e; e = e.parentElement) around.push(e);
    /** The selector without its :has(…) conditions. */
    const withoutHas = (text) => {
      let out = "";
      for (let i = 0; i < text.length; i++) {
        if (!text.startsWith(":has(", i)) {
          out += text[i];
          continue;
        }
        let depth = 0;
        for (i += 4; i < text.length; i++) {
          if (text[i] === "(") depth++;
          else if (text[i] === ")" && --depth === 0) break;
        }
      }
      return out;
    };
    return [...document.styleSheets]
      .flatMap((sheet) => [...sheet.cssRules])
      .map((rule) => rule.selectorText ?? "")
      .flatMap((text) => text.split(","))
      .filter((one) => one.includes(":has(") && around.some((e) => e.matches(withoutHas(one).trim() || "*")));
    });
    expect(asking).toEqual([]);
  });
});
