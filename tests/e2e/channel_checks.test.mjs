// The channel's checks on the shipped page over a real host, from the keyboard alone: a channel
// seeded with one finding of each kind shows each check with its texts, and the actions change the
// channel's folder on disk. Axe finds no serious violations on the page.
import fs from "node:fs";
import path from "node:path";
import { test, expect, openPage, checkInBothThemes } from "./fixtures.mjs";
import { localChannel } from "./channelOnPage.mjs";

/** Presses Tab until `target` has the focus (at most `limit` times), then asserts it has. */
async function tabTo(page, target, limit = 400) {
  for (let i = 0; i < limit; i++) {
    if (
      await target
        .evaluate((el) => el === document.activeElement)
        .catch(() => false)
    )
      return;
    await page.keyboard.press("Tab");
  }
  await expect(target).toBeFocused();
}

/** One `append_yjs_update` request: the JSON head's length (u32 little-endian), the head, the update. */
function updateFrame(docId, epoch, update) {
  const head = Buffer.from(JSON.stringify({ docId, expectedEpoch: epoch }));
  const size = Buffer.alloc(4);
  size.writeUInt32LE(head.length);
  return new Uint8Array(Buffer.concat([size, head, Buffer.from(update)]));
}

function seed(root) {
  const write = (rel, content) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), content);
  };
  write("Plan.md", "# Plan\n![[diagram.png]]\n");
  write("Why?.md", "# Why\n");
  write("Broken.md", "---\ntitle: Broken\n# never closed\n");
  write("a/Ideas.md", "# Ideas\n");
  write("b/Ideas.md", "# Ideas\n");
  write("Heavy.md", "# Heavy\n");
  write("Binary.md", Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x00, 0x41]));
  write(".context/trash/2026-01-01T00-00-00/Old.md", "# Old\n");
}

test("each check shows its finding and its action works on disk", async ({
  page,
  serve,
}, testInfo) => {
  // Some forty steps of Tab through a long settings page: on a loaded machine it runs past a minute.
  test.slow();
  const parent = path.join(serve.home, "Documents", "checks");
  fs.mkdirSync(parent, { recursive: true });
  const workspace = await serve.ok("create_local_workspace", {
    parent,
    name: "Checked",
    channel: "Notes",
  });
  const root = workspace.channels[0].path;
  seed(root);
  const { epoch } = await serve.ok("open_vault", { path: root });
  const titled = async () =>
    (await serve.ok("list_note_titles")).find((t) => t.path === "Heavy.md");
  await expect.poll(titled, { timeout: 10_000 }).toBeTruthy();
  const heavy = await titled();
  for (let i = 0; i < 260; i++) {
    const answer = await serve.call(
      "append_yjs_update",
      updateFrame(heavy.id, epoch, [0, 0]),
    );
    expect(answer.status, answer.text).toBe(200);
  }
  const saved = path.join(serve.home, "Binary copy.md");
  await page.route(/\/ipc\/save_file$/, (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify(saved),
    }),
  );

  await openPage(page, serve);
  await expect(
    page.locator('[role="treeitem"][data-path="Plan.md"]'),
  ).toBeVisible();
  await page.getByRole("button", { name: "Search", exact: true }).focus();
  await page.keyboard.press("Control+Comma");
  const nav = page.getByRole("navigation", { name: "Settings pages" });
  await tabTo(page, nav.getByRole("link", { name: "Sync" }));
  await page.keyboard.press("Enter");

  const checks = page.getByRole("region", { name: "Checks" });
  await expect(checks).toContainText(
    "What Tavlen verifies about the files in this channel.",
  );
  await expect(checks.locator(".checks-headline")).toHaveText(
    "6 checks need a look · 2 housekeeping",
    { timeout: 15_000 },
  );
  const row = (id) => checks.locator(`[data-check="${id}"]`);
  // Beside the seeded cases, the unreadable note is also markdown the index never took.
  const failing = checks.locator(".check-row:has(.check-badge)");
  expect(
    await failing.evaluateAll((rows) => rows.map((r) => r.dataset.check)),
  ).toEqual([
    "unreadable-notes",
    "bad-frontmatter",
    "unindexed-markdown",
    "illegal-names",
    "duplicate-titles",
    "missing-embeds",
    "heavy-history",
    "trash",
  ]);
  const expected = [
    ["illegal-names", "Names Windows cannot use", "Warning"],
    ["bad-frontmatter", "Broken properties block", "Warning"],
    ["missing-embeds", "Missing images and attachments", "Warning"],
    ["duplicate-titles", "Notes with the same title", "Warning"],
    ["heavy-history", "Notes with heavy edit history", "Warning"],
    ["trash", "Recovery copies of deleted notes", "Warning"],
    ["unreadable-notes", "Unreadable notes", "Error"],
  ];
  for (const [id, label, badge] of expected) {
    await expect(row(id).locator(".check-label")).toHaveText(label);
    await expect(row(id).locator(".check-badge")).toHaveText(badge);
  }
  await expect(row("empty-notes")).not.toContainText("Warning");
  await checkInBothThemes(page, testInfo, ".channel-checks", "channel-checks");

  // Opened rows show their why, fixes and items.
  const open = async (id) => {
    await tabTo(page, row(id).locator("button.check-toggle"));
    await page.keyboard.press("Enter");
    await expect(row(id).locator(".check-body")).toBeVisible();
  };
  await open("illegal-names");
  await expect(row("illegal-names").locator(".check-items")).toContainText(
    "Why?.md",
  );
  await open("missing-embeds");
  await expect(row("missing-embeds").locator(".check-item")).toContainText(
    "Plan.md",
  );
  await expect(row("missing-embeds").locator(".check-item")).toContainText(
    "diagram.png",
  );
  await open("duplicate-titles");
  await expect(row("duplicate-titles").locator(".check-item-path")).toHaveText([
    "a/Ideas.md",
    "b/Ideas.md",
  ]);
  await open("bad-frontmatter");
  await expect(row("bad-frontmatter").locator(".check-item")).toContainText(
    "no closing `---` line",
  );
  await open("trash");
  await expect(row("trash")).toContainText("1 file in 1 recovery set.");

  // Save a copy of the unreadable note: the copy lands where the dialog answered.
  await open("unreadable-notes");
  await tabTo(
    page,
    row("unreadable-notes").getByRole("button", {
      name: "Save a copy Binary.md",
    }),
  );
  await page.keyboard.press("Enter");
  await expect(page.getByText(`Saved a copy to ${saved}`)).toBeVisible();
  expect(fs.readFileSync(saved)).toEqual(
    fs.readFileSync(path.join(root, "Binary.md")),
  );

  // Delete it, behind its confirmation.
  await tabTo(
    page,
    row("unreadable-notes").getByRole("button", { name: "Delete Binary.md" }),
  );
  await page.keyboard.press("Enter");
  const confirm = page.getByRole("alertdialog", { name: "Delete this note?" });
  await expect(confirm).toContainText("Binary.md is removed from this channel");
  await tabTo(page, confirm.getByRole("button", { name: "Delete" }));
  await page.keyboard.press("Enter");
  await expect(row("unreadable-notes").locator(".check-badge")).toHaveCount(0);
  expect(fs.existsSync(path.join(root, "Binary.md"))).toBe(false);

  // Reset the heavy history: the note keeps its text and its history is gone.
  await open("heavy-history");
  await expect(row("heavy-history").locator(".check-item")).toContainText(
    "260 updates",
  );
  await tabTo(
    page,
    row("heavy-history").getByRole("button", {
      name: "Reset history Heavy.md",
    }),
  );
  await page.keyboard.press("Enter");
  const reset = page.getByRole("alertdialog", {
    name: "Reset this note's history?",
  });
  await tabTo(page, reset.getByRole("button", { name: "Reset history" }));
  await page.keyboard.press("Enter");
  await expect(row("heavy-history").locator(".check-badge")).toHaveCount(0);
  expect(fs.readFileSync(path.join(root, "Heavy.md"), "utf8")).toBe(
    "# Heavy\n",
  );

  // Empty the trash from the row's bulk action.
  await tabTo(page, row("trash").getByRole("button", { name: "Empty trash" }));
  await page.keyboard.press("Enter");
  const empty = page.getByRole("alertdialog", {
    name: "Empty the recovery copies?",
  });
  await tabTo(page, empty.getByRole("button", { name: "Empty trash" }));
  await page.keyboard.press("Enter");
  await expect(page.getByText("Removed 1 copy")).toBeVisible();
  await expect(row("trash").locator(".check-badge")).toHaveCount(0);
  expect(fs.readdirSync(path.join(root, ".context", "trash"))).toEqual([]);

  // Ignoring a check moves it under Ignored and out of the headline; Show again brings it back.
  await tabTo(
    page,
    row("duplicate-titles").getByRole("button", {
      name: "Ignore Notes with the same title",
    }),
  );
  await page.keyboard.press("Enter");
  await expect(checks.locator(".checks-headline")).toHaveText(
    "3 checks need a look",
  );
  const stored = await page.evaluate(
    (key) => localStorage.getItem(key),
    `context.healthIgnored:${root}`,
  );
  expect(JSON.parse(stored)).toEqual({
    checks: ["duplicate-titles"],
    issues: [],
  });
  await tabTo(page, checks.locator(".checks-ignored summary"));
  await page.keyboard.press("Enter");
  await tabTo(
    page,
    checks.getByRole("button", {
      name: "Show Notes with the same title again",
    }),
  );
  await page.keyboard.press("Enter");
  await expect(checks.locator(".checks-headline")).toHaveText(
    "3 checks need a look · 1 housekeeping",
  );
  expect(
    await page.evaluate(
      (key) => localStorage.getItem(key),
      `context.healthIgnored:${root}`,
    ),
  ).toBeNull();
});

test("the keyboard stays in the checks list when an action takes away the control it was on", async ({
  page,
  serve,
}) => {
  const root = await localChannel(serve, { "One.md": "", "Two.md": "" });
  await serve.ok("open_vault", { path: root });
  await openPage(page, serve);
  await page.getByRole("button", { name: "Channel settings" }).click();
  await page
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name: "Sync" })
    .click();
  const checks = page.getByRole("region", { name: "Checks" });
  const empty = checks.locator('[data-check="empty-notes"]');
  await expect(empty.locator(".check-count")).toHaveText("2", {
    timeout: 15_000,
  });
  await empty.locator("button.check-toggle").focus();
  await page.keyboard.press("Enter");

  const remove = async (name) => {
    await empty.getByRole("button", { name: `Delete ${name}` }).focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("alertdialog", {
      name: "Delete this note?",
    });
    await confirm.getByRole("button", { name: "Delete" }).focus();
    await page.keyboard.press("Enter");
    await expect(confirm).toHaveCount(0);
  };
  // The item's place goes to the item that took it.
  await remove("One.md");
  await expect(
    empty.getByRole("button", { name: "Open Two.md" }),
  ).toBeFocused();
  expect(fs.existsSync(path.join(root, "One.md"))).toBe(false);
  // The check that now passes has no control of its own: the list's Run again takes the keyboard.
  await remove("Two.md");
  await expect(empty.locator(".check-badge")).toHaveCount(0);
  await expect(checks.getByRole("button", { name: "Run again" })).toBeFocused();
  expect(fs.readdirSync(root).filter((f) => f.endsWith(".md"))).toEqual([]);
});
