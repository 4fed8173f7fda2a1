// The page's looks and its console through a real `tavlen --serve` in Chromium: themes and
// workspace colours switch without a reload, the fonts come from the bundle, and console lines
// reach the host's log file scrubbed: a tagged line's name as its pseudonym, an untagged line
// withheld.
import { test, expect, openPage, hostLog } from "./fixtures.mjs";

const style = (page, selector, property) =>
  page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [selector, property]);

test("themes and workspace colours change the tokens in place; the fonts are the bundle's", async ({
  page,
  serve,
  consoleLines,
}) => {
  const foreign = [];
  page.on("request", (r) => {
    // Styles, fonts and scripts come from the bundle; the sync server's API calls are not assets.
    if (!r.url().startsWith(serve.base) && r.resourceType() !== "fetch") foreign.push(r.url());
  });
  await openPage(page, serve);
  // The page's start paints the looks of the channel it reopens or closes: the attributes are set
  // once it has ended.
  await page.waitForFunction(() => performance.getEntriesByName("context:boot:boot-ended").length > 0);
  await page.evaluate(() => {
    window.stillHere = true;
    const link = document.createElement("a");
    link.id = "probe";
    link.href = "#";
    link.textContent = "probe";
    document.body.append(link);
  });
  expect(await style(page, "body", "backgroundColor")).toBe("rgb(245, 243, 248)");
  expect(await style(page, "#probe", "color")).toBe("rgb(46, 34, 64)");

  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
  expect(await style(page, "body", "backgroundColor")).toBe("rgb(22, 18, 30)");
  expect(await style(page, "#probe", "color")).toBe("rgb(195, 177, 236)");

  await page.evaluate(() => document.documentElement.setAttribute("data-org-colour", "forest"));
  expect(await style(page, "#probe", "color")).toBe("rgb(134, 178, 150)");
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
  expect(await style(page, "#probe", "color")).toBe("rgb(42, 110, 67)");
  expect(await page.evaluate(() => window.stillHere)).toBe(true);

  const loaded = await page.evaluate(async () => {
    const faces = await Promise.all(
      ["14px 'Bai Jamjuree'", "600 20px 'Sora'", "13px 'Roboto Mono'"].map((f) => document.fonts.load(f)),
    );
    return faces.map((list) => list.length > 0);
  });
  expect(loaded).toEqual([true, true, true]);
  expect(foreign).toEqual([]);
  // Loads that fail because this machine has no network or credential store are the browser's own lines.
  const failedLoad = (l) => l.type === "error" && l.text.startsWith("Failed to load resource");
  expect(consoleLines.filter((l) => (l.type === "error" && !failedLoad(l)) || l.type === "pageerror")).toEqual([]);
});

test("layout constants and the reduced-motion switch", async ({ browser, serve }) => {
  const probe = async (page) => {
    await openPage(page, serve);
    return page.evaluate(() => {
      const made = ["channel-column", "channel-column with-names", "modal"].map((c) => {
        const element = document.createElement("div");
        element.className = c;
        document.body.append(element);
        return element;
      });
      const [narrow, wide, modal] = made.map((e) => getComputedStyle(e));
      return [narrow.width, wide.width, modal.animationName, modal.width];
    });
  };
  const moving = await browser.newContext();
  expect(await probe(await moving.newPage())).toEqual(["72px", "232px", "rise-in", "420px"]);
  await moving.close();
  const still = await browser.newContext({ reducedMotion: "reduce" });
  expect((await probe(await still.newPage()))[2]).toBe("none");
  await still.close();
});

test("with no stored theme a dark system gets the dark tokens at once", async ({ browser, serve }) => {
  const context = await browser.newContext({ colorScheme: "dark" });
  const page = await context.newPage();
  await openPage(page, serve);
  expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
  expect(await style(page, "body", "backgroundColor")).toBe("rgb(22, 18, 30)");
  await context.close();
});

test("console lines reach the host's log: a tagged name as its pseudonym, an untagged line withheld", async ({
  page,
  serve,
}) => {
  await openPage(page, serve);
  await page.evaluate(() => {
    console.warn("[vault] could not open", "Secret Plan.md");
    console.warn("a line about Private Diary.md");
  });
  const log = () => hostLog(serve.home);
  await expect.poll(log, { timeout: 20_000 }).toMatch(/\[WARN\] \[webview\] \[foreign\] warn withheld/);
  await expect
    .poll(log, { timeout: 20_000 })
    .toMatch(/\[WARN\] \[webview\] \[vault\] could not open \{n:[0-9a-f]{10}\}/);
  expect(log()).not.toContain("Secret Plan");
  expect(log()).not.toContain("Private Diary");
});

// The page's first boot marks are taken before it forwards its console; they reach the log all the same.
test("the boot marks taken before the console is forwarded reach the host's log", async ({ page, serve }) => {
  await openPage(page, serve);
  const log = () => hostLog(serve.home);
  await expect
    .poll(log, { timeout: 20_000 })
    .toMatch(/\[webview\] \[boot\] webview-start \+\d+ms \(timeOrigin \d+\)/);
  expect(log()).toMatch(/\[webview\] \[boot\] script \+\d+ms/);
  // The serve door's log holds every load of this file's pages: each load marks "script" once.
  const count = (name) => log().match(new RegExp(`\\[boot\\] ${name} `, "g"))?.length ?? 0;
  await expect.poll(() => count("script") - count("webview-start"), { timeout: 20_000 }).toBe(0);
});
