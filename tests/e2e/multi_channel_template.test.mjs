// A template that makes several channels, on the product page through a real host and the
// stand-in: Home and Money are made as new channels with their own first files, and Board, which
// the workspace already has on this computer, only gets what it is missing.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures.mjs";
import { channelFolderOf as folderOf } from "./filesOnDisk.mjs";
import {
  downloadFromPicker,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";

const guide = (folder) => ({
  path: `${folder}/${folder} Guide.md`,
  content: `# ${folder} of {{vault.name}}\n`,
});
const moduleOf = (id, folder) => ({
  id,
  name: folder,
  version: "1",
  folder,
  summary: folder,
  home_line: "",
  setup_questions: [],
  obsidian_settings: {},
  files: [guide(folder)],
});

// Home, a Money channel made of one module and a Board channel made of the extras' Board folder.
const club = {
  format: 3,
  library: { version: "1" },
  template: {
    id: "club",
    name: "Club",
    version: "1",
    kind: "modular",
    summary: "A club's channels.",
    one_line: "Home, money and the board, each its own channel.",
    modules: { core: ["people", "money"], optional: [] },
    start: { read: "Home.md", prompt: "Set it up." },
  },
  spine: {
    version: "1",
    files: [
      { path: "Home.md", content: "# {{vault.name}}\n" },
      { path: ".obsidian/app.json", content: "{}\n" },
    ],
  },
  modules: [moduleOf("people", "People"), moduleOf("money", "Money")],
  overrides: [],
  setup_questions: "",
  extras: [
    { path: "Board/Board Guide.md", content: "# Board\n" },
    { path: "Board/Minutes.md", content: "# Minutes from the template\n" },
  ],
  variants: [],
  module_folders: ["People", "Money"],
  pattern: {
    channels: [
      {
        id: "home",
        name: "Home",
        summary: "",
        optional: false,
        home: true,
        modules: [],
        folders: [],
      },
      {
        id: "money",
        name: "Money",
        summary: "The accounts.",
        optional: false,
        modules: ["money"],
        folders: [],
      },
      {
        id: "board",
        name: "Board",
        summary: "The board's papers.",
        optional: true,
        modules: [],
        folders: ["Board"],
      },
    ],
    links: [{ from: "money", to: "home" }],
  },
};

const filesIn = (folder) =>
  fs
    .readdirSync(folder, { recursive: true })
    .filter(
      (p) =>
        !p.startsWith(".context") && fs.statSync(path.join(folder, p)).isFile(),
    )
    .sort();

test("a template of several channels makes the new ones and adds only what is missing to the one the workspace has", async ({
  page,
}) => {
  test.slow();
  const { standin, org } = await standinWithAcme();
  standin.state.templates.set("club", club);
  const board = standin.state.addVault({
    organizationId: org.id,
    name: "Board",
  });
  const consoleLines = [];
  page.on("console", (m) =>
    consoleLines.push({ type: m.type(), text: m.text() }),
  );
  await onHostBeside(standin, consoleLines, async (server) => {
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, "Board");
    // The folder's channel record is written once the first sync has run.
    await expect
      .poll(() => folderOf(server.home, board.id), { timeout: 30_000 })
      .not.toBeNull();
    const boardFolder = folderOf(server.home, board.id);
    fs.writeFileSync(
      path.join(boardFolder, "Minutes.md"),
      "# Our own minutes\n",
    );

    await page
      .getByRole("button", { name: "Add a channel or a workspace" })
      .press("Enter");
    await page.getByRole("menuitem", { name: "New channel…" }).press("Enter");
    let box = page.getByRole("dialog", { name: "Create a channel in Acme" });
    await box.getByRole("button", { name: /From a template/ }).press("Enter");
    box = page.getByRole("dialog", { name: "Choose a starting point" });
    await box.getByRole("listbox", { name: "Templates" }).focus();
    await page.keyboard.press("ArrowDown");
    await expect(box.getByRole("option", { selected: true })).toContainText(
      "Club",
    );
    await expect(box.getByRole("button", { name: "Use Club" })).toBeEnabled();
    await box.getByRole("button", { name: "Use Club" }).press("Enter");

    box = page.getByRole("dialog", { name: "Channels it makes" });
    await expect(box).toContainText(
      "Club makes 3 channels, so each can be shared with different people.",
    );
    await expect(box).toContainText("There is already a channel called Board.");
    await box.getByRole("button", { name: "Use Board" }).press("Enter");
    await expect(box).toContainText(
      "Adds to the existing channel Board: only what it is missing, and nothing it has is changed.",
    );
    await expect(box.getByRole("button", { name: "Continue" })).toBeEnabled();
    await box.getByRole("button", { name: "Continue" }).press("Enter");

    box = page.getByRole("dialog", { name: "Choose where they live" });
    await expect(box).toContainText("adds to the existing channel Board");
    // The new view puts the focus on its first control once it is shown; keys go on from there.
    await expect(
      box.getByRole("button", { name: "Change", exact: true }),
    ).toBeFocused();
    // Create waits for each new channel's proposed folder; a key pressed on it before that would land
    // on the view's first control.
    const create = box.getByRole("button", { name: "Create 3 channels" });
    await expect(create).toBeEnabled({ timeout: 30_000 });
    await create.press("Enter");
    box = page.getByRole("dialog", { name: /^Making 3 channels/ });
    await expect(box.getByRole("button", { name: "Done" })).toBeEnabled({
      timeout: 60_000,
    });
    await expect(box).toContainText(
      "Made. 2 files added to Board; 1 were already there and were left as they are.",
    );
    await expect(box.locator(".making-rows li")).toHaveText([
      /^Ready\s*Home/,
      /^Ready\s*Money/,
      /^Ready\s*Board/,
    ]);

    // On the server: Home and Money are new channels of Acme, and there is still one Board.
    const names = () =>
      [...standin.state.vaults.values()]
        .filter((v) => v.organizationId === org.id)
        .map((v) => v.name)
        .sort();
    expect(names()).toEqual(["Board", "Home", "Money"]);
    const made = (name) =>
      [...standin.state.vaults.values()].find((v) => v.name === name);
    // On disk: each made channel holds its own files, Board kept its own minutes.
    const homeFolder = folderOf(server.home, made("Home").id);
    const moneyFolder = folderOf(server.home, made("Money").id);
    expect(filesIn(homeFolder)).toEqual([
      path.join(".obsidian", "app.json"),
      "Home.md",
      path.join("People", "People Guide.md"),
    ]);
    expect(fs.readFileSync(path.join(homeFolder, "Home.md"), "utf8")).toBe(
      "# Home\n",
    );
    expect(filesIn(moneyFolder)).toEqual([
      path.join(".obsidian", "app.json"),
      "Money Guide.md",
    ]);
    expect(
      fs.readFileSync(path.join(moneyFolder, "Money Guide.md"), "utf8"),
    ).toBe("# Money of Home\n");
    expect(filesIn(boardFolder)).toEqual([
      path.join(".obsidian", "app.json"),
      "Board Guide.md",
      "Minutes.md",
    ]);
    expect(fs.readFileSync(path.join(boardFolder, "Minutes.md"), "utf8")).toBe(
      "# Our own minutes\n",
    );
  });
});
