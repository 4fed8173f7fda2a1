// @vitest-environment node
// Making workspaces and channels through the store on a real `tavlen --serve`, with the stand-in as
// the sync server: a workspace gets a free address and asks for its folder, a template channel
// writes its files and opens, and a channel whose first notes cannot be written is taken back.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "../bridge/noteBridge";
import { bridgeIo } from "../bridge/standardIo";
import type { Standin } from "../../../tests/standin/server.mjs";
import { currentNotices } from "../bridge/notices";
import * as commands from "../native/commands";
import type { ServedHost } from "../native/testing/hostForTests";
import { createChannelSeeder, nativeSeedHost } from "../sync/channelSeed";
import { studioTemplate } from "../server/testing/templateFixture";
import { starterNotes } from "../sync/starterNotes";
import { boundFolders, listedOnScreen } from "./boundFolders";
import { hostAndStandin } from "./testing/hostAndStandin";
import { TurnOnSyncError } from "./making";
import { RejoinReviewChanged } from "./rejoining";
import { pageRejoinDocs } from "./rejoinDocs";
import { registeringSync } from "./testing/registeringSync";
import { primingSync, signedInStore } from "./testing/signedInStore";

const world = hostAndStandin(({ standin }) =>
  standin.state.templates.set("studio", studioTemplate([{ path: "Plans/Next.md", content: "next" }])),
);
let standin: Standin;
let host: ServedHost;
let ada: { id: string; token: string };
beforeAll(() => void ({ standin, host, ada } = world));

const starter = () => [{ path: "Welcome.md", content: "# Welcome\n" }];

/** A workspace of Ada's whose folder is recorded here. */
async function workspaceWithFolder(name: string) {
  const org = standin.state.addOrg({ name, ownerId: ada.id });
  const folder = join(host.home, name);
  mkdirSync(folder, { recursive: true });
  await commands.setWorkspaceFolder(
    { server: standin.url, orgId: org.id, accountUserId: ada.id, orgName: name } as unknown as string,
    folder,
  );
  return { orgId: org.id, folder };
}

describe("making things", { timeout: 60_000 }, () => {
  it("a workspace named like another gets a free address, asks for its folder, then makes its first channel", async () => {
    standin.state.addOrg({ name: "Taken", slug: "marketing-sales" } as { name: string });
    const seeder = createChannelSeeder(nativeSeedHost(starter));
    const { store, enabled } = await signedInStore(standin, ada, { seeder });
    const parent = join(host.home, "Work");
    mkdirSync(parent, { recursive: true });
    const made = await store
      .getState()
      .createOrganisationHere("Marketing & Sales", null, null, null, { parent, start: { kind: "starter" } });
    expect(made.outcome).toBe("made");
    const org = standin.state.orgs.get(made.id) as unknown as { slug: string; name: string };
    expect(org.slug).toMatch(/^marketing-sales-[a-z0-9]{4}$/);
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === made.id)!;
    expect(channel.name).toBe("Marketing & Sales");
    const folder = boundFolders(standin.url)[channel.id];
    expect(folder.startsWith(join(parent, "Marketing & Sales"))).toBe(true);
    expect(readFileSync(join(folder, "Welcome.md"), "utf8")).toBe("# Welcome\n");
    await vi.waitFor(() => expect(enabled).toContainEqual({ vaultId: channel.id, path: folder }), { timeout: 20_000 });
  });

  it("trying again after a workspace's folder could not be made goes on with the workspace made, not a second one", async () => {
    const { store } = await signedInStore(standin, ada, { seeder: createChannelSeeder(nativeSeedHost(starter)) });
    const make = (parent: string) =>
      store.getState().createOrganisationHere("Retry Team", null, null, null, {
        parent,
        start: { kind: "starter", channel: "Plans" },
      });
    await expect(make(join(host.home, "Not", "There"))).rejects.toThrow(/The folder it would go in is not there/);
    const parent = join(host.home, "Retried");
    mkdirSync(parent, { recursive: true });
    const made = await make(parent);
    expect(made.outcome).toBe("made");
    const named = [...standin.state.orgs.values()].filter((o) => (o as { name: string }).name === "Retry Team");
    expect(named.map((o) => (o as { id: string }).id)).toEqual([made.id]);
    // The first channel's folder is named after the channel, inside the workspace's folder.
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === made.id)!;
    expect(channel.name).toBe("Plans");
    expect(boundFolders(standin.url)[channel.id]).toBe(join(parent, "Retry Team", "Plans"));
    // Once made, the same name makes a new workspace again.
    const again = await store.getState().createOrganisationHere("Retry Team");
    expect(again.id).not.toBe(made.id);
  });

  it("a channel from a server template writes the template's files, opens and registers them", async () => {
    const { orgId, folder } = await workspaceWithFolder("Studio Team");
    const seeder = createChannelSeeder(nativeSeedHost(starter));
    const { sync, registered } = registeringSync();
    const { store } = await signedInStore(standin, ada, { seeder, screenSync: sync });
    await store.getState().refreshVault();
    const place = join(folder, "Acme");
    const { vaultId, note } = await store.getState().createVaultFromChoice(
      {
        name: "Acme",
        owner: { kind: "organisation", id: orgId, name: "Studio Team" },
        start: { kind: "template", id: "studio" },
        place: { path: place },
      },
      { settle: true },
    );
    expect(note).toBeNull();
    expect(readFileSync(join(place, "Home.md"), "utf8")).toBe("# Acme\n");
    expect(readFileSync(join(place, "Plans", "Next.md"), "utf8")).toBe("next");
    expect(existsSync(join(place, "Welcome.md"))).toBe(false);
    expect(store.getState().vault?.path).toBe(place);
    expect(boundFolders(standin.url)[vaultId]).toBe(place);
    expect(registered.get(vaultId)?.sort()).toEqual(["Home.md", "Plans/Next.md"]);
    const onServer = [...standin.state.notes.values()].filter((n) => n.vaultId === vaultId).map((n) => n.relPath);
    expect(onServer.sort()).toEqual(["Home.md", "Plans/Next.md"]);
    expect(store.getState().switchingVault).toBeNull();
  });

  it("a new channel's place is proposed in its workspace's folder, numbered past a folder of that name with notes in it", async () => {
    const { orgId, folder } = await workspaceWithFolder("Placing Team");
    mkdirSync(join(folder, "Plans"));
    writeFileSync(join(folder, "Plans", "Old.md"), "# Old\n");
    const { store } = await signedInStore(standin, ada);
    await store.getState().refreshVault();
    expect(await store.getState().proposeChannelPlace("Plans", orgId)).toMatchObject({
      path: join(folder, "Plans 2"),
      taken: join(folder, "Plans"),
      refused: null,
    });
    const elsewhere = join(host.home, "Elsewhere");
    mkdirSync(elsewhere);
    expect(await store.getState().proposeChannelPlace("Plans", orgId, elsewhere)).toMatchObject({
      path: join(elsewhere, "Plans"),
      taken: null,
    });
  });

  it("a new blank channel gets the starter notes, which search finds", async () => {
    const { orgId, folder } = await workspaceWithFolder("Blank Team");
    const notes = starterNotes("Tavlen", (key) => key, false);
    const { store } = await signedInStore(standin, ada, { seeder: createChannelSeeder(nativeSeedHost(() => notes)) });
    await store.getState().refreshVault();
    const place = join(folder, "Blank");
    await store.getState().createVaultFromChoice({
      name: "Blank",
      owner: { kind: "organisation", id: orgId, name: "Blank Team" },
      start: { kind: "starter" },
      place: { path: place },
    });
    expect(store.getState().vault?.path).toBe(place);
    await vi.waitFor(
      async () =>
        expect(((await commands.searchNotes("slip-box")) as { path: string }[]).map((h) => h.path)).toEqual([
          "Examples/How to Take Smart Notes.md",
        ]),
      { timeout: 20_000 },
    );
  });

  it("a channel whose first notes cannot be written is deleted on the server and its new folder goes", async () => {
    const { orgId, folder } = await workspaceWithFolder("Broken Team");
    const failing = nativeSeedHost(starter);
    failing.writeTemplateFiles = async () => {
      throw new Error("the disk is full");
    };
    const { store } = await signedInStore(standin, ada, { seeder: createChannelSeeder(failing) });
    await store.getState().refreshVault();
    const place = join(folder, "Acme");
    const before = standin.state.vaults.size;
    const making = store.getState().createVaultFromChoice({
      name: "Acme",
      owner: { kind: "organisation", id: orgId, name: "Broken Team" },
      start: { kind: "template", id: "studio" },
      place: { path: place },
    });
    await expect(making).rejects.toThrow(
      "Acme was not made: The template's files could not be written. The disk is full",
    );
    expect(standin.state.vaults.size).toBe(before);
    expect(existsSync(place)).toBe(false);
    expect(Object.values(boundFolders(standin.url))).not.toContain(place);
    expect(store.getState().switchingVault).toBeNull();
  });

  it.each([
    ["no name", { name: " ", path: "/x" }, "Name the channel first."],
    ["no place", { name: "A", path: "" }, "Choose where the channel goes on this computer."],
  ])("refuses a channel with %s and makes nothing", async (_, { name, path }, message) => {
    const { store } = await signedInStore(standin, ada);
    const before = standin.state.vaults.size;
    await expect(
      store.getState().createVaultFromChoice({
        name,
        owner: { kind: "organisation", id: "o", name: "O" },
        start: { kind: "starter" },
        place: { path },
      }),
    ).rejects.toThrow(message);
    expect(standin.state.vaults.size).toBe(before);
    expect(currentNotices().some((n) => n.text.includes("was not made"))).toBe(false);
  });

  /** A folder of notes kept on this computer, open on screen, with Ada's workspace active. */
  async function folderOnScreen(orgName: string, folderName: string, parts = {}) {
    const org = standin.state.addOrg({ name: orgName, ownerId: ada.id });
    const made = await signedInStore(standin, ada, parts);
    await made.store.getState().refreshVault();
    await made.store.getState().setActiveOrganization(org.id);
    const kept = (await commands.createLocalWorkspace(host.home, `${folderName} place`, folderName)) as {
      channels: { path: string }[];
    };
    const folder = kept.channels[0].path;
    writeFileSync(join(folder, "mine.md"), "mine");
    await made.store.getState().openLocalVault(folder);
    expect(made.store.getState().vault?.path).toBe(folder);
    return { ...made, orgId: org.id, folder };
  }

  it("turning sync on makes a channel for the folder on screen, binds it as the user's own and syncs it", async () => {
    const { store, enabled, orgId, folder } = await folderOnScreen("Own Team", "Journal");
    await store.getState().turnOnSyncForCurrentVault();
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === orgId)!;
    expect(channel.name).toBe("Journal");
    expect(boundFolders(standin.url)[channel.id]).toBe(folder);
    expect(enabled).toContainEqual({ vaultId: channel.id, path: folder });
    expect(((await commands.peekVaultStamp(folder)) as { broughtIn?: unknown }).broughtIn).toBeTruthy();
    await expect(store.getState().turnOnSyncForCurrentVault(null, { organizationId: orgId })).rejects.toThrow(
      "This folder is already a channel's folder, so no new channel was made.",
    );
  });

  it("a folder turned into a channel of another name is that synced channel on screen", async () => {
    const { store, orgId } = await folderOnScreen("Named Team", "Picked");
    await store.getState().turnOnSyncForCurrentVault("Daybook");
    const channel = [...standin.state.vaults.values()].find((v) => v.organizationId === orgId)!;
    expect(channel.name).toBe("Daybook");
    expect(listedOnScreen(store.getState())).toMatchObject({ id: channel.id, orgId, name: "Daybook" });
    expect(store.getState().openFolderIsSynced).toBe(true);
  });

  it("a channel for a folder whose sync does not start is taken back and the folder stays as it was", async () => {
    const { sync } = primingSync();
    sync.enable = async () => ({ ok: false });
    const { store, orgId, folder } = await folderOnScreen("Offline Team", "Diary", { screenSync: sync });
    const failure = (await store
      .getState()
      .turnOnSyncForCurrentVault()
      .then(
        () => null,
        (e: unknown) => e,
      )) as TurnOnSyncError;
    expect(failure).toBeInstanceOf(TurnOnSyncError);
    expect(failure.made).toBe("undone");
    expect(failure.message).toBe(
      "Diary was not made: Its notes could not start syncing. Check your connection and try again.",
    );
    expect([...standin.state.vaults.values()].some((v) => v.organizationId === orgId)).toBe(false);
    expect(Object.values(boundFolders(standin.url))).not.toContain(folder);
    expect(readFileSync(join(folder, "mine.md"), "utf8")).toBe("mine");
  });

  it("the rejoin review lists what rejoining the channel a folder came from would add, change and delete", async () => {
    const { store, orgId, folder } = await folderOnScreen("Rejoin Team", "Field");
    await expect(store.getState().previewRejoinForCurrentVault()).rejects.toThrow(
      "This folder has no record of a channel to rejoin.",
    );
    const channel = standin.state.addVault({ organizationId: orgId, name: "Field notes" });
    // gone.md was agreed on before the stop; a note added to the channel since is not deleted.
    const gone = standin.state.addNote({ vaultId: channel.id, relPath: "gone.md" });
    standin.state.addNote({ vaultId: channel.id, relPath: "added since.md" });
    await store.getState().refreshVault();
    const from = {
      serverUrl: standin.url,
      organizationId: orgId,
      organizationName: "Rejoin Team",
      vaultName: "Field notes",
    };
    const record = { ...from, vaultId: channel.id, at: "2026-01-01T00:00:00Z" };
    const detach = (detachedFrom: object) =>
      writeFileSync(
        join(folder, ".context", "config.json"),
        JSON.stringify({ detachedFrom, baseline: { [gone.docId]: "gone.md" } }),
      );
    detach(record);
    const review = await store.getState().previewRejoinForCurrentVault();
    expect(review).toMatchObject({ vaultName: "Field notes", orgName: "Rejoin Team", change: [] });
    expect(review.add).toContain("mine.md");
    expect(review.remove).toEqual(["gone.md"]);
    expect(store.getState().rejoinReviewFor).toBe(folder);
    store.getState().clearRejoinReview();
    expect(store.getState().rejoinReviewFor).toBeNull();

    detach({ ...record, vaultId: "v_other" });
    await expect(store.getState().previewRejoinForCurrentVault()).rejects.toThrow(
      "You can't reach Field notes in Rejoin Team any more.",
    );
  });

  /** A folder on screen whose sync was stopped from `channel`; `here` records the stop on this computer. */
  async function detachedFolder(orgName: string, folderName: string, here: "stopped" | "gone" | null, parts = {}) {
    const made = await folderOnScreen(orgName, folderName, parts);
    const name = `${folderName} notes`;
    const channel = {
      ...standin.state.addVault({ organizationId: made.orgId, name }),
      name,
      organizationId: made.orgId,
    };
    standin.state.addNote({ vaultId: channel.id, relPath: "mine.md" });
    await made.store.getState().refreshVault();
    const record = {
      serverUrl: standin.url,
      organizationId: made.orgId,
      organizationName: orgName,
      vaultId: channel.id,
      vaultName: channel.name,
      at: "2026-01-01T00:00:00Z",
      instance: "i-1",
    };
    writeFileSync(join(made.folder, ".context", "config.json"), JSON.stringify({ detachedFrom: record }));
    if (here !== null) {
      const entry = { server: standin.url, vaultId: channel.id, path: made.folder, instance: "i-1" };
      localStorage.setItem(
        "context.detachedHere",
        JSON.stringify([{ ...entry, gone: here === "gone", account: ada.id }]),
      );
    }
    const config = () => JSON.parse(readFileSync(join(made.folder, ".context", "config.json"), "utf8"));
    return { ...made, channel, record, config };
  }

  it("a folder whose sync was stopped here rejoins its channel, its deletes kept unless changed", async () => {
    const { store, channel, folder, config } = await detachedFolder("Stop Team", "Stopped", "stopped");
    await expect(
      store.getState().turnOnSyncForCurrentVault(null, { organizationId: channel.organizationId }),
    ).rejects.toThrow(
      `You can reach ${channel.name} in Stop Team again, so rejoin it rather than make a new channel. Nothing has changed.`,
    );
    expect(config().detachedFrom).toBeTruthy();
    await store.getState().turnOnSyncForCurrentVault();
    expect(config()).toMatchObject({ serverVaultId: channel.id, rejoin: { deletes: "unless-changed" } });
    expect(config().detachedFrom).toBeUndefined();
    expect(boundFolders(standin.url)[channel.id]).toBe(folder);
    expect(localStorage.getItem("context.detachedHere")).toBe("[]");
  });

  it("every note is folded into its document before a rejoin, and one that cannot be read stops it", async () => {
    const folded: string[] = [];
    let unreadable: string | null = "mine.md";
    const rejoinDocs = {
      ingestOpenNote: async () => {},
      foldNote: async (path: string) => {
        if (path === unreadable) throw new Error("locked");
        folded.push(path);
      },
    };
    const { store, folder, channel, config } = await detachedFolder("Fold Team", "Folded", "stopped", { rejoinDocs });
    writeFileSync(join(folder, "other.md"), "other");
    await expect(store.getState().turnOnSyncForCurrentVault()).rejects.toThrow(
      `Couldn't read mine.md, so ${channel.name} was not rejoined. Nothing has changed.`,
    );
    expect(config().detachedFrom).toBeTruthy();
    unreadable = null;
    await store.getState().turnOnSyncForCurrentVault();
    expect(folded.sort()).toEqual(["mine.md", "other.md", "other.md"]);
    expect(config().serverVaultId).toBe(channel.id);
  });

  it("a rejoin folds each note's file into its stored history through the page's document store", async () => {
    let editor: NoteBridge | null = null;
    const rejoinDocs = pageRejoinDocs({ openBridge: () => editor });
    const { store, folder, channel, config } = await detachedFolder("Doc Team", "Docs", "stopped", { rejoinDocs });
    const vault = store.getState().vault!;
    const guard = { epoch: vault.epoch, vault: vault.key };
    const idOf = async (path: string) => {
      let id: string | undefined;
      await vi.waitFor(
        async () => {
          id = ((await commands.getNoteMeta(path, guard)) as { id?: string } | null)?.id;
          expect(id).toBeTruthy();
        },
        { timeout: 20_000 },
      );
      return id!;
    };
    // Read from the channel as it is open after the rejoin.
    const stored = async (docId: string) => {
      const now = store.getState().vault!;
      const loaded = await commands.loadYjsState(docId, { epoch: now.epoch, vault: now.key });
      const doc = new Y.Doc();
      if (loaded.snapshot) Y.applyUpdate(doc, loaded.snapshot);
      for (const update of loaded.updates) Y.applyUpdate(doc, update);
      return {
        text: doc.getText("content").toString(),
        clients: [...Y.decodeStateVector(Y.encodeStateVector(doc)).keys()],
      };
    };
    // mine.md holds a history from before the folder was detached; then it changed on disk.
    const mine = await idOf("mine.md");
    const before = await NoteBridge.open(bridgeIo(guard), { docId: mine, path: "mine.md", seedFromFile: true });
    await before.whenPersisted();
    const earlier = before.doc.clientID;
    before.destroy();
    writeFileSync(join(folder, "mine.md"), "mine\nchanged while apart\n");
    writeFileSync(join(folder, "fresh.md"), "fresh\n");
    const fresh = await idOf("fresh.md");
    // open.md is open in the editor; it changed on disk too.
    writeFileSync(join(folder, "open.md"), "open\n");
    const open = await idOf("open.md");
    editor = await NoteBridge.open(bridgeIo(guard), { docId: open, path: "open.md", seedFromFile: true });
    store.setState({ openNote: { path: "open.md", id: open, title: "open" } });
    writeFileSync(join(folder, "open.md"), "open\nedited outside\n");

    await store.getState().turnOnSyncForCurrentVault();
    expect(config().serverVaultId).toBe(channel.id);
    const folded = await stored(mine);
    expect(folded.text).toBe("mine\nchanged while apart\n");
    // The change is folded onto the earlier history, not written as a history of its own.
    expect(folded.clients).toContain(earlier);
    // A note with no history is not seeded here: it is seeded against the channel's copy once it syncs.
    expect((await stored(fresh)).text).toBe("");
    expect([editor.serialize(), (await stored(open)).text]).toEqual([
      "open\nedited outside\n",
      "open\nedited outside\n",
    ]);
    editor.destroy();
  });

  it.each([
    ["lost for a while", "gone" as const, "You lost access to"],
    ["never stopped here", null, "This folder was not disconnected from"],
  ])("a folder %s rejoins only after the review, and not when something new came since", async (_, here, start) => {
    const { store, channel, folder, config } = await detachedFolder(
      `Review ${start.length}`,
      `Kept ${start.length}`,
      here,
    );
    await expect(store.getState().turnOnSyncForCurrentVault()).rejects.toThrow(start);
    const review = await store.getState().previewRejoinForCurrentVault();
    writeFileSync(join(folder, "late.md"), "late");
    const changed = await store
      .getState()
      .turnOnSyncForCurrentVault(null, { reviewed: review.add, deletes: [] })
      .catch((e: unknown) => e);
    expect(changed).toBeInstanceOf(RejoinReviewChanged);
    expect((changed as RejoinReviewChanged).added).toEqual(["late.md"]);
    expect(config().detachedFrom).toBeTruthy();
    await store.getState().turnOnSyncForCurrentVault(null, { reviewed: [...review.add, "late.md"], deletes: ["x.md"] });
    expect(config()).toMatchObject({ serverVaultId: channel.id, rejoin: { deletes: ["x.md"] } });
  });

  it("a folder from a channel on another server becomes a new channel with new note ids", async () => {
    const { store, orgId, folder, record, config } = await detachedFolder("New Team", "Moved", null);
    writeFileSync(
      join(folder, ".context", "config.json"),
      JSON.stringify({ detachedFrom: { ...record, serverUrl: "https://elsewhere.example" }, broughtIn: "v_old" }),
    );
    const guard = { epoch: store.getState().vault!.epoch, vault: store.getState().vault!.key };
    await commands.rebindNoteId("mine.md", "old-doc", guard);
    await expect(store.getState().turnOnSyncForCurrentVault(null, { offered: "rejoin" })).rejects.toThrow(
      "You can't reach Moved notes in New Team any more, so it was not rejoined. Nothing has changed.",
    );
    await store.getState().turnOnSyncForCurrentVault("Moved here");
    const made = [...standin.state.vaults.values()].find((v) => v.name === "Moved here")!;
    expect(made.organizationId).toBe(orgId);
    expect(boundFolders(standin.url)[made.id]).toBe(folder);
    expect(config().detachedFrom).toBeUndefined();
    expect(config().broughtIn).toBe(made.id);
    expect(((await commands.getNoteMeta("mine.md", guard)) as { id: string }).id).not.toBe("old-doc");
    expect(currentNotices().map((n) => n.text)).toContain(
      "Moved notes in New Team is on elsewhere.example, not " +
        new URL(standin.url).host +
        ", so this folder is now a new channel, Moved here, in New Team.",
    );
  });

  it("a channel made from a folder already here syncs it; one whose sync does not start leaves the folder as it was", async () => {
    const { sync } = primingSync();
    let starts = true;
    const enable = sync.enable;
    sync.enable = async (...args) => (starts ? enable(...args) : { ok: false });
    const { store, orgId } = await folderOnScreen("Folder Team", "Elsewhere", { screenSync: sync });
    const outside = join(host.home, "Outside");
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, "a.md"), "a");
    const choice = (path: string) => ({
      name: "Outside",
      owner: { kind: "organisation" as const, id: orgId, name: "Folder Team" },
      start: { kind: "folder" as const },
      place: { path },
    });
    await expect(store.getState().createVaultFromChoice(choice(""))).rejects.toThrow("Choose the folder to bring in.");
    await expect(store.getState().createVaultFromChoice(choice(host.home))).rejects.toThrow(
      "This folder can't be brought in.",
    );
    starts = false;
    await expect(store.getState().createVaultFromChoice(choice(outside))).rejects.toThrow(
      "Outside was not made: Its notes could not start syncing.",
    );
    expect(existsSync(join(outside, ".context"))).toBe(false);
    const recent = (await commands.getRecentVaults()) as (string | { path: string })[];
    expect(recent.map((r) => (typeof r === "string" ? r : r.path))).not.toContain(outside);
    starts = true;
    const { vaultId } = await store.getState().createVaultFromChoice(choice(outside));
    expect(standin.state.vaults.get(vaultId)?.name).toBe("Outside");
    expect(boundFolders(standin.url)[vaultId]).toBe(outside);
    expect(store.getState().vault?.path).toBe(outside);
  });

  const failing = (route: string, status: number, code = "server_error") => ({
    route,
    fault: { status, code, message: "No" },
  });
  const deleteFault = (status: number, code: string) => ({
    route: "*",
    fault: { status, code, message: "No", match: (r: { method: string }) => r.method === "DELETE" },
  });

  it.each([
    {
      step: "the channel is refused",
      fault: failing("POST /api/vaults", 500),
      starts: true,
      made: "undone",
      note: "",
      left: false,
    },
    {
      step: "the workspace cannot be made active",
      fault: failing("POST /api/auth/organization/set-active", 500),
      starts: true,
      made: "undone",
      note: "",
      left: false,
    },
    {
      step: "sync does not start and notes reached the channel",
      fault: deleteFault(409, "vault_not_empty"),
      starts: false,
      made: "kept",
      note: " Some of its notes had already reached it, so the channel was kept. Your folder is as it was: turn sync on for it again to finish.",
      left: true,
    },
    {
      step: "sync does not start and the empty channel cannot be deleted",
      fault: deleteFault(500, "server_error"),
      starts: false,
      made: "undone",
      note: " The empty channel is still on the server: delete it from App settings, Channels.",
      left: true,
    },
  ])("turning sync on for a folder is taken back when $step", async ({ fault, starts, made, note, left }) => {
    const { sync } = primingSync();
    if (!starts) sync.enable = async () => ({ ok: false });
    const { store, orgId, folder } = await folderOnScreen(`Undo ${Math.random()}`, "Undone", { screenSync: sync });
    standin.faults.set(fault.route, fault.fault);
    try {
      const failure = (await store
        .getState()
        .turnOnSyncForCurrentVault()
        .catch((e: unknown) => e)) as TurnOnSyncError;
      expect(failure).toBeInstanceOf(TurnOnSyncError);
      expect(failure.made).toBe(made);
      expect(failure.message.startsWith("Undone was not made: ")).toBe(true);
      expect(failure.message.endsWith(`${note}`)).toBe(true);
    } finally {
      standin.faults.clear();
    }
    expect([...standin.state.vaults.values()].some((v) => v.organizationId === orgId)).toBe(left);
    expect(Object.values(boundFolders(standin.url))).not.toContain(folder);
    expect(readFileSync(join(folder, "mine.md"), "utf8")).toBe("mine");
    expect(((await commands.peekVaultStamp(folder)) as { broughtIn?: unknown } | null)?.broughtIn ?? null).toBeNull();
  });

  it.each([
    {
      step: "the template cannot be downloaded",
      fault: failing("GET /api/templates/studio", 500),
      write: false,
      message: "The template could not be downloaded, so no channel was made.",
      kept: false,
    },
    {
      step: "the channel is refused",
      fault: failing("POST /api/vaults", 500),
      write: true,
      message: "Acme was not made: ",
      kept: false,
    },
    {
      step: "its notes fail and the empty channel cannot be deleted",
      fault: deleteFault(500, "server_error"),
      write: false,
      message: " The empty channel is still on the server: delete it from App settings, Channels.",
      kept: true,
    },
    {
      step: "its notes fail after something was put in its folder",
      fault: null,
      write: true,
      message: " Its folder was kept, because something is in it:",
      kept: false,
    },
  ])("a new channel is taken back when $step", async ({ fault, write, message, kept }) => {
    const { orgId, folder } = await workspaceWithFolder(`Back ${Math.random()}`);
    const place = join(folder, "Acme");
    const broken = nativeSeedHost(starter);
    broken.writeTemplateFiles = async () => {
      if (write) writeFileSync(join(place, "half.md"), "half");
      throw new Error("the disk is full");
    };
    const { store } = await signedInStore(standin, ada, { seeder: createChannelSeeder(broken) });
    await store.getState().refreshVault();
    if (fault) standin.faults.set(fault.route, fault.fault);
    const before = [...standin.state.vaults.values()].filter((v) => v.organizationId === orgId).length;
    try {
      await expect(
        store.getState().createVaultFromChoice({
          name: "Acme",
          owner: { kind: "organisation", id: orgId, name: "Back" },
          start: { kind: "template", id: "studio" },
          place: { path: place },
        }),
      ).rejects.toThrow(message);
    } finally {
      standin.faults.clear();
    }
    const after = [...standin.state.vaults.values()].filter((v) => v.organizationId === orgId).length;
    expect(after - before).toBe(kept ? 1 : 0);
    expect(Object.values(boundFolders(standin.url))).not.toContain(place);
    expect(store.getState().switchingVault).toBeNull();
  });
});
