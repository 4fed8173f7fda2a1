// Moving and renaming notes from the file tree of a synced channel: the move lands on disk and on
// the server, and the tabs, the open note and the tree follow it, as in a channel kept on this
// computer. A tab left at the old path would open an empty note there and make a new one on the
// server.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { openNote, treeItem } from "./channelOnPage.mjs";
import {
  addChannelsWithNotes,
  downloadInSync,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

/** Signs in on the page and downloads the channel Plans holding `notes`; its folder and its paths on the server. */
async function downloadedPlans(page, server, standin, org, notes) {
  const { Plans: plans } = addChannelsWithNotes(standin, org, { Plans: notes });
  await signInOnPage(page, server, standin);
  await downloadInSync(page, "Plans");
  const folder = path.dirname(filesNamed(server.home, Object.keys(notes)[0])[0]);
  const serverPaths = () =>
    standin.state
      .notesOf(plans.id)
      .map((n) => n.relPath)
      .sort();
  return { folder, serverPaths };
}

/** Drags the tree row `from` onto the middle of the folder row `into` with the mouse. */
async function dragInto(page, from, into) {
  const a = await treeItem(page, from).boundingBox();
  const b = await treeItem(page, into).boundingBox();
  await page.mouse.move(a.x + 40, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 46, a.y + a.height / 2 - 6, { steps: 3 });
  await page.mouse.move(b.x + 50, b.y + b.height / 2, { steps: 10 });
  await expect(treeItem(page, into)).toHaveClass(/drop-target/);
  await page.mouse.up();
}

/** The moves of the channel's sync record held to be sent again (the server out of reach). */
function heldMoves(folder) {
  try {
    const record = JSON.parse(fs.readFileSync(path.join(folder, ".context/config.json"), "utf8"));
    return record.movesToSend ?? [];
  } catch {
    return [];
  }
}

/** The server's text of the note at `relPath`, or null. */
function serverText(standin, relPath) {
  const note = [...standin.state.notes.values()].find((n) => n.relPath === relPath);
  return note === undefined ? null : standin.docs.text(note.docId);
}

test("a note dragged into a folder and a note renamed in the tree of a synced channel take their tabs and the open note with them", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { folder, serverPaths } = await downloadedPlans(page, server, standin, org, {
      "Ideas.md": "# Ideas\n\nA garden by the river.\n",
      "Long.md": "# Long\n\nA long walk.\n",
      "Journal/Day.md": "# Day\n",
    });
    const tabs = page
      .getByRole("tablist", { name: "Open files" })
      .getByRole("tab");
    const tabPaths = () => tabs.evaluateAll((all) => all.map((t) => t.title));

    await openNote(page, "Long.md");
    await openNote(page, "Ideas.md");
    await dragInto(page, "Ideas.md", "Journal");
    await expect
      .poll(() => fs.existsSync(path.join(folder, "Journal", "Ideas.md")))
      .toBe(true);
    expect(fs.existsSync(path.join(folder, "Ideas.md"))).toBe(false);
    await expect
      .poll(serverPaths)
      .toEqual(["Journal/Day.md", "Journal/Ideas.md", "Long.md"]);
    await expect.poll(tabPaths).toEqual(["Long.md", "Journal/Ideas.md"]);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Journal/Ideas.md",
    );
    await expect(page.locator(".editor-column .cm-content")).toContainText(
      "A garden by the river.",
    );

    // Renamed from the keyboard: F2 on its row.
    await page.getByRole("tab", { name: "Long" }).click();
    // The note is shown (and its editor has taken the keyboard) before its row is picked.
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Long.md",
    );
    await expect(page.locator(".editor-column .cm-content")).toBeFocused();
    // A click on the open note's row gives its editor the keyboard once the note's opening has
    // settled; F2 pressed before that (its facts held back here) opens the rename field, and the
    // opening settling afterwards leaves the keyboard in that field.
    let release;
    const held = new Promise((done) => (release = done));
    const hold = async (route) => {
      await held;
      await route.continue();
    };
    await page.route("**/ipc/get_note_meta", hold);
    await treeItem(page, "Long.md").click();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Rename Long" });
    await expect(field).toBeFocused();
    await page.keyboard.type("Longer");
    // The opening ends by reading the note's backlinks.
    const settled = page.waitForResponse("**/ipc/get_backlinks");
    release();
    await settled;
    await page.unroute("**/ipc/get_note_meta", hold);
    await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => requestAnimationFrame(done)),
        ),
    );
    await expect(field).toBeFocused();
    await expect(field).toHaveValue("Longer");
    await page.keyboard.press("Enter");
    await expect(treeItem(page, "Longer.md")).toBeVisible();
    await expect.poll(tabPaths).toEqual(["Longer.md", "Journal/Ideas.md"]);
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute(
      "data-path",
      "Longer.md",
    );
    await expect
      .poll(serverPaths)
      .toEqual(["Journal/Day.md", "Journal/Ideas.md", "Longer.md"]);
    expect(fs.readFileSync(path.join(folder, "Longer.md"), "utf8")).toBe(
      "# Long\n\nA long walk.\n",
    );
    expect(
      consoleLines.filter((l) => /rename failed|move failed/.test(l.text)),
    ).toEqual([]);
  });
});

test("right after a download every folder of the tree shows its sync marker, counted over the notes below it", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const notes = { "Top.md": "# Top\n" };
    for (const name of ["Archive", "Ideas", "Journal", "People"])
      for (const n of [1, 2]) notes[`${name}/${name} ${n}.md`] = `# ${n}\n`;
    notes["Journal/2024/Deep.md"] = "# Deep\n";
    addChannelsWithNotes(standin, org, { Plans: notes });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    const marks = page.locator(".tree-row.is-dir .tree-sync");
    await expect(marks).toHaveCount(4);
    await expect
      .poll(() => marks.evaluateAll((all) => all.map((m) => m.title)))
      .toEqual([
        "All 2 notes synced",
        "All 2 notes synced",
        "All 3 notes synced",
        "All 2 notes synced",
      ]);
  });
});

test("a note typed into and renamed from its title while the server is away reaches the server under its new name once it is back, with no reload", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { folder, serverPaths } = await downloadedPlans(page, server, standin, org, {
      "Ideas.md": "# Ideas\n",
      "Plan.md": "# Plan\n\nA long walk.\n",
    });

    await openNote(page, "Plan.md");
    await standin.down();
    const editor = page.locator(".editor-column .cm-content");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Offline words.", { delay: 20 });
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Plan.md"), "utf8"))
      .toContain("Offline words.");
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("Plan2");
    await title.press("Enter");
    await expect.poll(() => fs.existsSync(path.join(folder, "Plan2.md"))).toBe(true);
    // The rename failed with the server away and is held in the channel's record, to be sent again.
    await expect
      .poll(() => heldMoves(folder), { timeout: 30_000 })
      .toContainEqual(expect.objectContaining({ from: "Plan.md", to: "Plan2.md" }));
    // The note goes on taking keys under its new name.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" More words.", { delay: 20 });
    await expect
      .poll(() => fs.readFileSync(path.join(folder, "Plan2.md"), "utf8"))
      .toContain("Offline words. More words.");
    await standin.up();
    // Sent again once the server is back (at the latest when the held move's wait ends), with no
    // reload; while it waits the header does not say the channel is in sync.
    const chip = page.locator(".sidebar-header .sync-chip");
    const saidWhileHeld = new Set();
    await expect
      .poll(
        async () => {
          const paths = serverPaths();
          if (!paths.includes("Plan2.md")) saidWhileHeld.add(await chip.textContent());
          return paths;
        },
        { timeout: 60_000, intervals: [200] },
      )
      .toEqual(["Ideas.md", "Plan2.md"]);
    expect(saidWhileHeld.has("In sync")).toBe(false);
    expect(fs.readFileSync(path.join(folder, "Plan2.md"), "utf8")).toContain("Offline words.");
    // The words typed while the server was away reach it in the renamed note.
    await expect
      .poll(() => serverText(standin, "Plan2.md"), { timeout: 30_000 })
      .toContain("Offline words. More words.");
  });
});

test("a note renamed twice from its title, the first rename held, takes the words typed after it to the server under its last name", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { folder, serverPaths } = await downloadedPlans(page, server, standin, org, {
      "Ideas.md": "# Ideas\n",
      "Plan.md": "# Plan\n\nA long walk.\n",
    });
    const planId = [...standin.state.notes.values()].find((n) => n.relPath === "Plan.md").docId;
    await openNote(page, "Plan.md");
    const stop = standin.faults.set("*", { status: 503, match: ({ method }) => method === "PATCH" });
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("Plan2");
    await title.press("Enter");
    await expect
      .poll(() => heldMoves(folder), { timeout: 30_000 })
      .toContainEqual(expect.objectContaining({ from: "Plan.md", to: "Plan2.md" }));
    // The server is back; renamed again before the held rename is sent.
    stop();
    await title.fill("Plan3");
    await title.press("Enter");
    await expect.poll(() => fs.existsSync(path.join(folder, "Plan3.md"))).toBe(true);
    const editor = page.locator(".editor-column .cm-content");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Words after.", { delay: 20 });
    await expect.poll(() => fs.readFileSync(path.join(folder, "Plan3.md"), "utf8")).toContain("Words after.");
    await expect.poll(() => serverPaths(), { timeout: 60_000 }).toEqual(["Ideas.md", "Plan3.md"]);
    await expect.poll(() => standin.docs.text(planId), { timeout: 30_000 }).toContain("Words after.");
    expect(standin.docs.text(planId)).toContain("A long walk.");
    expect(standin.state.notes.get(planId).relPath).toBe("Plan3.md");
    // The failure of the first try is over once the rename is sent.
    await expect(page.locator(".sidebar-header .sync-chip")).toHaveText("In sync", { timeout: 30_000 });
  });
});

test("a file made here whose name differs from a synced note's only in letter case, renamed in the tree, syncs as a note of its own and leaves the synced note as it was", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { folder, serverPaths } = await downloadedPlans(page, server, standin, org, { "Case.md": "# Upper\n" });
    const synced = [...standin.state.notes.values()].find((n) => n.relPath === "Case.md").docId;
    // On this disk, which tells the names apart, case.md is a file of its own beside Case.md.
    fs.writeFileSync(path.join(folder, "case.md"), "# Local lower\n");
    await treeItem(page, "case.md").click();
    await page.keyboard.press("F2");
    await expect(page.getByRole("textbox", { name: "Rename case" })).toBeFocused();
    await page.keyboard.type("moved");
    await page.keyboard.press("Enter");
    await expect(treeItem(page, "moved.md")).toBeVisible();
    await expect.poll(serverPaths, { timeout: 30_000 }).toEqual(["Case.md", "moved.md"]);
    await expect.poll(() => serverText(standin, "moved.md"), { timeout: 30_000 }).toBe("# Local lower\n");
    expect(standin.state.notes.get(synced).relPath).toBe("Case.md");
    expect(serverText(standin, "Case.md")).toBe("# Upper\n");
    expect(fs.readFileSync(path.join(folder, "Case.md"), "utf8")).toBe("# Upper\n");
  });
});

test("a file made here whose name differs from a synced note's only in letter case, opened and typed into, leaves the synced note's text as it was", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { folder } = await downloadedPlans(page, server, standin, org, { "Case.md": "# Upper\n", "Ideas.md": "# Ideas\n" });
    fs.writeFileSync(path.join(folder, "case.md"), "# Local lower\n");
    const editor = page.locator(".editor-column .cm-content");
    await openNote(page, "case.md");
    await expect(editor).toContainText("Local lower");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Typed here.", { delay: 20 });
    await expect.poll(() => fs.readFileSync(path.join(folder, "case.md"), "utf8")).toContain("Typed here.");
    // The synced note opens with its own text, and its live session leaves the server's as it was.
    await openNote(page, "Ideas.md");
    await openNote(page, "Case.md");
    await expect(page.locator(".editor-column[data-path]")).toHaveAttribute("data-path", "Case.md");
    await expect(editor).toContainText("Upper");
    await expect(editor).not.toContainText("Local lower");
    expect(serverText(standin, "Case.md")).toBe("# Upper\n");
    expect(fs.readFileSync(path.join(folder, "Case.md"), "utf8")).toBe("# Upper\n");
  });
});

test("a tab at a renamed folder's old name, opened as the server takes the rename, makes no note at that name for everyone", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { serverPaths } = await downloadedPlans(page, server, standin, org, {
      "Top.md": "top\n",
      "Garden/Beech.md": "beech\n",
      "Garden/Oak.md": "oak\n",
    });
    await openNote(page, "Garden/Beech.md");
    await openNote(page, "Top.md");
    // The server takes the folder's move at once, but its answer reaches the page only once
    // released: the page learns the move from the server's listing first, the tabs still at the
    // old name.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let held = false;
    await page.route(/\/api\/(notes|folders)\/[^/?]+(\?.*)?$/, async (route) => {
      if (route.request().method() !== "PATCH") return route.continue();
      const response = await route.fetch();
      held = true;
      await released;
      await route.fulfill({ response });
    });
    const asked = [];
    page.on("request", (request) => asked.push(request.url()));
    // The listing read, then the titles read again once the registry has taken it.
    const listingTaken = () => {
      const read = asked.findIndex((url) => /\/api\/notes\?/.test(url));
      return read >= 0 && asked.slice(read).some((url) => url.endsWith("/ipc/list_note_titles"));
    };
    await treeItem(page, "Garden").focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Rename Garden" });
    await expect(field).toBeFocused();
    await field.fill("Vireo3");
    await page.keyboard.press("Enter");
    await expect.poll(() => held, { timeout: 30_000 }).toBe(true);
    await expect.poll(listingTaken, { timeout: 30_000 }).toBe(true);
    const tabs = page.getByRole("tablist", { name: "Open files" }).getByRole("tab");
    expect(await tabs.evaluateAll((all) => all.map((t) => t.title))).toContain("Garden/Beech.md");
    await page.keyboard.press("Control+Tab");
    const open = page.locator(".editor-column[data-path]");
    await expect(open).toHaveAttribute("data-path", "Garden/Beech.md");
    release();
    await expect(open).toHaveAttribute("data-path", "Vireo3/Beech.md", { timeout: 30_000 });
    await expect.poll(serverPaths, { timeout: 30_000 }).toEqual(["Top.md", "Vireo3/Beech.md", "Vireo3/Oak.md"]);
  });
});
