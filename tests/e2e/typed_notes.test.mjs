// A person types into notes on the real page over a channel of a local workspace, key by key at
// several speeds: tables typed by hand, lists, and properties end up in the file exactly as typed.
import { test, expect } from "./fixtures.mjs";
import { readFile } from "./tablesAndProperties.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const NAMED = { "⏎": "Enter", "⌫": "Backspace", "⇥": "Tab" };

/** Types `keys` one at a time, `delay` ms apart: "⏎" is Enter, "⌫" Backspace, "⇥" Tab. */
async function typeKeys(page, keys, delay) {
  for (const key of keys) {
    if (NAMED[key]) await page.keyboard.press(NAMED[key]);
    else await page.keyboard.type(key);
    await page.waitForTimeout(delay);
  }
}

/** Opens `file` and puts the cursor at the end of its text. */
async function caretAtEnd(page, file) {
  const editor = await openNote(page, file);
  await editor.click();
  await page.keyboard.press("Control+End");
  return editor;
}

const TABLE3 = "| a | b | c |⏎| --- | --- | --- |⏎| 1 | 2 | 3 |⏎| 4 | 5 | 6 |";
const text = (keys) => keys.replaceAll("⏎", "\n");
const LEAD = Array.from(
  { length: 30 },
  (_, i) => `Paragraph ${i + 1}.\n\n`,
).join("");

// Each case: the note's text before, the keys typed at its end, the key that then takes the cursor
// out of the table, what the widget then does (or nothing), and the file afterwards.
const tableCases = [
  {
    name: "a 3×3 table typed row by row below a screenful of text",
    before: LEAD,
    keys: `${TABLE3}⏎⏎after`,
    // Up to the blank line under the table: the table stays in view.
    leave: "ArrowUp",
    file: `${LEAD}${text(TABLE3)}\n\nafter`,
    rows: 3,
  },
  {
    name: "a table typed inside a list item",
    before: "- shopping",
    // Enter continues the list and Backspace turns the new item's mark into its indent.
    keys: "⏎⌫| item | qty |⏎| --- | --- |⏎| socks | 3 |",
    file: "- shopping\n  | item | qty |\n  | --- | --- |\n  | socks | 3 |",
    rows: 2,
  },
  {
    name: "a table typed then edited by its widget",
    before: "",
    keys: "| a | b |⏎| --- | --- |⏎| 1 | 2 |⏎⏎Done",
    widget: async (page) => {
      await page.locator(".cm-md-table td", { hasText: "1" }).click();
      await page.keyboard.press("End");
      await page.keyboard.type("0");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Escape");
    },
    file: "| a | b |\n| --- | --- |\n| 10 | 2 |\n\nDone",
    rows: 2,
  },
  {
    name: "a row added by typing after the last row",
    before: "| a | b |\n| --- | --- |\n| 1 | 2 |\n\nEnd",
    // Left from the last line's start to the blank line and on to the end of the table.
    start: async (page) => {
      for (const key of ["Home", "ArrowLeft", "ArrowLeft"])
        await page.keyboard.press(key);
    },
    keys: "⏎| 3 | 4 |",
    leave: "Control+End",
    file: "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\nEnd",
    rows: 3,
  },
  {
    name: "a row typed on the blank line clicked under the table",
    before: "| a | b |\n| --- | --- |\n| 1 | 2 |\n\nEnd",
    start: async (page) => page.locator(".cm-md-table + .cm-line").click(),
    keys: "| 3 | 4 |⏎",
    leave: "Control+End",
    file: "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\nEnd",
    rows: 3,
  },
];

for (const delay of [20, 90, 300]) {
  test(`tables typed at ${delay} ms a key hold every key in its place`, async ({
    page,
  }) => {
    test.slow();
    const notes = Object.fromEntries(
      tableCases.map((c, i) => [`T${i}.md`, c.before]),
    );
    await withChannelOnPage(page, notes, async (root) => {
      for (const [i, c] of tableCases.entries()) {
        await test.step(c.name, async () => {
          const file = `T${i}.md`;
          await caretAtEnd(page, file);
          if (c.start) await c.start(page);
          await typeKeys(page, c.keys, delay);
          // Leaving the table's text lets the widget take over.
          await page.keyboard.press(c.leave ?? "Control+Home");
          const table = page.locator(".cm-md-table");
          await expect(table).toHaveCount(1);
          await expect(table.locator("tr")).toHaveCount(c.rows);
          if (c.widget) await c.widget(page);
          await expect.poll(readFile(root, file)).toBe(c.file);
        });
      }
    });
  });
}

test("Enter continues lists and tasks, and Enter on an empty item ends the list", async ({
  page,
}) => {
  const cases = [
    ["- a⏎b⏎⏎c", "- a\n- b\nc"],
    ["1. a⏎b", "1. a\n2. b"],
    ["- [ ] a⏎b", "- [ ] a\n- [ ] b"],
    ["  - a⏎b", "  - a\n  - b"],
    // Tab nests the new item; Enter on an empty nested item lifts it back a level.
    ["- top⏎⇥a⏎b⏎⏎c", "- top\n  - a\n  - b\n- c"],
  ];
  const notes = Object.fromEntries(cases.map((_, i) => [`L${i}.md`, ""]));
  await withChannelOnPage(page, notes, async (root) => {
    for (const [i, [keys, file]] of cases.entries()) {
      await caretAtEnd(page, `L${i}.md`);
      await typeKeys(page, keys, 20);
      await expect.poll(readFile(root, `L${i}.md`), keys).toBe(file);
    }
  });
});

test("the properties bar opens on click and on Enter, and a new property takes its name and value typed at once", async ({
  page,
}) => {
  await withChannelOnPage(
    page,
    { "P.md": "---\ntags: [x]\n---\nBody\n" },
    async (root) => {
      await openNote(page, "P.md");
      const bar = page.locator(".prop-fold");
      const panel = page.getByRole("table", { name: "Note properties" });
      await expect(bar).toContainText("Properties · 1");
      await expect(bar).toHaveAttribute("aria-expanded", "false");
      await bar.click();
      await expect(panel).toBeVisible();
      await expect(bar).toHaveAttribute("aria-expanded", "true");
      await bar.click();
      await expect(panel).toHaveCount(0);
      await bar.focus();
      await page.keyboard.press("Enter");
      await expect(panel).toBeVisible();

      await panel.getByRole("button", { name: "+ Add property" }).click();
      const name = panel
        .getByRole("combobox", { name: "Property name" })
        .last();
      await expect(name).toBeFocused();
      // No wait between the keys: Enter on the name moves to the value at once.
      await page.keyboard.type("status");
      await page.keyboard.press("Enter");
      await page.keyboard.type("draft");
      await page.keyboard.press("Enter");
      await expect
        .poll(readFile(root, "P.md"))
        .toBe("---\ntags: [x]\nstatus: draft\n---\nBody\n");
      await expect(
        panel.getByRole("combobox", { name: "Value of status" }),
      ).toHaveValue("draft");
    },
  );
});
