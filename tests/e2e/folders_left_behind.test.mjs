// Channel folders whose channel or workspace is gone from where they came: a folder whose sync was
// stopped remembers the channel it came from, and when that channel is on another server, or can
// no longer be reached, turning sync on makes a new channel, which the channel's General page says
// first, with the channel and both servers named; and a workspace that ended on the server while
// its folder is on this computer is told of on the start screen, which offers to keep its channels
// here: the folder becomes a workspace kept on this computer, its channel kept with it, and the
// offer goes. The rejoin review of a stopped folder offers to delete only the notes the folder and the channel had
// agreed on and that are gone from the folder, never a note added to the channel since.
import fs from "node:fs";
import path from "node:path";
import { test, expect, openPage } from "./fixtures.mjs";
import { closeChannelFromMenu, withSyncedChannel } from "./signInPage.mjs";

const settings = (page) => page.getByRole("dialog", { name: "Settings" });
const goTo = (page, name) =>
  settings(page)
    .getByRole("navigation", { name: "Settings pages" })
    .getByRole("link", { name })
    .click();
const record = (folder, name) =>
  JSON.parse(fs.readFileSync(path.join(folder, ".context", name), "utf8"));

/**
 * A test over Acme's channel Plans holding Plan.md, downloaded and in sync on the page: `body` gets
 * the page and what withSyncedChannel gives.
 */
const plansTest = (name, body) =>
  test(name, ({ page, consoleLines }) =>
    withSyncedChannel(
      page,
      consoleLines,
      { "Plan.md": "# Plan\n" },
      "Plan.md",
      (...given) => body(page, ...given),
    ),
  );

/** Stops syncing Plans from its Sync page, leaving the settings open. */
async function stopSyncingPlans(page) {
  await page.getByRole("button", { name: "Channel settings" }).click();
  await goTo(page, "Sync");
  await settings(page)
    .getByRole("button", { name: "Stop syncing Plans…" })
    .click({ timeout: 10_000 });
  await page
    .getByRole("dialog", { name: "Stop syncing Plans?" })
    .getByRole("button", { name: "Stop syncing" })
    .click();
  await expect(
    page.getByRole("heading", {
      name: "Kept on this computer. Not syncing.",
    }),
  ).toBeVisible();
}

test.describe.configure({ timeout: 120_000 });

plansTest(
  "turning sync on for a folder of a channel elsewhere says first that it makes a new channel",
  async (page, folder, _listed, _text, standin, { channel: plans }) => {
    await stopSyncingPlans(page);

    const record = path.join(folder, ".context", "config.json");
    const thisHost = new URL(standin.url).host;
    const cases = [
      {
        from: { serverUrl: "https://notes.elsewhere.example/" },
        says: `This folder was part of Plans in Acme on notes.elsewhere.example. This app is connected to ${thisHost}, so turning on sync makes a new channel for it there in Acme.`,
      },
      {
        from: { vaultId: "a-channel-gone-from-the-server" },
        says: "You can no longer reach Plans in Acme, the channel this folder came from, so turning on sync makes a new channel for it in Acme.",
      },
    ];
    const read = () => JSON.parse(fs.readFileSync(record, "utf8"));
    await expect.poll(() => read().detachedFrom?.vaultName).toBe("Plans");
    for (const { from, says } of cases) {
      const kept = read();
      kept.detachedFrom = {
        ...kept.detachedFrom,
        serverUrl: standin.url,
        vaultId: plans.id,
        ...from,
      };
      fs.writeFileSync(record, JSON.stringify(kept));
      // The settings read the folder's record as they open.
      await page.keyboard.press("Escape");
      await expect(settings(page)).toHaveCount(0);
      await page.getByRole("button", { name: "Channel settings" }).click();
      await goTo(page, "General");
      const turnOn = settings(page).getByRole("region", {
        name: "Turn on sync & sharing",
      });
      await expect(turnOn.getByText(says, { exact: true })).toBeVisible();
      await expect(
        turnOn.getByRole("button", { name: "Turn on sync…" }),
      ).toBeVisible();
    }
  },
);

plansTest(
  "the start screen offers to keep the channels of a workspace that ended",
  async (page, channel, _listed, _text, standin, { server, org }) => {
    const workspace = path.dirname(channel);
    await closeChannelFromMenu(page);

    standin.state.endOrg(org.id);
    await openPage(page, server);
    const ended = page.getByRole("region", { name: "Acme has ended" });
    await expect(ended).toContainText(
      "Acme ended on the server, so its channels no longer sync.",
      { timeout: 20_000 },
    );
    await ended
      .getByRole("button", { name: "Keep its channels on this computer" })
      .click();
    await expect(
      page.locator(".toast-text").filter({
        hasText: "Acme's channels are kept on this computer, in ",
      }),
    ).toBeVisible();
    await expect(ended).toHaveCount(0);
    const kept = page.getByRole("region", { name: "Kept on this computer" });
    await expect(kept).toContainText("Acme");
    await expect(kept).toContainText("Plans");

    expect(record(workspace, "workspace.json")).toMatchObject({
      endedFrom: { orgId: org.id },
      keptOnThisComputer: true,
    });
    expect(record(channel, "config.json")).toMatchObject({
      keptOnThisComputer: true,
    });
    expect(fs.readFileSync(path.join(channel, "Plan.md"), "utf8")).toBe(
      "# Plan\n",
    );
    // Read again, the start screen no longer offers it.
    await page.reload();
    await expect(kept).toContainText("Plans", { timeout: 20_000 });
    await expect(ended).toHaveCount(0);
  },
);

plansTest(
  "the rejoin review offers to delete a note removed here, not one added to the channel since",
  async (page, folder, _listed, _text, standin, { channel }) => {
    const old = path.join(folder, "Old.md");
    fs.writeFileSync(old, "old\n");
    await expect
      .poll(
        () =>
          Object.values(record(folder, "config.json").baseline ?? {}).sort(),
        { timeout: 30_000 },
      )
      .toEqual(["Old.md", "Plan.md"]);
    await stopSyncingPlans(page);
    await expect
      .poll(() => record(folder, "config.json").detachedFrom?.vaultName)
      .toBe("Plans");

    // Someone adds a note to the channel; this folder loses one; the stop is not known here.
    standin.state.addNote({ vaultId: channel.id, relPath: "Fresh.md" });
    fs.rmSync(old);
    await page.evaluate(() => localStorage.removeItem("context.detachedHere"));
    await page.keyboard.press("Escape");
    await expect(settings(page)).toHaveCount(0);
    await page.getByRole("button", { name: "Channel settings" }).click();
    await goTo(page, "General");
    await settings(page)
      .getByRole("button", { name: "Review and rejoin…" })
      .click();
    const review = page.getByRole("alertdialog", {
      name: "Rejoin Plans in Acme?",
    });
    await expect(review).toContainText(
      "1 note or picture in the channel is missing from this folder.",
      {
        timeout: 20_000,
      },
    );
    await expect(
      review.getByRole("checkbox", { name: "Old.md" }),
    ).toBeVisible();
    await expect(
      review.getByRole("checkbox", { name: "Fresh.md" }),
    ).toHaveCount(0);
  },
);
