// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  channelBadge,
  channelPlace,
  currentWorkspace,
  knownWorkspaces,
  pendingWorkspace,
  recentChannels,
  detachConfig,
  detachedFrom,
  listKeyStep,
  newChannelExplanation,
  openDecision,
  openNote,
  ownerSwitchKey,
  rejoinCensus,
  rejoinConfig,
  rejoinDecision,
  rowDisplay,
  workspaceRows,
  type DetachRecord,
  type SignIn,
} from "./channelPlaces";

describe("where a channel is", () => {
  it.each([
    ["in", null, { place: "not-here", note: "Not on this computer", action: "download" }],
    ["offline", null, { place: "not-here", action: "wait" }],
    ["unknown", null, { place: "not-here", note: "On the server", action: "wait" }],
    ["out", null, { place: "not-here", note: "On the server · sign in to download it", action: "sign-in" }],
    ["out", "/c/Notes", { place: "open", path: "/c/Notes", action: "current" }],
    ["in", "/c/Other", { place: "here", path: "/c/Other", action: "open" }],
  ] as [SignIn, string | null, object][])("signed %s with the folder %s", (signIn, folder, place) => {
    expect(
      channelPlace({ removedHere: false, recordedFolder: null, stampedFolder: folder, openPath: "/c/Notes", signIn }),
    ).toMatchObject(place);
  });

  it("has no folder once removed from this computer", () => {
    expect(
      channelPlace({ removedHere: true, recordedFolder: "/a", stampedFolder: null, openPath: null, signIn: "in" }).path,
    ).toBeNull();
  });

  it.each([
    [{ synced: false, hasFolder: true, signedIn: true, heldOffline: false }, "unlinked", "Kept on this computer"],
    [{ synced: true, hasFolder: true, signedIn: null, heldOffline: false }, "wait-for-auth", "Synced"],
    [{ synced: true, hasFolder: true, signedIn: false, heldOffline: true }, "open-folder", "Offline"],
    [{ synced: true, hasFolder: true, signedIn: false, heldOffline: false }, "sign-in-first", "Sync off"],
    [{ synced: true, hasFolder: false, signedIn: false, heldOffline: true }, "needs-connection", "Remote"],
    [{ synced: true, hasFolder: false, signedIn: true, heldOffline: false }, "switch-to-vault", "Remote"],
  ])("%o opens as %s with the badge %s", (c, decision, badge) => {
    expect(openDecision(c)).toBe(decision);
    expect(channelBadge(c)).toBe(badge);
  });

  it("notes the decision unless a note is given", () => {
    expect(openNote("needs-connection")).toBe("Not on this computer yet. You can download it when you’re back online.");
    expect(openNote("sign-in-first", "Held")).toBe("Held");
  });
});

describe("workspaces", () => {
  it.each([
    [{ settingUp: "o3", active: "o2" }, "o3"],
    [{ settingUp: "gone", openPath: "/n", channelFolders: [{ orgId: "o2", path: "/n" }], active: "o1" }, "o2"],
    [{ openPath: "/w", workspaceFolders: { o3: "/w" }, active: "o1" }, "o3"],
    [{ active: "gone", last: "o2" }, "o2"],
    [{}, "o1"],
  ])("takes %o as the current workspace %s", (o, id) => {
    expect(currentWorkspace({ listed: ["o1", "o2", "o3"], ...o })).toBe(id);
  });

  it("names the workspace being switched to and the workspaces known from before", () => {
    expect(
      pendingWorkspace({ download: { orgId: "o2", name: "Notes" }, channelFolder: { orgId: "o3", name: "X" } }),
    ).toEqual({ orgId: "o2", name: "Notes" });
    expect(pendingWorkspace({ switching: { orgId: "o1", name: "A" }, workspaceFolder: { orgId: "o2" } })).toEqual({
      orgId: "o1",
      name: "A",
    });
    expect(pendingWorkspace({})).toBeNull();
    const kept = {
      signedIn: false,
      vaults: [{ id: "v9" }],
      workspaces: [],
      keptVaults: [{ id: "v1" }, { id: "v1" }],
      keptWorkspaces: [{ id: "o1" }],
    };
    expect(knownWorkspaces(kept)).toEqual({ vaults: [{ id: "v1" }], workspaces: [{ id: "o1" }] });
    expect(knownWorkspaces({ ...kept, signedIn: true }).vaults).toEqual([{ id: "v9" }]);
  });
});

describe("recent channels", () => {
  it("offers four of five local recents, the open one first", () => {
    const locals = ["a", "b", "c", "d", "e"].map((n, i) => ({ path: `/${n}`, name: n, openedAt: i }));
    const recents = recentChannels({ vaults: [], locals, vaultFolders: {}, openPath: "/a" });
    expect(recents.map((r) => r.key)).toEqual(["local:/a", "local:/e", "local:/d", "local:/c"]);
  });
});

describe("the owner switch", () => {
  const held = [{ userId: "u2", key: "k2" }];
  it.each([
    [null, null],
    ["u1", null],
    ["u2", "k2"],
    ["u3", false],
  ])("a folder owned by %s switches to %s", (owner, key) => {
    expect(ownerSwitchKey({ owner, onScreen: "u1", held })).toBe(key);
  });
});

describe("the rejoin census", () => {
  it("counts what rejoining adds, finds again and removes, leaving notes added since alone", () => {
    const census = rejoinCensus({
      serverNotes: [
        { id: "d1", path: "a.md" },
        { id: "d2", path: "B.md" },
        { id: "d3", path: "gone.md" },
        { id: "d4", path: "kept.md" },
        { id: "d5", path: "added since.md" },
      ],
      localNotes: [
        { id: "d1", path: "moved/a.md" },
        { id: null, path: "b.md" },
        { id: null, path: "new.md" },
        { id: null, path: "kept.md" },
      ],
      baseline: { d3: "gone.md", d4: "kept.md", d9: "old.md" },
    });
    expect(census).toEqual({
      add: ["new.md"],
      overlap: [
        { id: "d1", path: "moved/a.md" },
        { id: "d2", path: "b.md" },
        { id: "d4", path: "kept.md" },
      ],
      remove: [{ id: "d3", path: "gone.md" }],
    });
  });
});

describe("workspace rows", () => {
  it("tells apart two accounts in workspaces of the same name by badge and address", () => {
    const acme = (accountKey: string, email: string, id: string) => ({
      accountKey,
      email,
      status: "ok",
      org: { id, name: "Acme" },
      server: "https://sync.example.test/",
    });
    const rows = workspaceRows(["k2", "k1"], "k1", [acme("k2", "b@x.test", "o2"), acme("k1", "a@x.test", "o1")]);
    expect(rows.map((r) => [r.key, r.accountBadge, rowDisplay(r), r.onScreen])).toEqual([
      ["k1#o1", "2", "Acme · a@x.test", true],
      ["k2#o2", "1", "Acme · b@x.test", false],
    ]);
    expect(rows[0].server).toEqual({ url: "https://sync.example.test", host: "sync.example.test" });
  });
});

describe("list keys", () => {
  it.each([
    ["ArrowDown", 2, 0],
    ["ArrowUp", 0, 2],
    ["Home", 1, 0],
    ["End", 0, 2],
    ["Enter", 1, undefined],
  ])("%s from %i in three goes to %s", (key, index, to) => {
    expect(listKeyStep(key, index, 3)).toBe(to);
  });

  it("moves nowhere in an empty list", () => {
    expect(listKeyStep("ArrowDown", 0, 0)).toBeUndefined();
  });
});

describe("detached folders", () => {
  const record: DetachRecord = {
    serverUrl: "https://sync.example.test/",
    organizationId: "o1",
    organizationName: "Acme",
    vaultId: "v1",
    vaultName: "Notes",
    at: "2026-01-01T00:00:00Z",
  };
  const config = JSON.stringify({ organizationId: "o1", serverVaultId: "v1", pushed: ["d"], docs: { "a.md": "d" } });

  it("detaches and rejoins through the record, which needs its time to count", () => {
    const detached = detachConfig(config, record);
    expect(JSON.parse(detached)).toEqual({ docs: { "a.md": "d" }, detachedFrom: record });
    expect(detachedFrom(detached)).toEqual(record);
    expect(JSON.parse(rejoinConfig(detached))).toEqual({
      docs: { "a.md": "d" },
      organizationId: "o1",
      serverVaultId: "v1",
    });
    const { at: _, ...noTime } = record;
    expect(detachedFrom(JSON.stringify({ detachedFrom: noTime }))).toBeNull();
    expect(() => rejoinConfig("not json")).toThrow("This folder has no record of a channel to rejoin.");
  });

  it("rejoins a channel the user still has, else makes a new one and says why", () => {
    const vaults = [{ id: "v1", name: "Notes", organizationId: "o1", organizationName: "Acme" }];
    expect(
      rejoinDecision({ detachedFrom: record, serverUrl: "https://sync.example.test", vaults, detachedHere: true }),
    ).toMatchObject({
      kind: "rejoin",
      vaultId: "v1",
      recorded: true,
    });
    const other = rejoinDecision({
      detachedFrom: record,
      serverUrl: "https://other.test",
      vaults,
      detachedHere: false,
    });
    expect(newChannelExplanation(other as never, "other.test", "Home")).toBe(
      "This folder was part of Notes in Acme on sync.example.test. This app is connected to other.test, so turning on sync makes a new channel for it there in Home.",
    );
    const gone = rejoinDecision({ detachedFrom: record, serverUrl: record.serverUrl, vaults: [], detachedHere: false });
    expect(newChannelExplanation(gone as never, "sync.example.test")).toBe(
      "You can no longer reach Notes in Acme, the channel this folder came from, so turning on sync makes a new channel for it.",
    );
  });
});
