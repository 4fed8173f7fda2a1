// Push-to-talk between two computers on one synced channel: each is a real `tavlen --serve` with
// its own copy of the channel, a page in a browser of its own and a person of its own, against
// the sync server stand-in. Chromium's fake microphone speaks for Ada; holding Space on her talk
// control makes Bo's page say she is talking and play her voice. The control is kept as a
// screenshot idle, live and receiving, in both themes, each checked with axe.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  expect,
  openTestPage,
  startTestPagesServe,
  test,
} from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import config from "./playwright.config.mjs";
import AxeBuilder from "../../frontend/node_modules/@axe-core/playwright/dist/index.mjs";

// The suite's browser, with a microphone that needs no asking and sound that needs no click first
// on the page that only listens.
test.use({
  launchOptions: {
    ...config.use.launchOptions,
    args: [
      ...config.use.launchOptions.args,
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      "--autoplay-policy=no-user-gesture-required",
    ],
  },
});

/** A computer: its own host with the channel's folder stamped as synced for `person`. */
async function computer(standin, ids, person) {
  const home = fs.mkdtempSync(
    path.join(os.tmpdir(), `tavlen-talk-${person.name.toLowerCase()}-`),
  );
  const folder = path.join(home, "Documents", "Notes");
  fs.mkdirSync(path.join(folder, ".context"), { recursive: true });
  const stamp = {
    organizationId: ids.org,
    serverVaultId: ids.vault,
    accountUserId: person.id,
    server: standin.url,
  };
  fs.writeFileSync(
    path.join(folder, ".context", "config.json"),
    JSON.stringify(stamp),
  );
  const door = await startTestPagesServe({ home });
  const query = new URLSearchParams({
    standin: standin.url,
    auth: standin.signIn(person.email),
    user: person.id,
    name: person.name,
    org: ids.org,
    vault: ids.vault,
    folder,
  });
  return { door, query: `&${query}` };
}

/** Checks the control with axe and keeps a screenshot of the header, in each theme. */
async function shoot(page, testInfo, name) {
  for (const theme of ["light", "dark"]) {
    await page.evaluate(
      (t) => document.documentElement.setAttribute("data-theme", t),
      theme,
    );
    const { violations } = await new AxeBuilder({ page })
      .include(".talk-control")
      .analyze();
    const serious = violations.filter(
      (v) => v.impact === "serious" || v.impact === "critical",
    );
    expect(serious.map((v) => `${name} ${theme} ${v.id}`)).toEqual([]);
    await page
      .locator(".main-header")
      .screenshot({ path: testInfo.outputPath(`talk-${name}-${theme}.png`) });
  }
}

test("holding Space on Ada's talk control is heard on Bo's page", async ({
  browser,
}, testInfo) => {
  const standin = await startStandin();
  const doors = [];
  const contexts = [];
  try {
    const ada = standin.state.addUser({
      email: "ada@example.test",
      name: "Ada",
    });
    const bo = standin.state.addUser({ email: "bo@example.test", name: "Bo" });
    const org = standin.state.addOrg({ name: "Team", ownerId: ada.id });
    standin.state.addMember(org.id, bo.id);
    const vault = standin.state.addVault({
      organizationId: org.id,
      name: "Notes",
    });
    const ids = { org: org.id, vault: vault.id };
    const pages = [];
    for (const person of [ada, bo]) {
      const { door, query } = await computer(standin, ids, person);
      doors.push(door);
      const context = await browser.newContext();
      contexts.push(context);
      const page = await context.newPage();
      await openTestPage(page, door, "talk", query);
      pages.push(page);
    }
    const [a, b] = pages;
    for (const page of pages)
      await expect
        .poll(() => page.evaluate(() => window.voice?.live() ?? false), {
          timeout: 30_000,
        })
        .toBe(true);

    const talk = a.getByRole("button", { name: "Push to talk" });
    await expect(talk).toHaveAttribute("title", "Press and hold to talk");
    await shoot(a, testInfo, "idle");

    await talk.focus();
    await a.keyboard.down(" ");
    await expect(a.locator(".talk-button")).toHaveClass(/\blive\b/);
    const heard = b.getByRole("button", {
      name: "Ada is talking. Press and hold to talk",
    });
    await expect(heard).toHaveClass(/\breceiving\b/);
    await expect(b.getByRole("status")).toHaveText("Ada is talking");
    await expect
      .poll(() => b.evaluate(() => window.voice.played()))
      .toBeGreaterThan(2);
    await shoot(a, testInfo, "live");
    await shoot(b, testInfo, "receiving");

    // Letting go ends the stream: Bo's page stops saying anyone is talking.
    await a.keyboard.up(" ");
    await expect(a.locator(".talk-button")).not.toHaveClass(/\blive\b/);
    await expect(
      b.getByRole("button", { name: "Push to talk" }),
    ).not.toHaveClass(/\breceiving\b/);
    await expect(b.getByRole("status")).toHaveCount(0);
    // Nothing came back to Ada's own page.
    expect(await a.evaluate(() => window.voice.played())).toBe(0);
  } finally {
    for (const context of contexts) await context.close();
    for (const door of doors) await door.stop();
    await standin.stop();
  }
});
