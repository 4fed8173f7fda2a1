// Signing the page in to the stand-in as a person would, with the browser's half played by the
// test: the address the page asks the host to open is followed here, and the page's secrets are
// kept by the test, as a test machine has no credential store.
import { expect, keepSecretsInTheTest, openPage } from "./fixtures.mjs";
import { startStandin } from "../standin/server.mjs";
import { startServe } from "../host/support.mjs";
import path from "node:path";
import { filesNamed } from "./filesOnDisk.mjs";

/** Plays the browser: every address the page asks the host to open is fetched by the test. */
export async function followOpenedAddresses(page) {
  await page.route(
    (url) => url.pathname.endsWith("open-url"),
    async (route) => {
      const { url } = JSON.parse(route.request().postData() ?? "{}");
      await fetch(url);
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: "null",
      });
    },
  );
}

/**
 * Downloads the channel `name` of the workspace `org` into the places the page offers first and
 * waits until it is the channel on screen. `open` starts it: a click on its row somewhere.
 */
export async function downloadChannel(page, name, open) {
  await open();
  const where = page.getByRole("dialog", {
    name: /^Where should .* live on this computer\?$/,
  });
  const download = page.getByRole("dialog", {
    name: `Download ${name} to this computer`,
  });
  await expect(where.or(download)).toBeVisible({ timeout: 20_000 });
  if (await where.isVisible())
    await where.getByRole("button", { name: "Use this folder" }).click();
  await download.getByRole("button", { name: "Download here" }).click();
  await expect(
    page.locator(".sidebar-header .sidebar-channel-name"),
  ).toHaveText(name, { timeout: 30_000 });
}

/** A fresh stand-in with Ada, who owns the workspace Acme; answers the stand-in and the workspace. */
export async function standinWithAcme() {
  const standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
  const org = standin.state.addOrg({ name: "Acme", ownerId: ada.id });
  return { standin, ada, org };
}

/**
 * Adds to the workspace `org` of `standin` a channel for each name in `channels`, holding a note
 * with its text at each path of that name's value; answers the channels by name.
 */
export function addChannelsWithNotes(standin, org, channels) {
  const added = {};
  for (const [name, notes] of Object.entries(channels)) {
    const vault = standin.state.addVault({ organizationId: org.id, name });
    for (const [relPath, text] of Object.entries(notes)) {
      const { docId } = standin.state.addNote({ vaultId: vault.id, relPath });
      standin.docs.setText(docId, text);
    }
    added[name] = vault;
  }
  return added;
}

/**
 * Runs `body` with a fresh stand-in whose workspace Acme has the channel Plans with the note
 * Plan.md, beside a fresh real host; both are stopped in any case.
 */
export async function withPlansNote(body) {
  const { standin, ada, org } = await standinWithAcme();
  const server = await startServe();
  try {
    const vault = standin.state.addVault({
      organizationId: org.id,
      name: "Plans",
    });
    const { docId } = standin.state.addNote({
      vaultId: vault.id,
      relPath: "Plan.md",
    });
    await body({ standin, ada, org, server, docId });
  } finally {
    await server.stop();
    await standin.stop();
  }
}

/** Points the real page of `server` at `standin` and signs in through the browser. */
export async function signInOnPage(page, server, standin) {
  await server.ok("set_server_url", { url: standin.url });
  await followOpenedAddresses(page);
  await keepSecretsInTheTest(page);
  await openPage(page, server);
  await page
    .getByRole("button", { name: "Continue with Google" })
    .click({ timeout: 20_000 });
}

/**
 * Downloads the channel `name` of `workspace` (Acme unless told) from the start screen's list of
 * channels: its row, or, when it is not among the rows shown, from the list "Show all" opens.
 */
export async function downloadFromPicker(page, name, workspace = "Acme") {
  const channels = page.getByRole("region", { name: "Your channels" });
  const row = new RegExp(`${name} · ${workspace}`);
  await downloadChannel(page, name, async () => {
    const shown = channels.getByRole("button", { name: row });
    const showAll = channels.getByRole("button", { name: /^Show all/ });
    await expect(shown.or(showAll).first()).toBeVisible({ timeout: 20_000 });
    if ((await shown.count()) > 0) return shown.click({ timeout: 20_000 });
    await showAll.click();
    await page
      .getByRole("dialog", { name: /^All channels/ })
      .getByRole("button", { name: row })
      .click({ timeout: 20_000 });
  });
}

/** Downloads the channel `name` of Acme from the start screen and waits until it is in sync. */
export async function downloadInSync(page, name) {
  await downloadFromPicker(page, name);
  await expect(page.locator(".sidebar-header .sync-chip")).toHaveText(
    "In sync",
    { timeout: 30_000 },
  );
}

/** Closes the channel on screen from Ada's account menu, back to the start screen. */
export async function closeChannelFromMenu(page) {
  await page.getByRole("button", { name: /^Ada/ }).click();
  await page.getByRole("menuitem", { name: /Close channel/ }).click();
}

/**
 * Signs in on the real page and downloads the channels `first` and then `second` of Acme from the
 * start screen, going back to it through the account menu between them: `second` is on screen.
 */
export async function downloadTwoChannels(
  page,
  server,
  standin,
  first,
  second,
) {
  await signInOnPage(page, server, standin);
  // Closed before its first sync has written the folder's channel record, the folder would stay
  // without one; the tests that use this mean a channel that finished downloading.
  await downloadInSync(page, first);
  await closeChannelFromMenu(page);
  await downloadFromPicker(page, second);
}

/**
 * Runs `body` with a fresh real host (`tavlen --serve`) beside `standin`: the page's console lines
 * are printed when it fails, and both are stopped in any case.
 */
export async function onHostBeside(
  standin,
  consoleLines,
  body,
  serveOptions = {},
) {
  const server = await startServe(serveOptions);
  try {
    await body(server);
  } catch (error) {
    console.log(consoleLines.map((l) => `${l.type} ${l.text}`).join("\n"));
    throw error;
  } finally {
    await server.stop();
    await standin.stop();
  }
}

/**
 * A synced channel Plans holding `notes` (one of them, `top`, at the channel's top), downloaded on
 * the page of a fresh host beside a fresh stand-in: `use` gets the channel's folder, a listing of
 * the server's notes (doc id → path), once the server lists them all, the server's text of a doc,
 * the stand-in, and {server, org, channel}: the host, the workspace Acme and the channel's record.
 */
export async function withSyncedChannel(page, consoleLines, notes, top, use) {
  const { standin, org } = await standinWithAcme();
  await onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = addChannelsWithNotes(standin, org, {
      Plans: notes,
    });
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    const folder = path.dirname(filesNamed(server.home, top)[0]);
    const listed = () =>
      new Map(standin.state.notesOf(plans.id).map((n) => [n.docId, n.relPath]));
    await expect
      .poll(() => listed().size, { timeout: 30_000 })
      .toBe(Object.keys(notes).length);
    await use(folder, listed, (docId) => standin.docs.text(docId), standin, {
      server,
      org,
      channel: plans,
    });
  });
}
