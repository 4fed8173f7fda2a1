// The order of the checks of opening a workspace, turning sync on and opening a folder, against a
// fake host and a fake REST client.
import { describe, expect, it, vi } from "vitest";
import { bind, endWorld, notes, owner, SERVER, texts, useWorld, vaultAt, world, type World } from "./testing/fakeWorld";
import { noAccounts } from "./syncParts";
import { serverMap, writeServerMap } from "./folderRecords";
import { boundFolders } from "./boundFolders";
import { storeKnownChannels } from "./knownChannels";
import { ApiError } from "../server/serverClient";
import type { ListedVault } from "./appStateTypes";
import { workspaceFolderProblem, placementFor } from "./placement";

useWorld();

describe("turning sync on for the channel on screen", () => {
  it.each([
    {
      name: "a record of another workspace",
      setUp: () => ({ stamps: { "/w/Notes": { organizationId: "o2" } } }),
      line: "[sync] not enabled: folder is stamped for vault o2, not active vault o1",
    },
    {
      name: "a folder bound to a channel of another workspace",
      setUp: () => (bind("v2", "/w/Notes"), { vaults: [notes, { ...notes, id: "v2", orgId: "o2" }] }),
      line: "[sync] not enabled: folder is bound to a vault of another organisation",
    },
    {
      name: "a folder neither bound nor recorded",
      setUp: () => ({}),
      line: "[sync] not enabled: folder is not bound to or stamped for vault o1",
    },
    {
      name: "a folder another account owns here",
      setUp: () => (bind("v1", "/w/Notes"), owner("v1", "u2"), {}),
      line: "[sync] not enabled: this folder belongs to another account on this computer",
    },
    {
      name: "a second copy of a channel the fleet syncs",
      setUp: () => (bind("v1", "/w/Notes"), { claimedBy: "/w/Other" }),
      line: "[sync] not enabled: this vault syncs from another folder on this computer",
    },
  ])("stops at $name", async ({ setUp, line }) => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const { store, enabled } = world(setUp());
    store.getState().setVault(vaultAt("/w/Notes"));
    await store.getState().enableSyncForVault();
    expect(info).toHaveBeenCalledWith(line);
    expect(enabled).toEqual([]);
    expect(store.getState().syncEnabled).toBe(false);
  });

  it("says who holds the folder and that a second copy is not synced", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    bind("v1", "/w/Notes");
    owner("v1", "u2");
    const held = world();
    held.store.getState().setVault(vaultAt("/w/Notes"));
    await held.store.getState().enableSyncForVault();
    expect(held.store.getState().folderHeldBy).toMatchObject({ vaultId: "v1", ownerEmail: "bo@example.test" });
    endWorld();
    localStorage.clear();
    bind("v1", "/w/Notes");
    const copy = world({ claimedBy: "/home/ada/Team/Notes" });
    copy.store.getState().setVault(vaultAt("/w/Notes"));
    await copy.store.getState().enableSyncForVault();
    expect(texts()).toContain(
      "This folder is a second copy of Notes, which syncs from ~/Team/Notes. This one is not synced.",
    );
  });

  it("starts the session for a bound folder and records it once synced", async () => {
    bind("v1", "/w/Notes");
    const { store, enabled } = world();
    store.getState().setVault(vaultAt("/w/Notes"));
    await store.getState().enableSyncForVault();
    expect(enabled).toEqual([expect.objectContaining({ orgId: "o1", vaultId: "v1", path: "/w/Notes" })]);
    expect(store.getState().syncEnabled).toBe(true);
    expect(localStorage.getItem("context.lastVaultId")).toBe("v1");
  });
});

describe("the channel kept on screen after the sign-in", () => {
  it.each([
    { name: "no note is shown yet", shown: null, opening: null, atPrime: true },
    { name: "its note is opening", shown: null, opening: "a.md", atPrime: true },
    { name: "a note shows in an editor of its own", shown: "a.md", opening: null, atPrime: false },
  ])("counts as syncing once primed when $name, else once the start ends", async ({ shown, opening, atPrime }) => {
    let primed = () => {};
    let started = () => {};
    const { store } = world({
      screenSync: {
        enable: (_s: unknown, _c: unknown, o: { onPrimed?(): void }) =>
          new Promise((done) => {
            primed = () => o.onPrimed?.();
            started = () => done({ ok: true });
          }),
      },
    });
    store.getState().setVault(vaultAt("/w/Notes"));
    store.setState({
      openNote: shown === null ? null : { path: shown, id: "n1", title: "a" },
      openingNotePath: opening,
    });
    const landed = store.getState().landAfterAuth();
    await vi.waitFor(() => expect(store.getState().landingVault).toBe(true));
    primed();
    // The note opening as the sync primes opens with its live session, once: the pane opens the
    // note on screen again when this changes.
    expect(store.getState().syncEnabled).toBe(atPrime);
    started();
    await landed;
    expect(store.getState().syncEnabled).toBe(true);
  });
});

describe("a start of sync that succeeds", () => {
  it("syncs under the profile name, applies presence, refreshes the locks, and shows the seeding notice and landing", async () => {
    bind("v1", "/w/Notes");
    const presence: unknown[] = [];
    const seeder = {
      setPendingSeed() {},
      clearPendingSeed() {},
      landingNote: () => "Start.md",
      takeSeedNotice: () => ({ tone: "neutral" as const, text: "The template's files were written." }),
      seedChannel: async () => null,
    };
    const { store, sessions, rest, host } = world({
      screenSync: {
        setPresenceStatus: (status: string) => presence.push(["status", status]),
        setPresencePhoto: (photo: string | null) => presence.push(["photo", photo]),
        enable: async (s: unknown, _c: unknown, o: { onPrimed(): void }) => {
          sessions.push(s);
          o.onPrimed();
          return { ok: true, seeded: true };
        },
      },
      parts: { seeder },
    });
    host.answer("read_note", () => ({ content: "", sha256: "0" }));
    store.setState({
      activityStatus: "busy",
      organizations: [
        {
          id: "o1",
          name: "Team",
          profile: { displayName: "Ada L.", image: "/api/orgs/o1/members/u1/profile/photo?v=ab12" },
        },
      ],
    });
    store.getState().setVault(vaultAt("/w/Notes"));
    await store.getState().enableSyncForVault();
    expect(sessions).toEqual([expect.objectContaining({ user: expect.objectContaining({ name: "Ada L." }) })]);
    expect(presence).toEqual(
      expect.arrayContaining([
        ["status", "busy"],
        ["photo", "ab12"],
      ]),
    );
    await vi.waitFor(() => expect(rest).toEqual(expect.arrayContaining(["GET /api/shares", "GET /api/vaults"])));
    expect(texts()).toContain("The template's files were written.");
    expect(host.calls.some((c) => JSON.stringify(c.body ?? null).includes("Start.md"))).toBe(true);
  });
});

describe("renaming a workspace's folder after the workspace's new name", () => {
  const offer = {
    orgId: "o1",
    accountUserId: "u1",
    oldName: "Team",
    newName: "Crew",
    path: "/home/ada/Team",
    from: "Team",
    to: "Crew",
    refused: null,
  };

  it.each([
    { name: "renamed", answer: { renamed: true, path: "/home/ada/Crew" }, at: "/home/ada/Crew/Notes", refused: null },
    {
      name: "refused",
      answer: { renamed: false, reason: "Crew is taken." },
      at: "/home/ada/Team/Notes",
      refused: "Crew is taken.",
    },
  ])("opens the channel on screen again with its tabs when $name", async ({ answer, at, refused }) => {
    bind("v1", "/home/ada/Team/Notes");
    const runPass = vi.fn();
    const { store, host } = world({ workspaceFolder: "/home/ada/Team", fleet: { runPass } });
    host.answer("rename_workspace_folder", () => answer);
    store.getState().setVault(vaultAt("/home/ada/Team/Notes"));
    store.setState({ workspaceRenameOffer: offer, openTabs: ["a.md", "b.md"] });
    await expect(store.getState().acceptWorkspaceFolderRename()).resolves.toBe(refused);
    expect(store.getState().vault?.path).toBe(at);
    expect(store.getState().openTabs).toEqual(["a.md", "b.md"]);
    expect(store.getState().landingVault).toBe(false);
    expect(store.getState().workspaceRenameOffer).toEqual(refused === null ? null : { ...offer, refused });
    expect(boundFolders(SERVER).v1).toBe(at);
    expect(runPass).toHaveBeenCalled();
  });
});

describe("opening a workspace offline", () => {
  it("says the workspace has no copy here, offers one that has, and opens that one's known channel", async () => {
    storeKnownChannels(SERVER, "u1", [notes, { ...notes, id: "v2", orgId: "o2", name: "Other", orgName: "Side" }], []);
    bind("v2", "/home/ada/Side/Other");
    owner("v2", "u1");
    const { store } = world({
      signedIn: false,
      accountStatus: "unreachable",
      presence: { "/home/ada/Side/Other": "present" },
      stamps: { "/home/ada/Side/Other": { organizationId: "o2", serverVaultId: "v2", accountUserId: "u1" } },
    });
    store.setState({ authStatus: "offline", organizations: [] });
    await store.getState().openOrganisation("o1");
    expect(store.getState().offlineNotHere).toEqual({
      orgId: "o1",
      orgName: "Team",
      backTo: { orgId: "o2", orgName: "Side" },
    });
    await store.getState().leaveOfflineNotHere("o2");
    expect(store.getState().offlineNotHere).toBeNull();
    expect(store.getState().vault?.path).toBe("/home/ada/Side/Other");
  });
});

describe("removing a channel from this computer", () => {
  it("bins its records, forgets what this computer kept for it, and says when the records stayed", async () => {
    bind("v1", "/home/ada/Team/Notes");
    writeServerMap("context.broughtIn", SERVER, { v1: "/home/ada/Team/Notes" });
    localStorage.setItem("context.vaultSyncedAt", JSON.stringify({ [`${SERVER}|v1`]: 5, [`${SERVER}|v2`]: 6 }));
    localStorage.setItem("context.itemColors:/home/ada/Team/Notes", "{}");
    const { store, host } = world();
    host.answer("bin_vault_context", () => false);
    host.answer("remove_recent_vault", () => null);
    await store.getState().removeVaultLocally("v1");
    expect(boundFolders(SERVER).v1).toBeUndefined();
    expect(serverMap("context.removedHere", SERVER)).toEqual({ v1: "/home/ada/Team/Notes" });
    expect(JSON.parse(localStorage.getItem("context.vaultSyncedAt")!)).toEqual({ [`${SERVER}|v2`]: 6 });
    expect(localStorage.getItem("context.broughtIn")).not.toContain("v1");
    expect(localStorage.getItem("context.itemColors:/home/ada/Team/Notes")).toBeNull();
    expect(host.names()).toEqual(expect.arrayContaining(["bin_vault_context", "remove_recent_vault"]));
    expect(texts()).toEqual([
      "Removed from this computer. The files the app keeps in its folder are still there, because their record names another channel or cannot be read.",
    ]);
  });

  it("downloads a channel known here that the listing no longer has, and refuses one it never knew", async () => {
    storeKnownChannels(SERVER, "u1", [{ ...notes, id: "v7", name: "Kept" }], []);
    const { store } = world({ workspaceFolder: "/home/ada/Team", vaults: [] });
    await expect(store.getState().downloadVault("v9")).rejects.toThrow(
      "That channel is not yours to download any more.",
    );
    await store.getState().downloadVault("v7");
    expect(store.getState().pendingVaultFolder).toMatchObject({ vaultId: "v7", vaultName: "Kept" });
  });
});

describe("leaving a workspace", () => {
  it("forgets its listed and known channels' folders and opens a channel of this account elsewhere", async () => {
    const side = (id: string, name: string): ListedVault => ({
      id,
      orgId: "o2",
      name,
      orgName: "Side",
      access: "edit",
    });
    storeKnownChannels(SERVER, "u1", [notes, { ...notes, id: "v3", name: "Old" }], []);
    bind("v1", "/home/ada/Team/Notes");
    bind("v3", "/home/ada/Team/Old");
    bind("v4", "/home/ada/Side/Held");
    bind("v2", "/home/ada/Side/Other");
    owner("v4", "u2");
    owner("v2", "u1");
    const { store } = world({
      vaults: [notes, side("v4", "Held"), side("v2", "Other")],
      presence: { "/home/ada/Side/Held": "present", "/home/ada/Side/Other": "present" },
    });
    store.getState().setVault(vaultAt("/home/ada/Team/Notes"));
    await store.getState().leaveVault("o1");
    expect(boundFolders(SERVER)).toEqual({ v4: "/home/ada/Side/Held", v2: "/home/ada/Side/Other" });
    expect(store.getState().vault?.path).toBe("/home/ada/Side/Other");
  });
});

describe("opening a workspace", () => {
  it("opens nothing for a folder another account holds here", async () => {
    bind("v1", "/w/Notes");
    owner("v1", "u2");
    const { store, host } = world({ presence: { "/w/Notes": "present" } });
    await store.getState().setActiveOrganization("o1");
    expect(store.getState().folderHeldBy).toMatchObject({ vaultId: "v1", ownerKey: `${SERVER}|u2` });
    expect(store.getState().vault).toBeNull();
    expect(host.names()).not.toContain("open_vault_in_root");
  });

  it("leaves sync off without a prompt when the folder's disk is not connected", async () => {
    bind("v1", "/media/disk/Notes");
    const { store } = world({ presence: { "/media/disk/Notes": "unknown" } });
    await store.getState().setActiveOrganization("o1");
    expect(store.getState().pendingVaultFolder).toBeNull();
    expect(store.getState().vault).toBeNull();
    expect(texts()).toContain(
      "Notes's folder is on a disk that isn't connected. It syncs again when the disk is back.",
    );
  });

  it("asks for a bound folder that is gone and was not found", async () => {
    bind("v1", "/home/ada/Team/Notes");
    const { store } = world();
    await store.getState().setActiveOrganization("o1");
    expect(store.getState().pendingVaultFolder?.reason).toEqual({
      text: "Notes's folder is no longer there: it was at ~/Team/Notes. If you renamed or moved it, choose it with Find it…; nothing is downloaded or deleted meanwhile.",
      path: "/home/ada/Team/Notes",
      moved: true,
    });
  });

  it("asks where the workspace's folder is before anything else for a channel with no folder", async () => {
    const { store, host } = world();
    await store.getState().setActiveOrganization("o1");
    expect(store.getState().pendingWorkspaceFolder).toMatchObject({
      orgId: "o1",
      proposed: "/home/ada/Team",
      refused: null,
      resume: { vaultId: "v1", seedIfEmpty: false, download: false },
    });
    expect(host.names()).not.toContain("open_vault_in_root");
  });

  it.each([
    { name: "channels none of which are shown", channels: [{ id: "hidden" }], nothingShared: true },
    { name: "no channels at all", channels: [], nothingShared: false },
  ])("gives a guest of a workspace with $name the right prompt", async ({ channels, nothingShared }) => {
    const { store } = world({ vaults: [], role: "guest", rest: { "/api/orgs/o1/vaults": { vaults: channels } } });
    await store.getState().setActiveOrganization("o1");
    if (nothingShared)
      expect(store.getState().pendingVaultFolder).toMatchObject({ orgId: "o1", vaultId: null, nothingShared: true });
    else {
      expect(store.getState().pendingVaultFolder).toBeNull();
      expect(store.getState().pendingWorkspaceFolder).toMatchObject({ orgId: "o1", guest: true });
    }
  });

  it("opens the copy kept when access was lost as it is, for review, and sweeps gone records of missing folders", async () => {
    const gone = (path: string, instance: string) => ({
      server: SERVER,
      vaultId: "v1",
      path,
      instance,
      gone: true,
      account: "u1",
    });
    localStorage.setItem(
      "context.detachedHere",
      JSON.stringify([gone("/home/ada/Lost", "i0"), gone("/home/ada/Kept", "i1")]),
    );
    const { store } = world({
      presence: { "/home/ada/Kept": "present" },
      stamps: { "/home/ada/Kept": { detachedFrom: { vaultId: "v1", instance: "i1", serverUrl: SERVER } } },
    });
    await store.getState().setActiveOrganization("o1");
    expect(store.getState().vault?.path).toBe("/home/ada/Kept");
    expect(store.getState().rejoinReviewFor).toBe("v1");
    // Nothing syncs until the review is answered: the pill says no sync is starting.
    expect(store.getState()).toMatchObject({ syncEnabled: false, syncStarting: false });
    expect(store.getState().settingsRequest?.tab).toBe("general");
    expect(texts()).toContain(
      "This computer's copy of Notes, kept when you lost access, is open. Review what rejoining would add, change and delete: nothing is sent until you choose.",
    );
    expect(JSON.parse(localStorage.getItem("context.detachedHere")!).map((r: { path: string }) => r.path)).toEqual([
      "/home/ada/Kept",
    ]);
  });

  it("applies only the second of two quick switches", async () => {
    bind("v1", "/w/Notes");
    bind("v2", "/w/Plans");
    const plans = { ...notes, id: "v2", name: "Plans" };
    const { store, host } = world({
      presence: { "/w/Notes": "present", "/w/Plans": "present" },
      vaults: [notes, plans],
    });
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    host.answer("folder_exists", async (a) => {
      if (a.path === "/w/Notes") await held;
      return true;
    });
    const first = store.getState().setActiveOrganization("o1", { vaultId: "v1" });
    const second = store.getState().setActiveOrganization("o1", { vaultId: "v2" });
    await second;
    release();
    await first;
    expect(store.getState().vault?.path).toBe("/w/Plans");
  });
});

describe("opening a folder from this computer", () => {
  it.each([
    { name: "a channel kept here opens signed out", world: { keptHere: true, signedIn: false }, error: null },
    {
      name: "a folder of no channel",
      world: { signedIn: false },
      error: "This folder isn't linked to a channel, so it can't be opened.",
    },
    {
      name: "a workspace's folder while signed out",
      world: { signedIn: false, stamps: { "/w/Notes": { organizationId: "o1", accountUserId: "u9" } } },
      error: "Sign in to open this channel.",
    },
    {
      name: "a folder the host could not be asked about",
      world: { signedIn: false, keptHere: true, keptCheckFails: true },
      error: "Couldn't tell whether this folder is a channel kept on this computer. Try again.",
    },
  ])("$name", async ({ world: w, error }) => {
    const { store, host } = world(w);
    if ("keptCheckFails" in w) host.answer("channel_kept_here", () => Promise.reject(new TypeError("Failed to fetch")));
    const opening = store.getState().openLocalVault("/w/Notes");
    if (error === null) {
      await opening;
      expect(store.getState().vault?.path).toBe("/w/Notes");
    } else await expect(opening).rejects.toThrow(error);
  });
});

describe("where a channel's new folder goes", () => {
  it("refuses a name this computer does not tell from another channel's folder", async () => {
    bind("v9", "/home/ada/Team/plans");
    const { store } = world({ subfolders: { "/home/ada/Team": ["plans"] } });
    const placement = await placementFor(
      { get: store.getState, set: store.setState, accounts: noAccounts(SERVER) } as never,
      { ...notes, name: "Plans" },
      "/home/ada/Team",
    );
    expect(placement.refused).toBe(
      "/home/ada/Team already has a folder called plans, the folder of another channel. This computer does not tell plans from Plans, so choose another place for Plans.",
    );
  });

  it("numbers past the names in use and says which place was taken", async () => {
    const { store } = world({ subfolders: { "/home/ada/Team": ["Plans", "Plans 2"] } });
    const placement = await placementFor(
      { get: store.getState, set: store.setState, accounts: noAccounts(SERVER) } as never,
      { ...notes, name: "Plans" },
      "/home/ada/Team",
    );
    expect(placement).toMatchObject({ path: "/home/ada/Team/Plans 3", taken: "/home/ada/Team/Plans", refused: null });
  });
});

describe("the checks of a workspace's folder", () => {
  const context = { home: "/home/ada", channels: ["/home/ada/Notes"], others: ["/home/ada/Other"] };
  it.each([
    ["Team", "Choose a folder by its full path."],
    ["//server/share", "A network share can't be a workspace's folder. Choose a folder on this computer."],
    ["/home/ada/../bo", "A folder's path can't go up with two dots. Choose the folder itself."],
    ["/", "That is the top of a disk. Choose a folder inside it."],
    ["/tmp", "That is a system folder. Choose a folder inside it, or one of your own."],
    ["/usr/share/x", "That is a system folder. Choose a folder of your own."],
    ["/home/ada", "That is your home folder. Choose a folder inside it."],
    [
      "/home/ada/Notes/In",
      "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one.",
    ],
    ["/home/ada/other/x", "That is another workspace's folder, or inside it. Each workspace has a folder of its own."],
    ["/home/ada/Team", null],
  ])("%s", (path, problem) => {
    expect(workspaceFolderProblem(path, context)).toBe(problem);
  });
});

describe("channel folders after a rename or a lost channel", () => {
  it.each([
    ["v9", "Plans", "This channel has no folder on this computer."],
    ["v1", "  ", "A folder needs a name."],
    ["v1", "con", "A folder's name can't be con, which Windows keeps for itself. con vault would work."],
    ["v1", "a/b", "A folder's name can't hold /. a-b would work."],
  ])("renaming the folder of %s to %j is refused", async (vaultId, name, refusal) => {
    bind("v1", "/home/ada/Team/Notes");
    const { store } = world();
    await expect(store.getState().renameVaultFolder(vaultId, name)).rejects.toThrow(refusal);
  });

  it("offers the folder rename after a channel's new name, and not again for a declined name", async () => {
    bind("v1", "/home/ada/Team/Alpha 2");
    const w: World = { vaults: [{ ...notes, name: "Alpha" }] };
    const { store } = world(w);
    store.getState().setVault(vaultAt("/home/ada/Team/Alpha 2"));
    w.vaults = [{ ...notes, name: "Beta" }];
    await store.getState().refreshVault();
    expect(store.getState().folderRenameOffer).toMatchObject({
      target: "/home/ada/Team/Beta",
      from: "Alpha",
      to: "Beta",
    });
    store.getState().keepFolderName();
    await store.getState().refreshVault();
    expect(store.getState().folderRenameOffer).toBeNull();
    w.vaults = [{ ...notes, name: "Gamma" }];
    await store.getState().refreshVault();
    expect(store.getState().folderRenameOffer).toMatchObject({ target: "/home/ada/Team/Gamma", to: "Gamma" });
  });

  it("offers a workspace's folder its new name, numbered past a folder in the way, until declined", async () => {
    const w: World = {
      recordedName: "Old Team",
      workspaceFolder: "/home/ada/Old Team",
      presence: { "/home/ada/Old Team": "present", "/home/ada/Team": "present" },
    };
    const { store } = world(w);
    await store.getState().refreshVault();
    expect(store.getState().workspaceRenameOffer).toEqual({
      orgId: "o1",
      accountUserId: "u1",
      oldName: "Old Team",
      newName: "Team",
      path: "/home/ada/Old Team",
      from: "Old Team",
      to: "Team 2",
      refused: null,
    });
    store.getState().keepWorkspaceFolderName();
    await store.getState().refreshVault();
    expect(store.getState().workspaceRenameOffer).toBeNull();
  });

  it("detaches the folder of a channel that left the listing, keeping a gone record, and says so once", async () => {
    bind("v1", "/home/ada/Team/Notes");
    const w: World = { presence: { "/home/ada/Team/Notes": "present" } };
    const { store, host } = world(w);
    await store.getState().refreshVault();
    w.vaults = [];
    await store.getState().refreshVault();
    await store.getState().refreshVault();
    expect(host.calls.filter((c) => c.name === "detach_vault_folder").map((c) => c.body)).toEqual([
      expect.objectContaining({ path: "/home/ada/Team/Notes", vaultId: "v1" }),
    ]);
    expect(JSON.parse(localStorage.getItem("context.detachedHere")!)).toEqual([
      expect.objectContaining({ vaultId: "v1", path: "/home/ada/Team/Notes", gone: true, account: "u1" }),
    ]);
    expect(texts().filter((t) => t.includes("is no longer available to you"))).toEqual([
      "Notes (Team) is no longer available to you. This computer's copy stays, no longer syncing: ~/Team/Notes",
    ]);
  });

  it("fetches the members and the invitations waiting for the user with the listing", async () => {
    const waiting = [{ id: "i1", organizationName: "Acme", inviterName: "Bo", email: "ada@example.test" }];
    const { store } = world({
      rest: {
        "/api/invitations/mine": { invitations: waiting },
        "/api/auth/organization/list-members": [{ userId: "u1", role: "owner" }],
      },
    });
    await store.getState().refreshVault();
    expect(store.getState().userInvitations).toEqual(waiting);
    expect(store.getState().members).toEqual([{ userId: "u1", role: "owner" }]);
  });

  it("reads the listing and the invitations waiting as soon as start-up finds a session", async () => {
    const waiting = [{ id: "i1", organizationName: "Acme", email: "ada@example.test" }];
    const { store } = world({ signedIn: false, rest: { "/api/invitations/mine": { invitations: waiting } } });
    store.setState({ organizations: [], vaults: [] });
    const session = { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" };
    Object.assign(store.parts.accounts, { init: async () => session });
    await store.getState().initAuth();
    expect(store.getState().organizations.map((o) => o.id)).toEqual(["o1"]);
    expect(store.getState().vaults.map((v) => v.id)).toEqual(["v1"]);
    await vi.waitFor(() => expect(store.getState().userInvitations).toEqual(waiting));
  });

  it("refuses a listing without its channel list instead of emptying it", async () => {
    const { store } = world();
    const client = store.parts.accounts.activeAccount()!.client as unknown as { request: unknown };
    client.request = async () => ({ data: { organisations: [] } });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().refreshVault();
    expect(store.getState().vaults).toEqual([notes]);
  });
});

describe("answering the channel-folder prompt", () => {
  const prompted = async (w: World = {}) => {
    const made = world(Object.assign(w, { workspaceFolder: "/home/ada/Team" }));
    await made.store.getState().downloadVault("v1");
    return made;
  };
  const note = (i: number) => ({ path: `n${i}.md`, kind: "note", sha256: `h${i}`, bytes: 10 });
  const registry = (count: number) => ({
    notes: Array.from({ length: count }, (_, i) => ({ docId: `d${i}`, relPath: `n${i}.md` })),
  });

  it("shows where the channel goes, makes its folder there, and refuses a place that changed meanwhile", async () => {
    const w: World = {};
    const { store, host } = await prompted(w);
    expect(store.getState().pendingVaultFolder).toMatchObject({
      vaultId: "v1",
      download: true,
      placement: { path: "/home/ada/Team/Notes", taken: null, refused: null },
    });
    w.subfolders = { "/home/ada/Team": ["Notes"] };
    await expect(store.getState().confirmPlacement()).rejects.toThrow(
      "What is in that place changed since this was shown. Check where it will go, then press again.",
    );
    expect(store.getState().pendingVaultFolder?.placement).toMatchObject({
      path: "/home/ada/Team/Notes 2",
      taken: "/home/ada/Team/Notes",
    });
    expect(host.names()).not.toContain("open_vault_in_root");
    await store.getState().confirmPlacement();
    expect(host.calls.find((c) => c.name === "open_vault_in_root")?.body).toEqual({
      path: "/home/ada/Team/Notes 2",
      create: true,
      newFolder: true,
    });
    expect(store.getState().vault?.path).toBe("/home/ada/Team/Notes 2");
    expect(store.getState().pendingVaultFolder).toBeNull();
  });

  it.each([
    [
      40,
      "It does not look like a copy of Notes: only 40 of its 100 notes are in Notes. To make it a channel of its own, use Create a channel.",
    ],
    [
      0,
      "It does not look like a copy of Notes: none of its 100 notes are in Notes. To make it a channel of its own, use Create a channel.",
    ],
    [50, null],
  ])("a folder where %i of 100 notes are in the channel", async (matching, refusal) => {
    const { store } = await prompted({
      picked: "/home/ada/Old",
      hashes: Array.from({ length: 100 }, (_, i) => note(i)),
      rest: { "/api/notes": registry(matching), "/api/vaults/v1/note-hashes": { notes: [] } },
    });
    const choosing = store.getState().chooseVaultFolder();
    if (refusal !== null) {
      await expect(choosing).rejects.toThrow(`This folder can't be used for Notes. ${refusal}`);
      return;
    }
    await choosing;
    expect(store.getState().pendingVaultFolder?.adopt).toMatchObject({ path: "/home/ada/Old", own: false });
    expect(store.getState().pendingVaultFolder!.adopt!.add).toHaveLength(50);
  });

  it("shows a note that appeared during the review and changes nothing", async () => {
    const w: World = {
      picked: "/home/ada/Old",
      hashes: [note(0), note(1), note(2)],
      rest: {
        "/api/notes": registry(2),
        "/api/vaults/v1/note-hashes": { notes: [0, 1].map((i) => ({ docId: `d${i}`, sha256: `h${i}` })) },
      },
    };
    const { store, host } = await prompted(w);
    await store.getState().chooseVaultFolder();
    expect(store.getState().pendingVaultFolder?.adopt?.add).toEqual(["n2.md"]);
    w.hashes = [note(0), note(1), note(2), note(3)];
    await expect(store.getState().confirmAdoption()).rejects.toThrow(
      "Something new is in this folder since you opened the review (n3.md). Check it again. Nothing has changed.",
    );
    expect(store.getState().pendingVaultFolder?.adopt?.add).toEqual(["n2.md", "n3.md"]);
    expect(host.names()).not.toContain("open_vault_in_root");
    await store.getState().confirmAdoption();
    expect(store.getState().vault?.path).toBe("/home/ada/Old");
    expect(texts()).toContain("Notes now syncs from ~/Old. 2 sent to Notes.");
  });

  it("closes the review first, then the prompt", async () => {
    const { store } = await prompted({
      picked: "/home/ada/Old",
      hashes: [note(0), note(1)],
      rest: { "/api/notes": registry(1) },
    });
    await store.getState().chooseVaultFolder();
    await store.getState().cancelVaultFolder();
    expect(store.getState().pendingVaultFolder).toMatchObject({ vaultId: "v1", adopt: null });
    await store.getState().cancelVaultFolder();
    expect(store.getState().pendingVaultFolder).toBeNull();
  });
});

describe("the AI connector offer from its prompt", () => {
  it.each([
    ["the active workspace, by its name", "o1", { orgId: "o1", workspaceName: "Team", email: "ada@example.test" }],
    ["nothing for an active workspace the account does not list", "o-unlisted", null],
  ])("offers %s", (_name, active, offer) => {
    const { store } = world();
    store.setState({ session: { ...store.getState().session!, activeOrganizationId: active } });
    store.getState().openConnectAiFromPrompt();
    expect(store.getState().connectAiOffer).toEqual(offer === null ? null : expect.objectContaining(offer));
  });

  it("keeps an offer already made, and makes none for an account that is not signed in", () => {
    const made = world();
    const shown = { accountKey: "k", serverUrl: SERVER, email: "e", orgId: "o1", workspaceName: "Team", joined: true };
    made.store.setState({ connectAiOffer: shown });
    made.store.getState().openConnectAiFromPrompt();
    expect(made.store.getState().connectAiOffer).toBe(shown);
    const lapsed = world({ accountStatus: "expired" });
    lapsed.store.getState().openConnectAiFromPrompt();
    expect(lapsed.store.getState().connectAiOffer).toBeNull();
  });
});

describe("a listing refresh whose workspace list fails", () => {
  const refused = new ApiError(403, "You are not a member of this workspace.");
  const down = new ApiError(503, "Service unavailable");
  const unreachable = new TypeError("Failed to fetch");
  it.each([
    ["a refusal is the sign-in's error", refused, {}, refused.message],
    ["a server that fails is the sign-in's error on a plain refresh", down, {}, down.message],
    ["a server that fails only logs on a check for new channels", down, { announceNew: true }, null],
    ["a server out of reach only logs on a check for new channels", unreachable, { announceNew: true }, null],
    ["a refusal on a check for new channels is the sign-in's error", refused, { announceNew: true }, refused.message],
  ])("%s", async (_name, failure, options, authError) => {
    const { store } = world();
    const client = store.parts.accounts.activeAccount()!.client as unknown as { request: unknown };
    const answer = client.request as (method: string, path: string) => Promise<unknown>;
    client.request = async (method: string, path: string) => {
      if (path === "/api/orgs/mine") throw failure;
      return answer(method, path);
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().refreshVault(options);
    expect(store.getState().authError).toBe(authError);
    expect(warn.mock.calls.some((c) => c[0] === "[vault] live vault check failed")).toBe(authError === null);
    // The channels are listed still, with the workspaces known before.
    expect(store.getState().vaults.map((v) => v.id)).toEqual(["v1"]);
    expect(store.getState().organizations.map((o) => o.id)).toEqual(["o1"]);
  });
});
