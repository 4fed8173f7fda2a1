// @vitest-environment node
// Folders coming under sync through the store on a real `tavlen --serve`, with the stand-in as the
// sync server and the real channel registry registering each channel's notes: a folder on screen
// turned into a channel, an outside folder of 500 notes brought into a workspace, and a workspace
// kept on this computer synced as a whole.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import type { ServedHost } from "../native/testing/hostForTests";
import { boundFolders } from "./boundFolders";
import { hostAndStandin } from "./testing/hostAndStandin";
import { registeringSync } from "./testing/registeringSync";
import { signedInStore } from "./testing/signedInStore";

const world = hostAndStandin();
let standin: Standin;
let host: ServedHost;
let ada: { id: string; token: string };
beforeAll(() => void ({ standin, host, ada } = world));

const serverPaths = (vaultId: string) =>
  [...standin.state.notes.values()]
    .filter((n) => n.vaultId === vaultId)
    .map((n) => n.relPath)
    .sort();

function writeNotes(folder: string, notes: Record<string, string>) {
  for (const [path, text] of Object.entries(notes)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
}

/** The store signed in as Ada with a workspace of hers active, whose folder is recorded here. */
async function workspaceStore(name: string) {
  const org = standin.state.addOrg({ name, ownerId: ada.id });
  const { sync, registered } = registeringSync();
  const { store } = await signedInStore(standin, ada, { screenSync: sync });
  await store.getState().refreshVault();
  await store.getState().setActiveOrganization(org.id);
  const folder = join(host.home, `${name} folder`);
  mkdirSync(folder, { recursive: true });
  await commands.setWorkspaceFolder(
    { server: standin.url, orgId: org.id, accountUserId: ada.id, orgName: name } as unknown as string,
    folder,
  );
  return { store, registered, orgId: org.id, folder };
}

describe("folders coming under sync", { timeout: 90_000 }, () => {
  it("turning sync on for a folder kept here registers its notes on the server", async () => {
    const { store, orgId } = await workspaceStore("Local Team");
    const kept = (await commands.createLocalWorkspace(host.home, "Kept place", "Diary")) as {
      channels: { path: string }[];
    };
    const folder = kept.channels[0]!.path;
    writeNotes(folder, { "today.md": "# Today\n", "Trips/Oslo.md": "cold" });
    await store.getState().openLocalVault(folder);
    await store.getState().turnOnSyncForCurrentVault();
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === orgId)!;
    expect(boundFolders(standin.url)[channel.id]).toBe(folder);
    expect(serverPaths(channel.id)).toEqual(expect.arrayContaining(["Trips/Oslo.md", "today.md"]));
  });

  it("an outside folder of 500 notes is brought into the workspace as the host decides, and its notes registered", async () => {
    const { store, orgId, folder } = await workspaceStore("Big Team");
    const outside = join(host.home, "Elsewhere", "Archive");
    const notes: Record<string, string> = {};
    for (let i = 0; i < 500; i += 1) notes[`shelf ${i % 5}/note ${i}.md`] = `note ${i}\n`;
    writeNotes(outside, notes);
    const look = await store.getState().lookAtFolderToBringIn(orgId, outside);
    expect(look.chosen).toMatchObject({ path: outside, notes: 500, refusal: null });
    expect(look.subfolders.map((f) => f.name).sort()).toEqual(["shelf 0", "shelf 1", "shelf 2", "shelf 3", "shelf 4"]);
    const to = join(folder, "Archive");
    const [row] = await store.getState().bringFoldersIn(orgId, {
      channels: [{ name: "Archive", from: outside, to, how: { kind: "moves" }, bytes: look.chosen.bytes }],
      refused: [],
      sharing: "only-me",
    });
    expect(row).toMatchObject({ state: "done", to });
    // The host moves the folder on one disk and copies it across disks; either way it arrives whole.
    expect(existsSync(join(to, "shelf 4", "note 499.md"))).toBe(true);
    if (row!.note === null) expect(existsSync(join(outside, "shelf 0", "note 0.md"))).toBe(false);
    else expect(row!.note).toBe("Copied in, not moved: the original is still where it was.");
    expect(boundFolders(standin.url)[row!.id!]).toBe(to);
    expect(serverPaths(row!.id!)).toEqual(Object.keys(notes).sort());
    expect(((await commands.peekVaultStamp(to)) as { broughtIn?: string }).broughtIn).toBe(row!.id);
  });

  it("a workspace kept on this computer syncs as a new workspace of the same name, and is released", async () => {
    const { store } = await workspaceStore("Start Team");
    const kept = (await commands.createLocalWorkspace(host.home, "Family", "Recipes")) as {
      path: string;
      channels: { path: string }[];
    };
    writeNotes(kept.channels[0]!.path, { "soup.md": "# Soup\n" });
    const running = store.getState().syncLocalWorkspace(kept.path);
    expect(store.getState().syncLocalWorkspace(kept.path)).toBe(running);
    const synced = await running;
    expect(synced).toMatchObject({ step: "done", message: null });
    const org = [...standin.state.orgs.values()].find((o) => o.name === "Family")!;
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === org.id)!;
    expect(serverPaths(channel.id)).toContain("soup.md");
    const listed = (await commands.listLocalWorkspaces()) as { path: string }[];
    expect(listed.map((l) => l.path)).not.toContain(kept.path);
    expect(store.getState().localWorkspaceSyncs[kept.path]?.step).toBe("done");
  });
});
