// The file dialogs in a browser tab: the serve door has no window to show a system dialog in, so
// the page draws its own chooser over the folders the host lists. From the keyboard alone, on the
// shipped page over a real `tavlen --serve`: Import files…, Import folder… (a folder with a
// subfolder, and a folder another notes tool kept, its own settings folder inside), Export entire
// channel…, a note's Export… through the save chooser, and, signed in to the stand-in, a folder
// another tool kept brought in as a channel, each checked on disk; a path outside the places the
// chooser may show is refused and the chooser stays; axe finds nothing serious.
import fs from "node:fs";
import path from "node:path";
import { checkInBothThemes, expect, openPage, test } from "./fixtures.mjs";
import { channelOnPage, treeItem } from "./channelOnPage.mjs";
import { startServe } from "../host/support.mjs";
import { signInOnPage, standinWithAcme } from "./signInPage.mjs";

const chooser = (page) => page.locator(".file-chooser");

/** A folder another notes tool kept: 30 notes with front matter, links and tags, a subfolder, a picture, its settings. */
function otherToolsFolder(root) {
  const files = {};
  for (let i = 1; i <= 30; i++) {
    const where = i <= 20 ? "" : "Projects/";
    files[`${where}Note ${i}.md`] =
      `---\ntags: [imported, n${i}]\ncreated: 2024-01-${String((i % 28) + 1).padStart(2, "0")}\n---\n# Note ${i}\n\n` +
      `See [[Note ${(i % 30) + 1}]] and #topic/${i % 3}.\n` +
      (i === 1 ? "\n![[diagram.png]]\n" : "");
  }
  files[".obsidian/app.json"] = '{"useMarkdownLinks":false}';
  files[".obsidian/workspace.json"] = '{"open":["Note 1.md"]}';
  for (const [relative, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.writeFileSync(path.join(root, relative), text);
  }
  // A small PNG (1×1) as the picture.
  const png = Buffer.from(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cf00000301010018dd8db00000000049454e44ae426082",
    "hex",
  );
  fs.writeFileSync(path.join(root, "diagram.png"), png);
  return { files, png };
}

/** Moves the chooser's list to the entry `name` with the arrows. */
async function arrowTo(page, name) {
  const list = chooser(page).getByRole("listbox");
  await expect(list).toBeFocused();
  await page.keyboard.press("Home");
  for (let i = 0; i < 60; i++) {
    const at =
      (await chooser(page)
        .locator(".file-chooser-entry.is-active")
        .textContent()) ?? "";
    if (at.replace(/ \(folder\)$/, "").replace(/^[▸·]/, "") === name) return;
    await page.keyboard.press("ArrowDown");
  }
  throw new Error(`the arrows never reached ${name}`);
}

/** Opens the folder `names` one after another from the folder on show, by arrows and Enter. */
async function walkInto(page, ...names) {
  for (const name of names) {
    await arrowTo(page, name);
    await page.keyboard.press("Enter");
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(
      new RegExp(`/${name}$`),
    );
  }
}

/** Types `folder` into the chooser's path field and opens it with Enter. */
async function typeFolder(page, folder) {
  const field = chooser(page).getByLabel("Folder path");
  await field.focus();
  await page.keyboard.press("Control+a");
  await page.keyboard.type(folder);
  await page.keyboard.press("Enter");
}

/** Presses the focused settings button `name` from the keyboard and waits for the chooser. */
async function pressForChooser(page, name) {
  await page.getByRole("button", { name }).focus();
  // Where the keyboard is the moment the folder's listing is drawn: in the chooser already, so
  // a key pressed as soon as the folder shows is the chooser's.
  await page.evaluate(() => {
    window.chooserFocusAtListing = undefined;
    const seen = new MutationObserver(() => {
      const box = document.querySelector(".file-chooser");
      if (box === null || box.textContent.includes("Loading…")) return;
      window.chooserFocusAtListing = box.contains(document.activeElement);
      seen.disconnect();
    });
    seen.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await page.keyboard.press("Enter");
  await expect(chooser(page)).toBeVisible();
  await expect(chooser(page).getByText("Loading…")).toHaveCount(0);
  expect(await page.evaluate(() => window.chooserFocusAtListing)).toBe(true);
}

test("import, bring in, and export through the page's own chooser, from the keyboard", async ({
  page,
}, testInfo) => {
  test.slow();
  const server = await startServe();
  try {
    const home = server.home;
    const outside = path.join(home, "Outside");
    fs.mkdirSync(path.join(outside, "Trip", "Days"), { recursive: true });
    fs.writeFileSync(path.join(outside, "Plan.md"), "# Plan\n");
    fs.writeFileSync(path.join(outside, "List.md"), "milk\n");
    fs.writeFileSync(path.join(outside, "skip.md"), "not chosen\n");
    fs.writeFileSync(path.join(outside, "Trip", "Oslo.md"), "# Oslo\n");
    fs.writeFileSync(path.join(outside, "Trip", "Days", "One.md"), "# One\n");
    const other = path.join(home, "Other tool notes");
    const { files, png } = otherToolsFolder(other);
    const channel = await channelOnPage(page, server, {
      "Home.md": "# Home\n",
    });

    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await expect(settings).toBeVisible();
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "Import and export" })
      .focus();
    await page.keyboard.press("Enter");
    const result = page.locator(".settings-result");

    // Import files…: two files marked with Space, chosen with Enter.
    await pressForChooser(page, "Import files…");
    await expect(
      page.getByRole("dialog", { name: "Choose files" }),
    ).toBeVisible();
    await checkInBothThemes(page, testInfo, ".file-chooser", "chooser-files");
    await walkInto(page, "Outside");
    await arrowTo(page, "List.md");
    await page.keyboard.press(" ");
    await arrowTo(page, "Plan.md");
    await page.keyboard.press(" ");
    await expect(chooser(page)).toContainText("2 marked");
    await page.keyboard.press("Enter");
    await expect(chooser(page)).toHaveCount(0);
    await expect(result).toHaveText("Imported 2 files.");
    expect(fs.readFileSync(path.join(channel, "Plan.md"), "utf8")).toBe(
      "# Plan\n",
    );
    expect(fs.readFileSync(path.join(channel, "List.md"), "utf8")).toBe(
      "milk\n",
    );
    expect(fs.existsSync(path.join(channel, "skip.md"))).toBe(false);

    // Import folder…: the chooser opens where the last one ended; a place outside is refused and
    // the chooser stays; the folder on show is chosen with Ctrl+Enter.
    await pressForChooser(page, "Import folder…");
    await expect(
      page.getByRole("dialog", { name: "Choose a folder" }),
    ).toBeVisible();
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(outside);
    await typeFolder(page, "/etc");
    await expect(chooser(page).getByRole("alert")).toHaveText(
      "/etc is outside the folders this chooser may show.",
    );
    await typeFolder(page, `${home}/../..`);
    await expect(chooser(page).getByRole("alert")).toContainText(
      "is not a full path to a place on this computer.",
    );
    await checkInBothThemes(page, testInfo, ".file-chooser", "chooser-refused");
    await typeFolder(page, outside);
    await walkInto(page, "Trip");
    await page.keyboard.press("Control+Enter");
    await expect(chooser(page)).toHaveCount(0);
    // The result line reads as the file import's did, so the folder's arrival is read from the disk.
    const one = path.join(channel, "Trip", "Days", "One.md");
    await expect.poll(() => fs.existsSync(one)).toBe(true);
    await expect(result).toHaveText("Imported 2 files.");
    expect(fs.readFileSync(one, "utf8")).toBe("# One\n");

    // The other tool's folder: every note, the subfolder and the picture come in as they were; the
    // tool's own settings folder stays behind, as in the window.
    await pressForChooser(page, "Import folder…");
    await page.keyboard.press("Backspace");
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(outside);
    await page.keyboard.press("Backspace");
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(home);
    await walkInto(page, "Other tool notes");
    await page.keyboard.press("Control+Enter");
    await expect(result).toHaveText(/^Imported 31 files/);
    const brought = path.join(channel, "Other tool notes");
    for (const [relative, text] of Object.entries(files)) {
      if (relative.startsWith(".obsidian/")) continue;
      expect(
        fs.readFileSync(path.join(brought, relative), "utf8"),
        relative,
      ).toBe(text);
    }
    expect(fs.readFileSync(path.join(brought, "diagram.png")).equals(png)).toBe(
      true,
    );
    expect(fs.existsSync(path.join(brought, ".obsidian"))).toBe(false);

    // Escape cancels: nothing is exported.
    await pressForChooser(page, "Export entire channel…");
    await page.keyboard.press("Escape");
    await expect(chooser(page)).toHaveCount(0);
    await expect(result).toHaveText(/^Imported 31 files/);

    // Export entire channel…: into a folder typed into the path field.
    const exports = path.join(home, "Exports");
    fs.mkdirSync(exports);
    await pressForChooser(page, "Export entire channel…");
    await typeFolder(page, exports);
    await expect(
      chooser(page).getByText("This folder is empty."),
    ).toBeVisible();
    await page.keyboard.press("Control+Enter");
    await expect(result).toHaveText("Exported the channel.");
    const copy = path.join(exports, path.basename(channel));
    expect(fs.readFileSync(path.join(copy, "Home.md"), "utf8")).toBe(
      "# Home\n",
    );
    expect(
      fs.readFileSync(
        path.join(copy, "Other tool notes", "Projects", "Note 25.md"),
        "utf8",
      ),
    ).toBe(files["Projects/Note 25.md"]);
    expect(fs.existsSync(path.join(copy, ".context"))).toBe(false);
    await page.keyboard.press("Escape");
    await expect(settings).toHaveCount(0);

    // A note's Export…: the save chooser suggests its name; Enter in the name field saves.
    await treeItem(page, "Home.md").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Export…" }).click();
    const save = page.getByRole("dialog", { name: "Save as" });
    await expect(save).toBeVisible();
    await expect(save.getByLabel("File name")).toHaveValue("Home.md");
    await checkInBothThemes(page, testInfo, ".file-chooser", "chooser-save");
    await typeFolder(page, exports);
    await save.getByLabel("File name").focus();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Home copy.md");
    await page.keyboard.press("Enter");
    await expect(save).toHaveCount(0);
    await expect(
      page.getByRole("status").filter({ hasText: "Exported Home.md" }),
    ).toBeVisible();
    expect(fs.readFileSync(path.join(exports, "Home copy.md"), "utf8")).toBe(
      "# Home\n",
    );
  } finally {
    await server.stop();
  }
});

test("a folder another tool kept becomes a channel where it is, chosen in the page's chooser from the keyboard", async ({
  page,
}, testInfo) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  const server = await startServe();
  try {
    standin.state.browserUser = ada;
    const workspaceFolder = path.join(server.home, "Acme");
    fs.mkdirSync(workspaceFolder);
    await server.ok("set_workspace_folder", {
      key: {
        server: standin.url,
        orgId: org.id,
        accountUserId: ada.id,
        orgName: "Acme",
      },
      path: workspaceFolder,
    });
    const other = path.join(server.home, "Other tool notes");
    const { files, png } = otherToolsFolder(other);
    await signInOnPage(page, server, standin);
    await page
      .getByRole("button", { name: "New channel" })
      .focus({ timeout: 20_000 });
    await page.keyboard.press("Enter");
    await page
      .getByRole("dialog", { name: "Create a channel in Acme" })
      .getByRole("button", { name: /From a folder/ })
      .focus();
    await page.keyboard.press("Enter");
    await expect(
      page.getByRole("dialog", { name: "Choose a folder" }),
    ).toBeVisible();
    await walkInto(page, "Other tool notes");
    await page.keyboard.press("Control+Enter");
    // The folder holds a folder, so the bring-in list asks which to take: all of it, as one channel.
    let box = page.getByRole("dialog", {
      name: "Choose the folders to bring in",
    });
    await box
      .getByRole("checkbox", {
        name: /^All of Other tool notes, as one channel/,
      })
      .focus();
    await page.keyboard.press("Space");
    await box.getByRole("button", { name: "Create 1 channel" }).focus();
    await page.keyboard.press("Enter");
    box = page.getByRole("dialog", { name: "Bring it into Acme?" });
    await box.getByRole("button", { name: "Bring it in" }).focus();
    await page.keyboard.press("Enter");
    box = page.getByRole("dialog", { name: "Bringing in 1 channel" });
    await expect(box.getByRole("status")).toHaveText(
      "All 1 finished, 1 brought in.",
      { timeout: 30_000 },
    );
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Other tool notes", {
      timeout: 30_000,
    });
    await expect(treeItem(page, "Note 1.md")).toBeVisible({ timeout: 30_000 });
    // The run's end stays on screen over the channel it opened, until Done closes it.
    await expect(box.getByRole("listitem")).toContainText([
      /Other tool notes\s*Brought in\./,
    ]);
    const done = box.getByRole("button", { name: "Done" });
    await expect(done).toBeEnabled();
    await checkInBothThemes(page, testInfo, ".create-channel", "bring-in-done");
    await done.focus();
    await page.keyboard.press("Enter");
    await expect(box).toHaveCount(0);
    // The folder moved into the workspace's folder whole, every file as it was, the other tool's
    // settings with it.
    const moved = path.join(workspaceFolder, "Other tool notes");
    for (const [relative, text] of Object.entries(files)) {
      expect(
        fs.readFileSync(path.join(moved, relative), "utf8"),
        relative,
      ).toBe(text);
    }
    expect(fs.readFileSync(path.join(moved, "diagram.png")).equals(png)).toBe(
      true,
    );
    expect(fs.existsSync(other)).toBe(false);
    await expect
      .poll(
        () =>
          [...standin.state.notes.values()].filter((n) =>
            n.relPath.endsWith(".md"),
          ).length,
        {
          timeout: 30_000,
        },
      )
      .toBe(30);
  } finally {
    await server.stop();
    await standin.stop();
  }
});

test("where a workspace made on this computer goes is chosen in the page's chooser", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const places = path.join(server.home, "Places");
    fs.mkdirSync(places);
    await openPage(page, server);
    await page
      .getByRole("button", { name: "Use on this computer" })
      .focus({ timeout: 20_000 });
    await page.keyboard.press("Enter");
    await expect(page.getByLabel("Workspace name")).toBeFocused();
    await page.keyboard.type("Team");
    await page.getByRole("button", { name: "Choose another folder" }).focus();
    await page.keyboard.press("Enter");
    // The chooser starts in the folder the form holds, the home folder.
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(
      server.home,
    );
    // The first letters of a name move the list to it.
    await expect(chooser(page).getByRole("listbox")).toBeFocused();
    await page.keyboard.type("pl");
    await expect(
      chooser(page).locator(".file-chooser-entry.is-active"),
    ).toContainText("Places");
    await page.keyboard.press("Enter");
    await expect(chooser(page).getByLabel("Folder path")).toHaveValue(places);
    await page.keyboard.press("Control+Enter");
    await expect(page.getByText(`In ${places}`)).toBeVisible();
    // The keys are back on the button that opened the chooser.
    await expect(
      page.getByRole("button", { name: "Choose another folder" }),
    ).toBeFocused();
    await page.getByRole("button", { name: "Make workspace" }).focus();
    await page.keyboard.press("Enter");
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toHaveText("Notes", { timeout: 20_000 });
    expect(fs.existsSync(path.join(places, "Team", "Notes"))).toBe(true);
  } finally {
    await server.stop();
  }
});

test("a folder highlighted in the list is the one chosen, by Ctrl+Enter and by the choose button", async ({
  page,
}) => {
  const server = await startServe();
  try {
    const outside = path.join(server.home, "Outside");
    fs.mkdirSync(path.join(outside, "Trip"), { recursive: true });
    fs.mkdirSync(path.join(outside, "Work"));
    fs.writeFileSync(path.join(outside, "Plan.md"), "# Plan\n");
    fs.writeFileSync(path.join(outside, "Trip", "Oslo.md"), "# Oslo\n");
    const channel = await channelOnPage(page, server, { "Home.md": "# Home\n" });
    await page.getByRole("button", { name: "Channel settings" }).focus();
    await page.keyboard.press("Enter");
    await page
      .getByRole("dialog", { name: "Settings" })
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("link", { name: "Import and export" })
      .focus();
    await page.keyboard.press("Enter");

    // Ctrl+Enter on the highlighted Trip imports Trip, not the folder on show.
    await pressForChooser(page, "Import folder…");
    await typeFolder(page, outside);
    // The typed folder on show first: arrows pressed in the folder the chooser opened in are not
    // the typed folder's.
    const inOutside = chooser(page).getByRole("listbox", { name: "In Outside" });
    await expect(inOutside).toBeVisible();
    await expect(chooser(page).locator(".file-chooser-entry.is-active")).toHaveCount(0);
    await inOutside.focus();
    await arrowTo(page, "Trip");
    await page.keyboard.press("Control+Enter");
    await expect(chooser(page)).toHaveCount(0);
    await expect.poll(() => fs.existsSync(path.join(channel, "Trip", "Oslo.md"))).toBe(true);
    expect(fs.existsSync(path.join(channel, "Outside"))).toBe(false);
    expect(fs.existsSync(path.join(channel, "Plan.md"))).toBe(false);
    // The page's buttons wait while the import runs; it has ended once it says so.
    await expect(page.locator(".settings-result")).toHaveText("Imported 1 file.");

    // The choose button, reached with Tab, exports into the highlighted Work.
    await pressForChooser(page, "Export entire channel…");
    await typeFolder(page, outside);
    await expect(inOutside).toBeVisible();
    await inOutside.focus();
    await arrowTo(page, "Work");
    const button = chooser(page).getByRole("button", { name: "Choose this folder" });
    for (let i = 0; i < 10 && !(await button.evaluate((b) => b === document.activeElement)); i++) {
      await page.keyboard.press("Tab");
    }
    await expect(button).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(page.locator(".settings-result")).toHaveText("Exported the channel.");
    expect(fs.readFileSync(path.join(outside, "Work", path.basename(channel), "Home.md"), "utf8")).toBe("# Home\n");
    expect(fs.existsSync(path.join(outside, path.basename(channel)))).toBe(false);
  } finally {
    await server.stop();
  }
});
