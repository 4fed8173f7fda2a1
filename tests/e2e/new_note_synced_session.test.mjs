// A note made from the keyboard in a synced channel opens before the server has registered it, and
// is renamed by its title meanwhile: once the channel has it, the text typed in it still reaches
// the server.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import * as signIn from "./signInPage.mjs";

test("a note made and named while its registration is slow sends the text typed in it", async ({
  page,
  consoleLines,
}) => {
  const { standin, org } = await signIn.standinWithAcme();
  await signIn.onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = signIn.addChannelsWithNotes(standin, org, {
      Plans: { "Home.md": "# Home\n" },
    });
    await signIn.signInOnPage(page, server, standin);
    await signIn.downloadInSync(page, "Plans");
    const folder = path.dirname(filesNamed(server.home, "Home.md")[0]);
    const onServer = (relPath) => {
      const note = standin.state
        .notesOf(plans.id)
        .find((n) => n.relPath === relPath);
      return note === undefined ? null : standin.docs.text(note.docId);
    };
    // The page reloads and its channel's sync starts late: the note is made before it starts,
    // and named while the sync's registration of it, at its first name, waits for its answer.
    const slowUntil = Date.now() + 5_000;
    standin.faults.set("*", {
      delayMs: 2_000,
      match: () => Date.now() < slowUntil,
    });
    let registering = false;
    standin.faults.set("POST /api/notes", {
      delayMs: 6_000,
      match: ({ body }) =>
        body?.relPath === "Untitled.md" && (registering = true),
    });
    await page.reload();
    await expect(
      page.locator(".sidebar-header .sidebar-channel-name"),
    ).toBeVisible({ timeout: 30_000 });
    await page.keyboard.press("Control+n");
    const title = page.getByRole("textbox", { name: "Note name" });
    await expect(title).toBeFocused({ timeout: 20_000 });
    await expect.poll(() => registering, { timeout: 20_000 }).toBe(true);
    await page.keyboard.type("Fresh\nwordone");
    await expect
      .poll(() => onServer("Fresh.md"), { timeout: 30_000 })
      .not.toBeNull();

    const content = page.locator(
      '.editor-column[data-path="Fresh.md"] .cm-content',
    );
    await content.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" wordtwo");
    const file = path.join(folder, "Fresh.md");
    await expect
      .poll(() => fs.readFileSync(file, "utf8"), { timeout: 15_000 })
      .toBe("wordone wordtwo");
    await expect
      .poll(() => onServer("Fresh.md"), { timeout: 30_000 })
      .toBe("wordone wordtwo");
    expect(fs.existsSync(path.join(folder, "Untitled.md"))).toBe(false);
  });
});
