// HTML in notes in Chromium under the shipped policy: hostile input leaves nothing active and the
// safe parts still show; diagrams draw in place, and a malformed one shows its error there.
import { pagesTest as test, expect, openTestPage } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { readFile } from "./tablesAndProperties.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const hostile = JSON.parse(
  fs.readFileSync(
    new URL("./fixtures/hostile_html.json", import.meta.url),
    "utf8",
  ),
).cases;

const openHtmlPage = async (page, serve) => {
  await openTestPage(page, serve, "html");
  await page.locator("#root[data-ready]").waitFor({ state: "attached" });
};

test("hostile HTML runs no script and keeps its safe parts", async ({
  page,
  serve,
}) => {
  await openHtmlPage(page, serve);
  const start = page.url();
  for (const { class: kind, html, shows, keeps } of hostile) {
    const name = `${kind}: ${html}`;
    const answer = await page.evaluate(
      ([h, k]) => window.__htmlPage.sanitize(h, k),
      [html, keeps],
    );
    expect(answer.problems, name).toEqual([]);
    if (shows) expect(answer.text, name).toContain(shows);
    if (keeps) expect(answer.kept, `${name} keeps ${keeps}`).toBeGreaterThan(0);
  }
  // The hook's own check: the same frame put in without the sanitiser reports one hit. Every
  // cleaned case was in the page (and poked) before it, so anything live among them had its chance.
  await page.evaluate(() =>
    window.__htmlPage.raw('<iframe src="/test/html.html?hit"></iframe>'),
  );
  await expect
    .poll(() => page.evaluate(() => window.__htmlPage.hits()))
    .toBe(1);
  expect(page.url()).toBe(start);
  expect(
    await page.evaluate(() => [
      document.querySelectorAll("base, meta[http-equiv]").length,
      document.baseURI,
    ]),
  ).toEqual([0, start]);
});

test("diagrams draw in place under the policy; a malformed one shows its error", async ({
  page,
  serve,
}) => {
  await openHtmlPage(page, serve);
  const show = (name, source) =>
    page.evaluate(
      ([n, s]) => window.__htmlPage.showDiagram(n, s),
      [name, source],
    );
  await show("one", "graph TD\n  A[Start] --> B[End]");
  await show("two", "graph TD\n  A[Start] --> B[End]");
  await show("bad", "graph TD\n  A --> --> ((");
  await expect(page.locator("#one .cm-md-mermaid-body svg")).toBeVisible();
  await expect(page.locator("#two .cm-md-mermaid-body svg")).toBeVisible();
  await expect(page.locator("#one svg")).toContainText("Start");
  await expect(page.locator("#bad .cm-md-mermaid-error")).toHaveText(
    /^Diagram error: /,
  );
  await expect(page.locator("#bad .cm-md-mermaid-body svg")).toHaveCount(0);
  expect(await page.evaluate(() => window.__htmlPage.renders())).toBe(2);

  // A changed source redraws in place and keeps the older drawing above a new error.
  await show("one", "graph LR\n  C[Changed] --> D");
  await expect(page.locator("#one svg")).toContainText("Changed");
  await show("one", "graph LR\n  C --> --> ((");
  await expect(page.locator("#one .cm-md-mermaid-error")).toHaveText(
    /^Diagram error: /,
  );
  await expect(page.locator("#one svg")).toContainText("Changed");

  // The dark theme redraws every diagram still in the page.
  const before = await page.locator("#two svg").getAttribute("id");
  await page.evaluate(() =>
    document.documentElement.setAttribute("data-theme", "dark"),
  );
  await expect
    .poll(() => page.locator("#two svg").getAttribute("id"))
    .not.toBe(before);
  await expect(page.locator("#two svg")).toContainText("Start");
  expect(await page.evaluate(() => window.__htmlPage.violations())).toEqual([]);
});

test("the live preview shows HTML blocks and diagrams as widgets, and their text where the cursor is", async ({
  page,
  serve,
}) => {
  const folder = path.join(serve.home, "Documents", "Preview");
  fs.mkdirSync(path.join(folder, "notes"), { recursive: true });
  const text = [
    "Intro",
    "",
    '<div onclick="x()"><b>bold html</b> <img src="pic.png" alt="p"></div>',
    "",
    "```mermaid",
    "graph TD",
    "  A[Alpha] --> B[Beta]",
    "```",
    "",
    "```html",
    "<i>fenced html</i>",
    "```",
    "",
  ].join("\n");
  fs.writeFileSync(path.join(folder, "notes", "note.md"), text);
  await openTestPage(
    page,
    serve,
    "clipboard",
    `&folder=${encodeURIComponent(folder)}&note=notes/note.md`,
  );
  await expect(page.locator(".cm-md-html.cm-block-inset b")).toHaveText(
    "bold html",
  );
  await expect(page.locator(".cm-md-html [onclick]")).toHaveCount(0);
  await expect(page.locator(".cm-md-html i")).toHaveText("fenced html");
  await expect(page.locator(".cm-md-mermaid.cm-block-inset svg")).toContainText(
    "Alpha",
  );
  // With the cursor on the diagram's lines its source shows instead.
  await page.locator(".cm-content").focus();
  await page.evaluate(
    (at) => window.clipboardPage.select(at),
    text.indexOf("graph TD"),
  );
  await expect(page.locator(".cm-md-mermaid")).toHaveCount(0);
  await expect(
    page.locator(".cm-line", { hasText: "A[Alpha] --> B[Beta]" }),
  ).toBeVisible();
});

test("a click on the line under an HTML block or a diagram puts the cursor on that line", async ({
  page,
}) => {
  const cases = [
    ["H.md", "<div><b>bold html</b></div>", ".cm-md-html"],
    ["D.md", "```mermaid\ngraph TD\n  A --> B\n```", ".cm-md-mermaid svg"],
  ];
  const notes = Object.fromEntries(
    cases.map(([file, block]) => [file, `Intro\n\n${block}\n\nEnd`]),
  );
  await withChannelOnPage(page, notes, async (root) => {
    for (const [file, block, drawn] of cases) {
      await openNote(page, file);
      await expect(page.locator(drawn)).toBeVisible();
      // Near the top of the blank line's own box: a widget measured a margin short would send the
      // click a line down, onto "End".
      const box = await page
        .locator(`${drawn.split(" ")[0]} + .cm-line`)
        .boundingBox();
      await page.mouse.click(box.x + 20, box.y + 2);
      await page.keyboard.type("typed");
      await expect
        .poll(readFile(root, file), file)
        .toBe(`Intro\n\n${block}\ntyped\nEnd`);
    }
  });
});
