// A rename in a kept channel cut off while it rewrites the links that reach the note: the page
// reloaded part-way. The links it had not reached yet follow the note once the channel shows again.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./fixtures.mjs";
import { openNote, withChannelOnPage } from "./channelOnPage.mjs";

const LINKING = 1500;

test("the links a rename had not reached when the page reloaded follow the note once the channel shows again", async ({
  page,
}) => {
  test.slow();
  const notes = { "Old name.md": "# Old\n" };
  for (let i = 0; i < LINKING; i++)
    notes[`L/n${i}.md`] = `# N${i}\n\nSee [[Old name]] here.\n`;
  await withChannelOnPage(page, notes, async (folder) => {
    const linkingTo = (name) =>
      fs
        .readdirSync(path.join(folder, "L"))
        .filter(
          (f) =>
            f.endsWith(".md") &&
            fs
              .readFileSync(path.join(folder, "L", f), "utf8")
              .includes(`[[${name}]]`),
        ).length;
    await openNote(page, "Old name.md");
    const title = page.getByRole("textbox", { name: "Note name" });
    await title.fill("New name");
    await title.press("Enter");
    await expect
      .poll(() => linkingTo("New name"), { timeout: 60_000, intervals: [20] })
      .toBeGreaterThan(0);
    fs.writeFileSync(
      path.join(folder, "L", `n${LINKING - 1}.md`),
      "# Mine\n\nSee [[Old name]] as I wrote it.\n",
    );
    await page.reload();
    expect(linkingTo("Old name")).toBeGreaterThan(1);

    await expect.poll(() => linkingTo("Old name"), { timeout: 60_000 }).toBe(1);
    expect(linkingTo("New name")).toBe(LINKING - 1);
    expect(
      fs.readFileSync(path.join(folder, "L", `n${LINKING - 1}.md`), "utf8"),
    ).toBe("# Mine\n\nSee [[Old name]] as I wrote it.\n");
    expect(fs.readFileSync(path.join(folder, "L", "n0.md"), "utf8")).toBe(
      "# N0\n\nSee [[New name]] here.\n",
    );
    expect(fs.existsSync(path.join(folder, "Old name.md"))).toBe(false);
  });
});
