// Push-to-talk between two computers on one synced channel: each is a real `tavlen --serve` with
// its own home, the real page in a browser of its own signed in as a person of its own, and the
// channel downloaded from the sync server stand-in. Chromium's fake microphone speaks for Ada;
// holding Space on her talk control makes Bo's page say she is talking and play her voice. The
// control is kept as a screenshot idle, live and receiving, in both themes, each checked with axe.
import { expect, test } from "./fixtures.mjs";
import { withTeam } from "./teamComputers.mjs";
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

/** Counts the sound buffers the page starts playing, in `window.__buffersStarted`. */
async function countPlayedSound(page) {
  await page.addInitScript(() => {
    window.__buffersStarted = 0;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      window.__buffersStarted += 1;
      return start.apply(this, args);
    };
  });
}
const played = (page) => page.evaluate(() => window.__buffersStarted);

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
  test.slow();
  await withTeam(browser, async (standin, join) => {
    const ada = standin.state.addUser({
      email: "ada@example.test",
      name: "Ada",
    });
    const bo = standin.state.addUser({ email: "bo@example.test", name: "Bo" });
    const org = standin.state.addOrg({ name: "Team", ownerId: ada.id });
    standin.state.addMember(org.id, bo.id);
    // The stand-in lists a channel's access as it keeps it; Bo's is given in the page's own words,
    // "edit", which lets a member's page show the talk control.
    standin.state.addVault({
      organizationId: org.id,
      name: "Notes",
      access: { [ada.id]: "write", [bo.id]: "edit" },
    });
    const a = await join(ada, "Notes", "Team", countPlayedSound);
    const b = await join(bo, "Notes", "Team", countPlayedSound);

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
    await expect(b.locator(".talk-control").getByRole("status")).toHaveText(
      "Ada is talking",
    );
    await expect.poll(() => played(b)).toBeGreaterThan(2);
    await shoot(a, testInfo, "live");
    await shoot(b, testInfo, "receiving");

    // Letting go ends the stream: Bo's page stops saying anyone is talking.
    await a.keyboard.up(" ");
    await expect(a.locator(".talk-button")).not.toHaveClass(/\blive\b/);
    await expect(
      b.getByRole("button", { name: "Push to talk" }),
    ).not.toHaveClass(/\breceiving\b/);
    await expect(b.locator(".talk-control").getByRole("status")).toHaveCount(0);
    // Nothing came back to Ada's own page.
    expect(await played(a)).toBe(0);
  });
});
