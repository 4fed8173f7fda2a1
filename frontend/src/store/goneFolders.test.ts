// Following gone channel folders through the store, against a fake host and a fake REST client: the
// folder on screen, a background folder announced gone, and a channel that left the user's reach.
import { describe, expect, it, vi } from "vitest";
import { boundFolders } from "./boundFolders";
import { detachedHere } from "./folderRecords";
import { bind, notes, owner, texts, useWorld, vaultAt, world } from "./testing/fakeWorld";

useWorld();

const own = { organizationId: "o1", serverVaultId: "v1", accountUserId: "u1" };
const NOT_THERE =
  "Notes's folder is no longer there: it was at ~/Team/Notes. If you renamed or moved it, open Notes and choose it with Find it…; nothing is downloaded or deleted meanwhile.";

describe("a background folder announced gone", () => {
  it.each([
    {
      name: "its disk is not connected",
      why: "away" as const,
      moved: null,
      notice: "Notes's folder is on a disk that isn't connected. It syncs again when the disk is back.",
      bound: "/home/ada/Team/Notes",
      passes: 0,
    },
    {
      name: "it was renamed in its parent",
      why: "missing" as const,
      moved: "/home/ada/Team/Notes old",
      notice: "Notes was renamed to Notes old. Tavlen now syncs Notes from there.",
      bound: "/home/ada/Team/Notes old",
      passes: 1,
    },
    {
      name: "it moved to another parent",
      why: "missing" as const,
      moved: "/home/ada/Elsewhere/Notes",
      notice: "Notes's folder moved to ~/Elsewhere/Notes. Tavlen now syncs it from there.",
      bound: "/home/ada/Elsewhere/Notes",
      passes: 1,
    },
    {
      name: "it is nowhere to be found",
      why: "missing" as const,
      moved: null,
      notice: NOT_THERE,
      bound: "/home/ada/Team/Notes",
      passes: 0,
    },
  ])("says so when $name", async ({ why, moved, notice, bound, passes }) => {
    bind("v1", "/home/ada/Team/Notes");
    const runPass = vi.fn();
    const { store } = world({
      moved,
      fleet: { runPass },
      stamps: moved === null ? {} : { [moved]: own },
    });
    await store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", why);
    expect(texts()).toEqual([notice]);
    expect(boundFolders("https://sync.example").v1).toBe(bound);
    expect(runPass).toHaveBeenCalledTimes(passes);
  });

  it("leaves alone a folder no longer bound, removed here, or on screen, and one already followed", async () => {
    const { store, host } = world();
    await store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", "missing");
    bind("v1", "/home/ada/Team/Notes");
    localStorage.setItem("context.removedHere", JSON.stringify({ v1: "/home/ada/Team/Notes" }));
    await store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", "missing");
    localStorage.removeItem("context.removedHere");
    store.getState().setVault(vaultAt("/home/ada/Team/Notes"));
    await store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", "missing");
    expect(host.names()).not.toContain("find_moved_vault_folder");
    store.getState().setVault(null);
    await Promise.all([
      store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", "missing"),
      store.getState().followBackgroundFolderGone("/home/ada/Team/Notes", "missing"),
    ]);
    expect(texts()).toEqual([NOT_THERE]);
  });
});

describe("the folder on screen gone", () => {
  it("closes the channel and opens it again where the folder went", async () => {
    bind("v1", "/home/ada/Team/Notes");
    const { store, enabled } = world({
      moved: "/home/ada/Team/Renamed",
      stamps: { "/home/ada/Team/Renamed": own },
      presence: { "/home/ada/Team/Renamed": "present" },
    });
    store.getState().setVault(vaultAt("/home/ada/Team/Notes"));
    await store.getState().followVaultFolderGone({ vault: "/elsewhere", path: "/elsewhere" });
    expect(store.getState().vault?.path).toBe("/home/ada/Team/Notes");
    await store.getState().followVaultFolderGone({ vault: "/home/ada/Team/Notes", path: "/home/ada/Team/Notes" });
    expect(store.getState().vault?.path).toBe("/home/ada/Team/Renamed");
    await vi.waitFor(() => expect(enabled).toContainEqual(expect.objectContaining({ vaultId: "v1" })));
    expect(texts()).toContain("Notes was renamed to Renamed. Tavlen now syncs Notes from there.");
  });

  it("says a folder of no channel is gone, and asks for a channel's folder found nowhere", async () => {
    const { store } = world();
    store.getState().setVault(vaultAt("/home/ada/Loose"));
    await store.getState().followVaultFolderGone({ path: "/home/ada/Loose" });
    expect(store.getState().vault).toBeNull();
    expect(texts()).toEqual(["The folder ~/Loose is no longer there. Nothing was deleted."]);
    bind("v1", "/home/ada/Team/Notes");
    store.getState().setVault(vaultAt("/home/ada/Team/Notes"));
    await store.getState().followVaultFolderGone({ vault: "/home/ada/Team/Notes" });
    expect(store.getState().vault).toBeNull();
    expect(store.getState().pendingVaultFolder).toMatchObject({ vaultId: "v1", reason: { moved: true } });
  });
});

describe("a background channel out of reach", () => {
  const lost = { vaultId: "v1", userId: "u1", path: "/home/ada/Team/Notes", name: "Notes", orgName: "Team" };

  it.each([
    { name: "another account owns the folder", setUp: () => owner("v1", "u2"), path: lost.path },
    { name: "the folder is bound elsewhere now", setUp: () => {}, path: "/home/ada/Other" },
  ])("does nothing when $name", async ({ setUp, path }) => {
    bind("v1", path);
    setUp();
    const { store, host } = world();
    await store.getState().detachLostChannel(lost);
    expect(host.names()).not.toContain("detach_vault_folder");
    expect(boundFolders("https://sync.example").v1).toBe(path);
  });

  it("detaches the folder, keeps a gone record for the channel's account and says so, without brackets when the workspace is unknown", async () => {
    bind("v1", lost.path);
    localStorage.setItem("context.lastVaultId", "v1");
    const { store, host } = world({ vaults: [] });
    await store.getState().detachLostChannel({ ...lost, userId: "u2", orgName: null });
    expect(host.calls.find((c) => c.name === "detach_vault_folder")?.body).toMatchObject({
      path: lost.path,
      vaultId: "v1",
    });
    expect(boundFolders("https://sync.example").v1).toBeUndefined();
    expect(localStorage.getItem("context.lastVaultId")).toBeNull();
    expect(detachedHere()).toMatchObject([{ vaultId: "v1", path: lost.path, gone: true, account: "u2" }]);
    expect(texts()).toEqual([
      "Notes is no longer available to you. This computer's copy stays, no longer syncing: ~/Team/Notes",
    ]);
    expect(notes.orgName).toBe("Team");
  });
});
