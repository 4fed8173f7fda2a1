// The editing commands in the note editor on a real note: each key's text before and after, with
// the cursor (`^`) or selection (`«…»`) written in; the slash menu; task boxes; read-only editors.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import { channelWith } from "./tablesAndProperties.mjs";

let channels = 0;

async function openCommands(page, serve) {
  const { epoch } = await channelWith(serve, `Commands ${++channels}`, {
    "note.md": "",
  });
  await openTestPage(page, serve, "commands", `&note=note.md&epoch=${epoch}`);
  await expect(page.locator("#root")).toHaveAttribute("data-ready", "true");
}

const set = (page, text) =>
  page.evaluate((t) => window.commandsPage.set(t), text);
const get = (page) => page.evaluate(() => window.commandsPage.get());

const KEYS = [
  ["a wo^rd b", "Control+b", "a **«word»** b"],
  ["a **«word»** b", "Control+b", "a «word» b"],
  ["« text »", "Control+b", " **«text»** "],
  ["«**word**»", "Control+b", "«word»"],
  ["x ^ y", "Control+b", "x **^** y"],
  ["wo^rd", "Control+i", "*«word»*"],
  ["wo^rd", "Control+e", "`«word»`"],
  ["wo^rd", "Control+Shift+X", "~~«word»~~"],
  ["wo^rd", "Control+Shift+H", "==«word»=="],
  ["«ftp://files/list»", "Control+k", "[^](ftp://files/list)"],
  ["«plan»", "Control+k", "[plan](^)"],
  ["ab^cd", "Shift+Enter", "ab  \n^cd"],
  ["# Ti^tle", "Control+Alt+2", "## Ti^tle"],
  ["## Ti^tle", "Control+Alt+2", "Ti^tle"],
  ["«one\ntwo»", "Control+Alt+1", "# «one\n# two»"],
  ["a pa^ra", "Tab", "a pa  ^ra"],
  ["- it^em", "Tab", "  - it^em"],
  ["«a\nb»", "Tab", "  «a\n  b»"],
  ["  - it^em", "Shift+Tab", "- it^em"],
  ["\tit^em", "Shift+Tab", "it^em"],
  ["te^xt", "Control+l", "- [ ] te^xt"],
  ["* it^em", "Control+l", "* [ ] it^em"],
  ["- [ ] ^a", "Control+l", "- [x] ^a"],
  ["- [X] ^a", "Control+l", "- [ ] ^a"],
];

test("each formatting, indent and task key turns the text before into the text after", async ({
  page,
  serve,
}) => {
  await openCommands(page, serve);
  for (const [before, key, after] of KEYS) {
    await set(page, before);
    await page.keyboard.press(key);
    expect(await get(page), `${key} on ${JSON.stringify(before)}`).toBe(after);
  }
});

test("in a read-only editor the keys change nothing", async ({
  page,
  serve,
}) => {
  await openCommands(page, serve);
  await set(page, "- wo^rd");
  await page.evaluate(() => window.commandsPage.setReadOnly(true));
  for (const key of [
    "Control+b",
    "Control+k",
    "Control+Alt+1",
    "Tab",
    "Control+l",
  ])
    await page.keyboard.press(key);
  expect(await get(page)).toBe("- wo^rd");
});

test("the slash menu opens at the start of a line, filters by label and keywords, and inserts its snippet", async ({
  page,
  serve,
}) => {
  await openCommands(page, serve);
  const options = page.locator(".cm-tooltip-autocomplete li");
  await set(page, "^");
  await page.keyboard.type("/ta");
  await expect(options).toHaveText([/^\/Task/, /^\/Table/]);
  await options.nth(1).click();
  expect(await get(page)).toBe("| «Column» | Column |\n| --- | --- |\n|  |  |");

  await set(page, "  ^");
  await page.keyboard.type("/hr");
  await expect(options).toHaveText([/^\/Divider/]);
  await options.first().click();
  expect(await get(page)).toBe("  ---\n^");

  await set(page, "^");
  await page.keyboard.type("/dia");
  await options.first().click();
  expect(await get(page)).toBe(
    "```mermaid\n^flowchart TD\n  A[Start] --> B[Finish]\n```",
  );

  await set(page, "text ^");
  await page.keyboard.type("/ta");
  await expect(page.locator(".cm-tooltip-autocomplete")).toHaveCount(0);
});

test("a task's checkbox away from the cursor flips its box when pressed", async ({
  page,
  serve,
}) => {
  await openCommands(page, serve);
  await set(page, "- [ ] first\n- [x] second\n\n^");
  const boxes = page.locator("input.cm-task-checkbox");
  await expect(boxes).toHaveCount(2);
  await expect(boxes.nth(1)).toBeChecked();
  await boxes.first().dispatchEvent("mousedown");
  await expect
    .poll(() =>
      page.evaluate(() => window.commandsPage.view.state.doc.toString()),
    )
    .toBe("- [x] first\n- [x] second\n\n");
});
