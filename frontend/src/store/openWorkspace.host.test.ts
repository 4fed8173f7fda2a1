// @vitest-environment node
// Opening workspaces and channels through the store on a real `tavlen --serve`, with the stand-in
// as the sync server and a screen sync double that primes at once.
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { memoryStorage } from "../server/testing/memoryStorage";
import { createAppStore } from "./appStore";
import { boundFolders } from "./boundFolders";
import { serverMap } from "./folderRecords";
import { currentNotices } from "../bridge/notices";
import { signedInStore } from "./testing/signedInStore";

let standin: Standin;
let host: ServedHost;
let ada: { id: string; token: string; orgId: string; notesId: string };

beforeAll(async () => {
  standin = await startStandin();
  host = await serveForPage();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const org = standin.state.addOrg({ name: "Team", ownerId: user.id });
  const notes = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  ada = { id: user.id, token: standin.signIn(user.email), orgId: org.id, notesId: notes.id };
}, 30_000);
afterAll(async () => {
  await stopServed(host);
  await standin?.stop();
});
beforeEach(() => vi.stubGlobal("localStorage", memoryStorage()));
afterEach(() => vi.unstubAllGlobals());

/** The store with Ada signed in on the stand-in. */
const adaStore = () => signedInStore(standin, ada);

/** A workspace of Ada's with one channel on the stand-in. */
async function workspace(orgName: string, channelName: string) {
  const org = standin.state.addOrg({ name: orgName, ownerId: ada.id });
  const vault = standin.state.addVault({ organizationId: org.id, name: channelName });
  return { orgId: org.id, vaultId: vault.id };
}

/**
 * A channel whose folder is in its workspace's folder, holds the note "a.md", carries the channel's
 * identity record and is open and synced on screen.
 */
async function syncedChannel(store: Awaited<ReturnType<typeof adaStore>>["store"], orgName: string, name: string) {
  const { orgId, vaultId } = await workspace(orgName, name);
  await store.getState().refreshVault();
  const parent = join(host.home, orgName);
  await commands.setWorkspaceFolder(
    { server: standin.url, orgId, accountUserId: ada.id, orgName } as unknown as string,
    parent,
  );
  const folder = join(parent, name);
  await store.getState().applyVaultFolder(orgId, folder, { create: true, newFolder: true, vaultId, deferSync: true });
  writeFileSync(join(folder, "a.md"), "kept");
  const record = { organizationId: orgId, serverVaultId: vaultId, accountUserId: ada.id, server: standin.url };
  await commands.setVaultConfig(JSON.stringify(record), {
    epoch: store.getState().vault!.epoch,
    vault: store.getState().vault!.key,
  });
  await store.getState().setActiveOrganization(orgId);
  expect(store.getState().vault?.path).toBe(folder);
  await vi.waitFor(() => expect(store.getState().syncEnabled).toBe(true), { timeout: 20_000 });
  return { orgId, vaultId, folder };
}

const stampOf = (folder: string) =>
  JSON.parse(readFileSync(join(folder, ".context", "config.json"), "utf8")) as Record<string, unknown>;

describe("opening a workspace's channel", { timeout: 60_000 }, () => {
  it("asks where the workspace's folder goes, offers the download, then makes, opens and syncs the channel", async () => {
    const { store, enabled } = await adaStore();
    await store.getState().setActiveOrganization(ada.orgId);
    const asked = store.getState().pendingWorkspaceFolder!;
    expect(asked.proposed).toBe(join(host.home, "Team"));
    expect(asked.refused).toBeNull();
    await store.getState().confirmWorkspaceFolder();
    const offer = store.getState().pendingChannelDownload!;
    expect(offer.channels.map((c) => [c.name, c.path, c.ticked])).toEqual([
      ["Notes", join(host.home, "Team", "Notes"), true],
    ]);
    await store.getState().downloadChannels();
    const folder = join(host.home, "Team", "Notes");
    await vi.waitFor(() => expect(enabled).toContainEqual({ vaultId: ada.notesId, path: folder }), { timeout: 10_000 });
    expect(store.getState().vault?.path).toBe(folder);
    expect(store.getState().syncEnabled).toBe(true);
    expect(boundFolders(standin.url)[ada.notesId]).toBe(folder);
  });

  it("finds a channel's folder again after it was renamed outside the program", async () => {
    const { store, enabled } = await adaStore();
    const { orgId, vaultId, folder } = await syncedChannel(store, "Moves", "Plans");
    await store.getState().closeLocalVault();
    const moved = join(host.home, "Moves", "Plans old");
    renameSync(folder, moved);
    await store.getState().setActiveOrganization(orgId);
    expect(store.getState().vault?.path).toBe(moved);
    expect(boundFolders(standin.url)[vaultId]).toBe(moved);
    await vi.waitFor(() => expect(enabled.at(-1)).toEqual({ vaultId, path: moved }), { timeout: 20_000 });
    expect(currentNotices().map((n) => n.text)).toContain(
      "Plans was renamed to Plans old. Tavlen now syncs Plans from there.",
    );
  });

  it("offers the folder rename when the channel is renamed, and reopens the channel at the new path", async () => {
    const { store } = await adaStore();
    const { vaultId, folder } = await syncedChannel(store, "Names", "Drafts");
    await expect(store.getState().renameVault("Ideas")).resolves.toEqual({
      folder: "offered",
      path: folder,
      to: "Ideas",
    });
    const target = join(host.home, "Names", "Ideas");
    expect(store.getState().folderRenameOffer).toMatchObject({
      vaultId,
      path: folder,
      target,
      from: "Drafts",
      to: "Ideas",
    });
    store.setState({ openTabs: ["a.md"] });
    await expect(store.getState().acceptFolderRename()).resolves.toEqual({ folder: "renamed", path: target });
    expect(store.getState().openTabs).toEqual(["a.md"]);
    expect(existsSync(join(target, "a.md"))).toBe(true);
    expect(store.getState().vault?.path).toBe(target);
    expect(boundFolders(standin.url)[vaultId]).toBe(target);
    expect(store.getState().folderRenameOffer).toBeNull();
  });

  it("stops syncing a channel and keeps its folder with its notes", async () => {
    const { store } = await adaStore();
    const { vaultId, folder } = await syncedChannel(store, "Stops", "Log");
    await store.getState().turnOffSyncForCurrentVault();
    const stamp = stampOf(folder);
    expect(stamp.serverVaultId).toBeUndefined();
    expect(stamp.organizationId).toBeUndefined();
    expect(stamp.detachedFrom).toMatchObject({ vaultId, vaultName: "Log", serverUrl: standin.url });
    expect(readFileSync(join(folder, "a.md"), "utf8")).toBe("kept");
    expect(boundFolders(standin.url)[vaultId]).toBeUndefined();
    expect(store.getState().syncEnabled).toBe(false);
    expect(store.getState().openFolderIsSynced).toBe(false);
  });
});

describe("following gone folders and setting up channels left without a record", { timeout: 60_000 }, () => {
  it("gives the other downloaded channels their identity records in the sweep", async () => {
    const { store } = await adaStore();
    const org = standin.state.addOrg({ name: "Pair", ownerId: ada.id });
    const first = standin.state.addVault({ organizationId: org.id, name: "First" });
    const second = standin.state.addVault({ organizationId: org.id, name: "Second" });
    await store.getState().refreshVault();
    await store.getState().setActiveOrganization(org.id, { vaultId: first.id });
    await store.getState().confirmWorkspaceFolder();
    await store.getState().downloadChannels();
    const other = join(host.home, "Pair", "Second");
    await vi.waitFor(() => expect(serverMap("context.folderAccount", standin.url)[second.id]).toBe(ada.id), {
      timeout: 10_000,
    });
    expect(stampOf(other)).toMatchObject({ organizationId: org.id, serverVaultId: second.id, accountUserId: ada.id });
  });

  it("reopens the channel on screen where its folder went, and finds a background folder that moved", async () => {
    const { store, enabled } = await adaStore();
    const { vaultId, folder } = await syncedChannel(store, "Gone", "Field");
    const moved = join(host.home, "Gone", "Field notes");
    renameSync(folder, moved);
    const vault = store.getState().vault!;
    await store.getState().followVaultFolderGone({ vault: vault.key, path: vault.path });
    expect(store.getState().vault?.path).toBe(moved);
    expect(boundFolders(standin.url)[vaultId]).toBe(moved);
    await vi.waitFor(() => expect(enabled.at(-1)).toEqual({ vaultId, path: moved }), { timeout: 20_000 });

    await store.getState().closeLocalVault();
    const away = join(host.home, "Gone", "Field later");
    renameSync(moved, away);
    await store.getState().followBackgroundFolderGone(moved, "missing");
    expect(boundFolders(standin.url)[vaultId]).toBe(away);
    expect(currentNotices().map((n) => n.text)).toContain(
      "Field notes was renamed to Field later. Tavlen now syncs Field from there.",
    );
  });
});

it("opens a channel kept on this computer with nobody signed in", { timeout: 30_000 }, async () => {
  const kept = (await commands.createLocalWorkspace(host.home, "Mine", "Journal")) as { channels: { path: string }[] };
  const store = createAppStore({ fleetPassDelayMs: 60_000 });
  store.setState({ authStatus: "signed-out" });
  await store.getState().openLocalVault(kept.channels[0].path);
  expect(store.getState().vault?.path).toBe(kept.channels[0].path);
  const { orgId } = await workspace("Elsewhere", "Other");
  const stray = join(host.home, "Stray");
  mkdirSync(stray);
  await expect(store.getState().openLocalVault(stray)).rejects.toThrow(
    "This folder isn't linked to a channel, so it can't be opened.",
  );
  writeFileSync(join(stray, ".context.json"), "");
  mkdirSync(join(stray, ".context"));
  writeFileSync(
    join(stray, ".context", "config.json"),
    JSON.stringify({ organizationId: orgId, serverVaultId: "v_x" }),
  );
  await expect(store.getState().openLocalVault(stray)).rejects.toThrow("Sign in to open this channel.");
});
