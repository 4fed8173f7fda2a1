// The note's page as a key typed in it meets it: the styles the browser works out again per key.
import { test, expect } from "./fixtures.mjs";
import { withNoteOnPage } from "./channelOnPage.mjs";

test("no style rule asks an element around the note's text what it holds (:has)", async ({ page }) => {
  // Such a rule makes the browser restyle the whole note at every key typed (about 1,300 elements
  // and 6 ms a key in a 100 KB note); the layout is marked on the element instead.
  await withNoteOnPage(page, { "Home.md": "Intro\n\nLast\n" }, "Home.md", async () => {
    await expect(page.locator(".cm-content")).toBeVisible();
    const { probed, asking } = await page.evaluate(() => {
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
    /** Splits a selector list at its top-level commas (a comma inside :has(…) or :is(…) stays). */
    const selectors = (text) => {
      const out = [""];
      let depth = 0;
      for (const c of text) {
        if (c === "(") depth++;
        else if (c === ")") depth--;
        if (c === "," && depth === 0) out.push("");
        else out[out.length - 1] += c;
      }
      return out.map((one) => one.trim()).filter(Boolean);
    };
    /** Every style rule's selectors, also those inside @media, @supports, @layer, @container and nested rules. */
    const allSelectors = (rules, parent = null) =>
      [...rules].flatMap((rule) => {
        const own = rule.selectorText === undefined ? [] : selectors(rule.selectorText);
        // A nested rule's "&" stands for its parent's selectors.
        const full = parent === null ? own : own.map((one) => (one.includes("&") ? one.replaceAll("&", `:is(${parent})`) : `:is(${parent}) ${one}`));
        const inner = rule.cssRules ? allSelectors(rule.cssRules, rule.selectorText === undefined ? parent : full.join(", ")) : [];
        return [...full, ...inner];
      });
    const found = (sheets) =>
      allSelectors(sheets.flatMap((sheet) => [...sheet.cssRules])).filter(
        (one) => one.includes(":has(") && around.some((e) => e.matches(withoutHas(one).trim() || "*")),
      );
    // The walk itself is checked on a sheet that hides such rules in each kind of block.
    const probe = new CSSStyleSheet();
    probe.replaceSync(
      "@media all { .cm-content:has(.a) {} } @supports (display: grid) { @layer x { .cm-editor:has(.b, .c) {} } } .cm-scroller { &:has(.d) {} }",
    );
    return { probed: found([probe]), asking: found([...document.styleSheets]) };
    });
    expect(probed).toEqual([".cm-content:has(.a)", ".cm-editor:has(.b, .c)", ":is(.cm-scroller):has(.d)"]);
    expect(asking).toEqual([]);
  });
});
