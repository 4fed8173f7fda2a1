// A note renamed in the file manager on one computer while a teammate's edit of it is on its way
// (the host tells the page of the rename a moment later): on two computers, each a real host with
// the shipped page, one stand-in. The edit lands in the renamed file, the note keeps its id at the
// new name on the server and on both disks, and its old file does not come back.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { treeItem } from "./channelOnPage.mjs";

const read = (folder, name) =>
  fs.existsSync(path.join(folder, name))
    ? fs.readFileSync(path.join(folder, name), "utf8")
    : null;

test("a note renamed on disk as a teammate's edit of it comes keeps the edit under its new name on both computers, and its old file does not come back", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join, hostOf) => {
    const { ada, bo, vault, docIds } = adaAndBoInPlans(standin, {
      "Plan.md": "# Plan\n",
      "Other.md": "other\n",
    });
    const adaPage = await join(ada, "Plans", "Acme");
    const boPage = await join(bo, "Plans", "Acme");
    const [onA, onB] = [adaPage, boPage].map((p) =>
      channelFolder(hostOf(p).home, "Plan.md"),
    );
    // Bo's program runs again: its channel starts from the notes already on its disk.
    const hellos = () =>
      standin.channels.hellos.filter((h) => h.userId === bo.id).length;
    const before = hellos();
    await boPage.reload();
    await expect(boPage.locator(".sync-pill.tone-synced")).toBeVisible({
      timeout: 30_000,
    });
    await expect.poll(hellos, { timeout: 30_000 }).toBeGreaterThan(before);
    await expect(treeItem(boPage, "Plan.md")).toBeVisible();
    // The start's passes have ended (nobody asked the server for 1.5 s): a pass that reads the
    // tree in the moment of the rename is a case of its own.
    let seen = -1;
    let since = Date.now();
    await expect
      .poll(
        () => {
          if (standin.requests.length !== seen)
            [seen, since] = [standin.requests.length, Date.now()];
          return Date.now() - since >= 1_500;
        },
        { timeout: 30_000 },
      )
      .toBe(true);

    fs.renameSync(path.join(onB, "Plan.md"), path.join(onB, "Plan B.md"));
    const edited = "# Plan\n\nfrom Ada\n";
    standin.docs.setText(docIds["Plan.md"], edited);

    const listed = () =>
      standin.state
        .notesOf(vault.id)
        .map(
          (n) =>
            `${n.docId === docIds["Plan.md"] ? "plan" : "other"} ${n.relPath}`,
        )
        .sort();
    await expect
      .poll(listed, { timeout: 30_000 })
      .toEqual(["other Other.md", "plan Plan B.md"]);
    for (const folder of [onA, onB])
      await expect
        .poll(() => read(folder, "Plan B.md"), { timeout: 30_000 })
        .toBe(edited);
    for (const page of [adaPage, boPage]) {
      await expect(treeItem(page, "Plan B.md")).toBeVisible({
        timeout: 30_000,
      });
      await expect(treeItem(page, "Plan.md")).toHaveCount(0);
    }
    // A while later the old file has not come back on either computer, and nothing was added.
    await new Promise((resolve) => setTimeout(resolve, 3_000));
    for (const folder of [onA, onB]) expect(read(folder, "Plan.md")).toBeNull();
    expect(listed()).toEqual(["other Other.md", "plan Plan B.md"]);
  });
});
