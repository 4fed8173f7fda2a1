// Several members of one workspace, each on a computer of their own: a real `tavlen --serve` with
// its own home and the shipped page in a browser context of its own, signed in to one stand-in.
import fs from "node:fs";
import path from "node:path";
import { expect } from "./fixtures.mjs";
import { startServe } from "../host/support.mjs";
import { startStandin } from "../standin/server.mjs";
import { downloadFromPicker, signInOnPage } from "./signInPage.mjs";

/**
 * Ada and Bo, members of the workspace Acme whose channel Plans holds `notes` (path → text) on the
 * stand-in: answers both people, the workspace, the channel and each note's document id by path.
 */
export function adaAndBoInPlans(standin, notes) {
  const state = standin.state;
  const ada = state.addUser({ email: "ada@example.test", name: "Ada" });
  const bo = state.addUser({ email: "bo@example.test", name: "Bo" });
  const org = state.addOrg({ name: "Acme", ownerId: ada.id });
  state.addMember(org.id, bo.id);
  const vault = state.addVault({ organizationId: org.id, name: "Plans" });
  const docIds = {};
  for (const [relPath, text] of Object.entries(notes)) {
    docIds[relPath] = state.addNote({ vaultId: vault.id, relPath }).docId;
    standin.docs.setText(docIds[relPath], text);
  }
  return { ada, bo, org, vault, docIds };
}

/** The folder below `home` that a channel holding the note `name` at its top was downloaded to. */
export function channelFolder(home, name) {
  const found = fs
    .readdirSync(home, { recursive: true })
    .map(String)
    .filter((p) => path.basename(p) === name && !p.includes(".context"));
  expect(found, `${name} under ${home}`).toHaveLength(1);
  return path.dirname(path.join(home, found[0]));
}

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
