// Several members of one workspace, each on a computer of their own: a real `tavlen --serve` with
// its own home and the shipped page in a browser context of its own, signed in to one stand-in.
import { expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";

/**
 * Runs `body(standin, join, hostOf)` with a fresh stand-in; `join(person, channel, workspace,
 * prepare)` starts a computer signed in as `person` with `channel` of `workspace` downloaded and
 * synced, `prepare(page)` run on its page before the page first loads, and answers its page;
 * `hostOf(page)` answers that computer's host. Every computer and the stand-in
 * are stopped afterwards; a failure prints each page's last console lines.
 */
export async function withTeam(browser, body) {
  const standin = await startStandin();
  const computers = [];
  const join = async (person, channel, workspace, prepare = async () => {}) => {
    const server = await startServe();
    const context = await browser.newContext();
    const page = await context.newPage();
    const lines = [];
    page.on("console", (m) =>
      lines.push(`${person.name} ${m.type()} ${m.text()}`),
    );
    computers.push({ server, context, lines, page });
    await prepare(page);
    standin.state.browserUser = person;
    await signInOnPage(page, server, standin);
    await downloadFromPicker(page, channel, workspace);
    await expect(page.locator(".sync-pill.tone-synced")).toBeVisible({
      timeout: 30_000,
    });
    return page;
  };
  try {
    const hostOf = (page) => computers.find((c) => c.page === page).server;
    await body(standin, join, hostOf);
  } catch (error) {
    for (const { lines } of computers)
      console.log(lines.slice(-100).join("\n"));
    throw error;
  } finally {
    for (const { context, server } of computers) {
      await context.close();
      await server.stop();
    }
    await standin.stop();
  }
}
