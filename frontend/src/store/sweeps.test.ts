// The sweeps that run with a listing refresh, through the store on a fake host: stale per-folder
// records, and the set-up of channels left without a record.
import { describe, expect, it, vi } from "vitest";
import type { ListedVault } from "./appStateTypes";
import { bind, notes, owner, SERVER, useWorld, vaultAt, world } from "./testing/fakeWorld";
import { boundFolders } from "./boundFolders";
import { folderOwnerOf, serverMap, writeServerMap } from "./folderRecords";

useWorld();

const HOME = "/home/ada/Team";
const colours = (path: string) => localStorage.getItem(`context.itemColors:${path}`);

describe("the sweep of stale records", () => {
  it("forgets the records of folders nothing names any more, and keeps those in use", async () => {
    const folders = ["/old/Removed", "/old/Bound", "/old/Recent", "/old/Screen", "/old/Detached"];
    for (const path of folders) localStorage.setItem(`context.itemColors:${path}`, "{}");
    writeServerMap("context.removedHere", SERVER, {
      r1: "/old/Removed",
      r2: "/old/Bound",
      r3: "/old/Recent",
      r4: "/old/Screen",
      r5: "2024-01-01T00:00:00.000Z",
    });
    writeServerMap("context.broughtIn", SERVER, { gone: "/old/Detached", v1: "/old/Bound" });
    bind("v1", "/old/Bound");
    localStorage.setItem(
      "context.detachedHere",
      JSON.stringify([{ server: SERVER, vaultId: "d", path: "/old/Detached", instance: "i", gone: false }]),
    );
    const { store, host } = world();
    host.answer("get_recent_vaults", () => [{ path: "/old/Recent" }]);
    store.getState().setVault(vaultAt("/old/Screen"));
    await store.getState().refreshVault();
    expect(folders.map((p) => [p, colours(p) !== null])).toEqual([
      ["/old/Removed", false],
      ["/old/Bound", true],
      ["/old/Recent", true],
      ["/old/Screen", true],
      ["/old/Detached", true],
    ]);
    expect(localStorage.getItem("context.broughtIn")).not.toContain("gone");
  });
});

describe("folding the older workspace folders into the channel map", () => {
  it.each([
    { name: "a record naming a listed channel", stamp: { serverVaultId: "v2" }, bound: { v2: "/old/Team" } },
    { name: "a record naming no channel", stamp: { organizationId: "o1" }, bound: { v1: "/old/Team" } },
    { name: "a record naming another workspace", stamp: { organizationId: "o9" }, bound: {} },
    { name: "a record naming a channel not listed", stamp: { serverVaultId: "v9" }, bound: {} },
    { name: "no record", stamp: null, bound: {} },
  ])("binds the folder by $name", async ({ stamp, bound }) => {
    writeServerMap("context.orgVaults", SERVER, { o1: "/old/Team" });
    const { store } = world({
      vaults: [notes, { ...notes, id: "v2", name: "Plans" }],
      stamps: stamp === null ? {} : { "/old/Team": stamp },
    });
    await store.getState().refreshVault();
    expect(boundFolders(SERVER)).toEqual(bound);
    expect(serverMap("context.orgVaults", SERVER)).toEqual(Object.keys(bound).length > 0 ? {} : { o1: "/old/Team" });
  });
});

describe("setting up channels left without a record", () => {
  const second: ListedVault = { ...notes, id: "v2", name: "Plans" };
  const record = { organizationId: "o1", serverVaultId: "v1", accountUserId: "u1", server: SERVER };

  function setUp(o: { stamp?: Record<string, unknown>; empty?: boolean; path?: string; screen?: boolean }) {
    const path = o.path ?? `${HOME}/Notes`;
    bind("v1", path);
    const runPass = vi.fn();
    const w = world({
      vaults: [notes, second],
      workspaceFolder: HOME,
      presence: { [path]: "present", [HOME]: "present" },
      stamps: o.stamp ? { [path]: o.stamp } : {},
      fleet: { runPass },
    });
    let config: string | null = null;
    w.host.answer("folder_holds_nothing", () => o.empty ?? true);
    w.host.answer("open_background_vault", (a) => ({ key: w.host.vault, epoch: 1, path: a.path }));
    w.host.answer("get_vault_config", () => config);
    w.host.answer("set_vault_config", (a) => void (config = String(a.content)));
    w.host.answer("close_background_vault", () => null);
    if (o.screen) w.store.getState().setVault(vaultAt(path));
    return { ...w, runPass, written: () => config };
  }

  it("records the owner of a folder that already carries the channel's record", async () => {
    const { store, host, runPass } = setUp({ stamp: record });
    await store.getState().refreshVault();
    expect(folderOwnerOf(SERVER, "v1")).toBe("u1");
    expect(host.names()).not.toContain("open_background_vault");
    expect(runPass).toHaveBeenCalled();
  });

  it("gives an empty folder without a record the channel's record, then its owner", async () => {
    const { store, host, written } = setUp({});
    await store.getState().refreshVault();
    expect(JSON.parse(written()!)).toEqual(record);
    expect(host.calls.find((c) => c.name === "set_vault_config")?.body).toMatchObject({
      expectedEpoch: 1,
      vault: host.vault,
    });
    expect(host.names()).toContain("close_background_vault");
    expect(folderOwnerOf(SERVER, "v1")).toBe("u1");
  });

  it.each([
    { name: "a folder that holds notes", o: { empty: false } },
    { name: "a folder outside the workspace's folder", o: { path: "/home/ada/Elsewhere/Notes" } },
    { name: "a folder on screen", o: { screen: true } },
    { name: "a folder another account owns", o: {}, other: true },
    { name: "a folder recorded for another channel", o: { stamp: { ...record, serverVaultId: "v9" } } },
  ])("leaves alone $name", async ({ o, other }) => {
    if (other) owner("v1", "u2");
    const { store, host } = setUp(o);
    await store.getState().refreshVault();
    expect(host.names()).not.toContain("set_vault_config");
    expect(folderOwnerOf(SERVER, "v1")).toBe(other ? "u2" : null);
  });
});
