// Files beside the notes sync between two people, each on a computer of their own (a real host,
// the shipped page, one stand-in): a picture pasted and a PDF dropped into a note on one computer
// reach the other's disk and show in its open note, and deleted there they leave the first; a file type
// the workspace adds makes a script show, sync and be found by search on both, and its executable
// mark goes with it.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { adaAndBoInPlans, channelFolder, withTeam } from "./teamComputers.mjs";
import { openNote, searchUntil, treeItem } from "./channelOnPage.mjs";
import { png, PDF } from "./pictures.mjs";

/**
 * Ada and Bo of the workspace Acme, each on a computer of their own with its channel Plans (one
 * note, Plan.md, of `text`) downloaded and synced: their pages, their channel folders and the records.
 */
async function plansOfAcme(standin, join, hostOf, text) {
  const { ada, bo, org, vault } = adaAndBoInPlans(standin, { "Plan.md": text });
  const adaPage = await join(ada, "Plans", "Acme");
  const boPage = await join(bo, "Plans", "Acme");
  const [onA, onB] = [adaPage, boPage].map((p) =>
    channelFolder(hostOf(p).home, "Plan.md"),
  );
  return { ada, org, vault, adaPage, boPage, onA, onB };
}

/** The channel-relative paths of the files directly in `folder/sub` (none when it is not there). */
const filesIn = (folder, sub) =>
  fs.existsSync(path.join(folder, sub))
    ? fs.readdirSync(path.join(folder, sub)).map((n) => `${sub}/${n}`)
    : [];

/** Fires on the editor the paste of one file (no `at`), or its drop at the start of the line `at`. */
async function giveFile(editor, name, type, bytes, at) {
  const box = at ? await at.boundingBox() : null;
  await editor.evaluate(
    (content, [n, t, b, point]) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(b)], n, { type: t }));
      const init = { bubbles: true, cancelable: true };
      content.dispatchEvent(
        point === null
          ? new ClipboardEvent("paste", { ...init, clipboardData: data })
          : new DragEvent("drop", {
              ...init,
              dataTransfer: data,
              clientX: point.x,
              clientY: point.y,
            }),
      );
    },
    [
      name,
      type,
      [...bytes],
      box && { x: box.x + 1, y: box.y + box.height / 2 },
    ],
  );
}

test("a picture pasted and a PDF dropped into a note on one computer reach the other's disk and note, and deleted there leave the first", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join, hostOf) => {
    const { adaPage, boPage, onA, onB } = await plansOfAcme(
      standin,
      join,
      hostOf,
      "Look: \n\nsecond\n",
    );

    const picture = png(24, 16, 90);
    // Bo has the note open before the picture is pasted: it shows once its file arrives.
    const boEditor = await openNote(boPage, "Plan.md");
    await expect(boEditor).toContainText("second", { timeout: 30_000 });
    const editor = await openNote(adaPage, "Plan.md");
    await expect(editor).toContainText("second", { timeout: 30_000 });
    await editor.locator(".cm-line").first().click();
    await adaPage.keyboard.press("End");
    await giveFile(editor, "diagram.png", "image/png", picture);
    await expect
      .poll(() => filesIn(onA, "attachments").length, { timeout: 15_000 })
      .toBe(1);
    await giveFile(
      editor,
      "spec.pdf",
      "application/pdf",
      Buffer.from(PDF),
      editor.locator(".cm-line", { hasText: "second" }),
    );
    await expect
      .poll(() => filesIn(onA, "attachments").length, { timeout: 15_000 })
      .toBe(2);
    const files = filesIn(onA, "attachments").sort();
    const [pdfPath, pngPath] = [
      files.find((f) => f.endsWith(".pdf")),
      files.find((f) => f.endsWith(".png")),
    ];

    // Both files reach B's disk as they are, and B's note links and shows the picture.
    for (const file of files)
      await expect
        .poll(
          () =>
            fs.existsSync(path.join(onB, file)) &&
            fs
              .readFileSync(path.join(onB, file))
              .equals(fs.readFileSync(path.join(onA, file))),
          {
            timeout: 60_000,
          },
        )
        .toBe(true);
    await expect
      .poll(() => fs.readFileSync(path.join(onB, "Plan.md"), "utf8"), {
        timeout: 30_000,
      })
      .toContain(`(${pngPath})`);
    expect(fs.readFileSync(path.join(onB, "Plan.md"), "utf8")).toContain(
      `![spec](${pdfPath})`,
    );
    await expect(boEditor.locator(".cm-md-pdf")).toHaveCount(1, {
      timeout: 30_000,
    });
    const shown = boEditor.locator('img.cm-md-img[alt="diagram"]');
    await expect
      .poll(() => shown.evaluate((img) => img.complete && img.naturalWidth), {
        timeout: 30_000,
      })
      .toBe(24);
    await boPage.screenshot({
      path: test.info().outputPath("picture-on-b.png"),
    });

    // Deleted on B, the picture leaves A's folder (into A's channel trash); the PDF stays.
    fs.rmSync(path.join(onB, pngPath));
    await expect
      .poll(() => fs.existsSync(path.join(onA, pngPath)), { timeout: 60_000 })
      .toBe(false);
    const trash = fs
      .readdirSync(path.join(onA, ".context", "trash"), { recursive: true })
      .map(String);
    expect(trash.some((p) => p.endsWith(path.basename(pngPath)))).toBe(true);
    expect(fs.existsSync(path.join(onA, pdfPath))).toBe(true);
  });
});

test("a file type the workspace adds makes a script show, sync and be found by search on both computers, with its executable mark", async ({
  browser,
}) => {
  test.slow();
  await withTeam(browser, async (standin, join, hostOf) => {
    const { ada, org, vault, adaPage, boPage, onA, onB } = await plansOfAcme(
      standin,
      join,
      hostOf,
      "# Plan\n",
    );
    const state = standin.state;

    fs.writeFileSync(path.join(onA, "tool.py"), "print('hello')\n");
    await expect(treeItem(adaPage, "Plan.md")).toBeVisible();
    await expect(treeItem(adaPage, "tool.py")).toHaveCount(0);

    const types = await (
      await fetch(`${standin.url}/api/orgs/${org.id}/file-types`, {
        headers: { authorization: `Bearer ${standin.signIn(ada.email)}` },
      })
    ).json();
    const stored = state.orgs.get(org.id);
    stored.fileTypes = {
      version: types.version + 1,
      entries: [
        ...types.entries,
        {
          match: "py",
          by: "extension",
          kind: "text",
          group: "scripts",
          executable: true,
        },
      ],
    };
    standin.channels.broadcast(vault.id, {
      t: "file-types-changed",
      version: stored.fileTypes.version,
    });

    for (const page of [adaPage, boPage])
      await expect(treeItem(page, "tool.py")).toBeVisible({ timeout: 30_000 });
    await expect
      .poll(
        () =>
          fs.existsSync(path.join(onB, "tool.py")) &&
          fs.readFileSync(path.join(onB, "tool.py"), "utf8"),
        {
          timeout: 30_000,
        },
      )
      .toBe("print('hello')\n");

    // The script is a note of the index on both computers: search finds it by its text.
    for (const page of [adaPage, boPage]) {
      const { dialog, field, hits } = await searchUntil(page, "hello", 1);
      await expect(hits.first()).toHaveAttribute("data-path", "tool.py");
      await field.press("Escape");
      await expect(dialog).toHaveCount(0);
    }

    fs.chmodSync(path.join(onA, "tool.py"), 0o755);
    await expect
      .poll(() => fs.statSync(path.join(onB, "tool.py")).mode & 0o100, {
        timeout: 30_000,
      })
      .toBe(0o100);
  });
});
