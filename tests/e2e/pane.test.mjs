// The note pane on a real channel: the file tree's insertion hook writes into the open note, and
// an older version chosen in the store shows read-only under its pill in place of the editor.
import { pagesTest as test, expect, buttonLooks } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";
import { openPane } from "./panePage.mjs";
import { png } from "./pictures.mjs";

test("the insertion hook puts the text on a line of its own at the cursor and the file gets it", async ({
  page,
  serve,
}) => {
  const folder = await openPane(page, serve, { "Home.md": "Intro\n\nLast" });
  await expect(page.locator(".cm-content")).toBeVisible();
  await page.evaluate(() => {
    const view = window.panePage.view();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    const hook = window.panePage.insertionHook();
    if (!hook.editable()) throw new Error("the note is not editable");
    hook.insert("![[cat.png]]");
  });
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"), {
      timeout: 10_000,
    })
    .toBe("Intro\n\nLast\n![[cat.png]]\n");
});

test("a chosen older version shows read-only under its pill, and the editor comes back after", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, {
    "Home.md": "Now\n",
    "pics/cat.png": png(8, 6),
  });
  await expect(page.locator(".cm-content")).toBeVisible();
  await page.evaluate(() =>
    window.panePage.store.setState({
      noteVersions: [{ id: "v1", createdAt: "2026-01-02T03:04:05Z" }],
      versionPreview: {
        versionId: "v1",
        content: "Then\n\n![cat](pics/cat.png)\n",
      },
    }),
  );
  await expect(
    page.getByRole("status").filter({ hasText: "Viewing version from" }),
  ).toHaveText(/read-only$/);
  const older = page.locator(".version-preview-host .cm-content");
  await expect(older).toContainText("Then");
  await expect(older).toHaveAttribute("contenteditable", "false");
  // Its picture loads from the channel's files, as in the note's own editor.
  const picture = page.locator(".version-preview-host img.cm-md-img");
  await expect.poll(() => picture.evaluate((img) => img.naturalWidth)).toBe(8);
  await page.evaluate(() =>
    window.panePage.store.setState({ versionPreview: null }),
  );
  await expect(page.locator(".version-preview")).toHaveCount(0);
  await expect(page.locator(".editor-host .cm-content")).toContainText("Now");
});

test("a refusal before the first sync keeps the typed text in the trash, then rolls the note back", async ({
  page,
  serve,
}) => {
  const folder = await openPane(page, serve, { "Home.md": "Start\n" });
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("typed here");
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"), {
      timeout: 10_000,
    })
    .toContain("typed here");
  await page.evaluate(() =>
    window.panePage.store.setState({ syncStatus: "read-only" }),
  );
  const trash = path.join(folder, ".context", "trash");
  const kept = () =>
    fs.existsSync(trash)
      ? fs
          .readdirSync(trash, { recursive: true })
          .map((name) => path.join(trash, String(name)))
          .filter((file) => fs.statSync(file).isFile())
          .map((file) => fs.readFileSync(file, "utf8"))
      : [];
  await expect.poll(kept, { timeout: 10_000 }).toEqual(["Start\ntyped here"]);
  await expect(page.locator(".editor-host .cm-content")).toHaveText("Start");
  await expect
    .poll(() => fs.readFileSync(path.join(folder, "Home.md"), "utf8"), {
      timeout: 10_000,
    })
    .toBe("Start\n");
  await expect(page.locator(".editor-host .cm-content")).toHaveAttribute(
    "contenteditable",
    "false",
  );
});

test("a Base file shows its page, its text on Source and the page again on Show the view; an HTML file its view", async ({
  page,
  serve,
}) => {
  await openPane(
    page,
    serve,
    {
      "Home.md": "x\n",
      "Board.base": "views:\n  - type: table\n    name: All\n",
      "Page.HTM": "<p>Hello page</p>\n",
    },
    "Board.base",
  );
  await expect(page.locator(".cm-base-page-title")).toHaveText("Board");
  await expect(page.getByRole("tab", { name: "All" })).toHaveAttribute(
    "aria-selected",
    "true",
  );
  await page.getByRole("button", { name: "Source" }).click();
  await expect(page.locator(".editor-host .cm-content")).toContainText(
    "type: table",
  );
  await expect(page.locator(".cm-base-page")).toHaveCount(0);
  await page.locator(".base-page-back").click();
  await expect(page.locator(".cm-base-page-title")).toHaveText("Board");
  await expect(page.locator(".editor-host")).toBeHidden();
  await page.evaluate(() =>
    window.panePage.store.getState().openNoteByPath("Page.HTM"),
  );
  await expect(page.locator(".html-view")).toBeVisible();
  await expect(page.locator(".base-page-back, .cm-base-page")).toHaveCount(0);
});

test("people on the note: avatars and the rest, the roster with the last edit, pings both ways and a remote caret", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, { "Home.md": "First line\nSecond line\n" });
  await expect(page.locator(".cm-content")).toBeVisible();
  // A synced channel, so the bar shows people online.
  await page.evaluate(() =>
    window.panePage.store.setState({
      session: {
        user: { id: "me", name: "Mo", email: "mo@x.org" },
        activeOrganizationId: null,
      },
      syncEnabled: true,
      syncStatus: "synced",
      // The server's registry says Ada edited the note five minutes ago; her profile names her.
      noteLastEdited: {
        "Home.md": { userId: "ada", name: "ada", at: Date.now() - 5 * 60_000 },
      },
      orgProfiles: { ada: { userId: "ada", displayName: "Ada Lovelace" } },
    }),
  );
  await expect
    .poll(() => page.evaluate(() => window.panePage.presence.openings()))
    .toBe(2);
  await expect(page.locator(".cm-content")).toBeVisible();
  await page.evaluate(() => {
    const { addPeer } = window.panePage.presence;
    addPeer(
      {
        user: { id: "ada", name: "Ada", color: "#e11d48" },
        activity: { line: 2, at: Date.now() },
      },
      12,
    );
    for (const name of ["Bo", "Cy", "Di", "Ed"])
      addPeer({ user: { id: name.toLowerCase(), name } });
  });
  const bar = page.locator(".presence-bar");
  await expect(bar).toHaveAttribute(
    "aria-label",
    "5 here: Ada, Bo, Cy, Di, Ed",
  );
  await expect(bar.locator(".presence-avatar")).toHaveCount(3);
  await expect(bar.locator(".presence-more")).toHaveText("+2");

  await bar.hover();
  const roster = page.getByRole("dialog", { name: "5 people here" });
  await expect(roster.locator(".presence-roster-row").first()).toContainText(
    "Editing line 2 · just now",
  );
  await expect(roster.locator(".peer-dot.active")).toHaveCount(1);
  const recent = roster.locator(".presence-recent");
  await expect(recent).toContainText("Recent activity");
  await expect(recent.locator(".presence-roster-row")).toHaveText(
    /^AAda Lovelaceedited 5m ago$/,
  );
  await expect(recent.locator(".presence-roster-row")).toHaveAttribute(
    "title",
    "Edited by Ada Lovelace · 5m ago",
  );
  // The bar and the roster's Ping buttons are the page's own, not the browser's grey bevel.
  expect(await buttonLooks(page, roster.locator(".presence-ping"))).toEqual(
    ["Ping", "Ping", "Ping", "Ping", "Ping"].map((text) => [text, true, true]),
  );
  expect((await buttonLooks(page, bar))[0][2]).toBe(true);
  const bo = roster.locator(".presence-roster-row", { hasText: "Bo" });
  await bo.getByRole("button", { name: "Ping" }).click();
  await expect(bo.locator(".presence-ping")).toHaveText("✓");
  await expect(bo.locator(".presence-ping")).toBeDisabled();
  expect(
    await page.evaluate(() => window.panePage.presence.localState().ping),
  ).toMatchObject({
    to: "bo",
    name: "Mo",
  });
  await page.keyboard.press("Escape");
  await expect(roster).toHaveCount(0);

  await page.evaluate(() =>
    window.panePage.presence.addPeer({
      ping: { to: "me", name: "Fay", at: Date.now() },
    }),
  );
  await expect(page.locator(".ping-toast")).toHaveText("🔔 Fay pinged you");

  const caret = page.locator(".cm-remoteCaretLayer .cm-remoteCaret");
  await expect(caret).toHaveCount(1);
  await expect(caret.locator(".cm-remoteCaret-label")).toHaveText("Ada");
  expect(await caret.evaluate((el) => el.style.getPropertyValue("--rc"))).toBe(
    "#e11d48",
  );
});

test("a channel the user may only view: the banner, an editor that takes no keys, and the page's read-only flag while the note is open", async ({
  page,
  serve,
}) => {
  await openPane(page, serve, { "Home.md": "Kept\n", "Other.md": "More\n" });
  await expect(page.locator(".cm-content")).toBeVisible();
  await page.evaluate(() => {
    const { store } = window.panePage;
    localStorage.setItem(
      "context.vaultFolders",
      JSON.stringify({ c1: store.getState().vault.path }),
    );
    store.setState({
      vaults: [{ id: "c1", name: "Shared", access: "view" }],
      syncEnabled: true,
    });
  });
  await expect(page.locator(".editor-lockbanner")).toContainText(
    "View-only access",
  );
  await expect(page.locator(".editor-host .cm-content")).toHaveAttribute(
    "contenteditable",
    "false",
  );
  await expect
    .poll(() =>
      page.evaluate(() => window.panePage.store.getState().noteReadOnly),
    )
    .toBe(true);
  await page.evaluate(() => window.panePage.store.setState({ vaults: [] }));
  await page.evaluate(() =>
    window.panePage.store.getState().openNoteByPath("Other.md"),
  );
  await expect(page.locator(".editor-host .cm-content")).toContainText("More");
  await expect
    .poll(() =>
      page.evaluate(() => window.panePage.store.getState().noteReadOnly),
    )
    .toBe(false);
});

test("a note with two hundred markdown pictures shows every one of them", async ({
  page,
  serve,
}) => {
  const files = {};
  // A first line of text: the opened note takes the caret there, and a picture under the caret
  // shows as its source.
  let text = "Pictures\n\n";
  for (let i = 0; i < 200; i++) {
    files[`pics/p${i}.png`] = png(16, 16, i);
    text += `![p${i}](pics/p${i}.png)${i % 20 === 19 ? "\n\n" : " "}`;
  }
  // Opened from another note, as a person would: the pane mounts a new editor for it.
  await openPane(page, serve, {
    ...files,
    "Home.md": "Start\n",
    "Pictures.md": text,
  });
  await page.evaluate(() =>
    window.panePage.store.getState().openNoteByPath("Pictures.md"),
  );
  const loaded = () =>
    page.evaluate(
      () =>
        [...document.querySelectorAll("img.cm-md-img")].filter(
          (img) => img.complete && img.naturalWidth === 16,
        ).length,
    );
  await expect.poll(loaded, { timeout: 30_000 }).toBe(200);
});

test("the editor's selection rules single out the focused element, not everything inside it", async ({
  page,
  serve,
}) => {
  // A rule reaching the descendants of a focused element restyles the whole note at every focus
  // change (a click in the tree, an opening); the focused element's own selection rule stays.
  await openPane(page, serve, { "Home.md": "Intro\n\nLast" });
  await expect(page.locator(".cm-content")).toBeVisible();
  const selectors = () =>
    page.evaluate(() =>
      [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .map((rule) => rule.selectorText ?? "")
        .filter((text) => /:focus\s*::selection/.test(text)),
    );
  await expect
    .poll(async () =>
      (await selectors()).some((text) => /:focus\s+::selection/.test(text)),
    )
    .toBe(false);
  expect((await selectors()).join()).toContain(".cm-content :focus::selection");
});
