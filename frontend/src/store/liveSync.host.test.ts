// @vitest-environment node
// The page's real sync through the store on a real `tavlen --serve` against the stand-in: three
// channels bound here, one on screen and two in the fleet, while each channel also syncs on another
// computer. Files written on either computer reach the other; switching the channel on screen hands
// each channel between the screen and the fleet with every edit arriving once. A channel kept here
// opens with nobody signed in.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { WebSocket } from "ws";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import * as commands from "../native/commands";
import { onAnyFilesChanged } from "../native/events";
import { memoryStorage } from "../server/testing/memoryStorage";
import { startComputer, type Computer } from "../sync/testing/assembledHosts";
import { until as untilIn } from "../sync/testing/standinFixture";
import { stampServerMaps, writeServerMap } from "../sync/storageKeys";
import type { SyncSocket } from "../sync/vaultSyncClient";
import { createAppStore } from "./appStore";
import { folderOwners } from "./boundFolders";
import { reportSession, sessionNoteOf } from "./sessionNotes";
import { liveSyncParts } from "./liveSync";
import { accountsOf, heldAccount } from "./testing/storeOnStandin";
import { noAccounts } from "./syncParts";

const NAMES = ["One", "Two", "Three"];
let standin: Standin;
let here: Computer;
const elsewhere: Computer[] = [];
let page: Awaited<ReturnType<typeof startPage>>;
const channels: { name: string; vaultId: string; docId: string; folder: string }[] = [];
let orgId: string;

/** Waits with a deadline generous enough for a loaded machine. */
const until = (condition: () => boolean, what: string) => untilIn(condition, what, 60_000);
const read = (path: string) => (existsSync(path) ? readFileSync(path, "utf8") : null);
const count = (text: string | null, line: string) => (text ?? "").split("\n").filter((l) => l === line).length;

/**
 * A socket whose error events never throw: a browser's socket reports an error to its handler or
 * to nobody, while the `ws` one throws when none listens (a socket closed before it opened).
 */
class QuietSocket extends WebSocket {
  constructor(...args: ConstructorParameters<typeof WebSocket>) {
    super(...args);
    this.on("error", () => {});
  }
}

/** The store on computer `here`, signed in as Ada, with the real screen sync manager and fleet. */
async function startPage(userId: string) {
  const account = heldAccount(standin, "ada@example.test", "Ada");
  const session = { ...account.session!, activeOrganizationId: orgId };
  account.session = session;
  const accounts = accountsOf(standin, [account]);
  const sync = liveSyncParts({
    accounts,
    state: () => store.getState(),
    sockets: { channel: (url) => new QuietSocket(url) as unknown as SyncSocket, note: QuietSocket },
  });
  const store = createAppStore({ accounts, screenSync: sync.screenSync, fleet: sync.fleet, fleetPassDelayMs: 50 });
  store.setState({ authStatus: "signed-in", session, serverUrl: standin.url });
  // The host opens a synced folder only once it has heard who is signed in.
  await reportSession(
    sessionNoteOf(standin.url, true, [{ userId, unreachable: false }], folderOwners(standin.url)),
    null,
  );
  // The host's file changes go where the page's own event wiring sends them.
  const unlisten = await onAnyFilesChanged((changes, vault) =>
    here.as(() => {
      const key = store.getState().vault?.key;
      if (vault === undefined || vault === key) sync.screenSync.handleLocalFilesChanged(changes);
      else sync.fleet.handleFilesChanged(vault, changes);
    }),
  );
  return { store, sync, unlisten };
}

/** Puts the channel on screen the way the page does. */
async function show(i: number) {
  const { folder, vaultId } = channels[i]!;
  await page.store.getState().applyVaultFolder(orgId, folder, { vaultId });
  await until(
    () => page.store.getState().vault?.path === folder && page.sync.manager.isEnabled(),
    `${folder} on screen`,
  );
}

const onScreen = () => page.store.getState().vault?.path;

beforeAll(async () => {
  vi.stubGlobal("localStorage", memoryStorage());
  standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  orgId = standin.state.addOrg({ name: "Team", ownerId: ada.id }).id;
  const token = standin.signIn(ada.email);
  for (const name of NAMES) {
    const vaultId = standin.state.addVault({ organizationId: orgId, name }).id;
    const { docId } = standin.state.addNote({ vaultId, relPath: "note.md" });
    standin.docs.setText(docId, `${name}\n`);
    channels.push({ name, vaultId, docId, folder: "" });
  }
  const spare = standin.state.addVault({ organizationId: orgId, name: "Spare" }).id;
  const who = { url: standin.url, token, userId: ada.id, orgId };
  // This computer runs the page; its own first session (of a spare channel) is stopped at once.
  here = await startComputer("here", {}, { ...who, vaultId: spare });
  await until(() => here.assembled.session.vaultStatusAsSync() === "synced", "the spare channel's socket");
  await here.as(() => here.assembled.session.stop());
  for (const c of channels)
    elsewhere.push(await startComputer(`elsewhere ${c.name}`, {}, { ...who, vaultId: c.vaultId }));

  stampServerMaps(standin.url);
  for (const c of channels) {
    c.folder = join(here.served.home, "Documents", c.name);
    mkdirSync(join(c.folder, ".context"), { recursive: true });
    const stamp = { organizationId: orgId, serverVaultId: c.vaultId, accountUserId: ada.id, server: standin.url };
    writeFileSync(join(c.folder, ".context", "config.json"), JSON.stringify(stamp));
  }
  writeServerMap("context.vaultFolders", standin.url, Object.fromEntries(channels.map((c) => [c.vaultId, c.folder])));
  writeServerMap("context.folderAccount", standin.url, Object.fromEntries(channels.map((c) => [c.vaultId, ada.id])));
  page = await here.as(() => startPage(ada.id));
}, 120_000);

afterAll(async () => {
  await here?.as(async () => {
    page?.unlisten();
    page?.sync.screenSync.disable();
    await page?.sync.channelFleet.stopAll();
  });
  for (const c of [...elsewhere, here]) await c?.stop();
  await standin?.stop();
  vi.unstubAllGlobals();
});

describe("the page's sync of three channels", { timeout: 240_000 }, () => {
  it("syncs the channel on screen and two in the background, both ways with another computer", async () => {
    await here.as(() => show(0));
    await until(
      () =>
        page.sync.channelFleet.syncingPaths().length === 2 && channels.every((c) => read(join(c.folder, "note.md"))),
      "every channel's note on this computer",
    );
    expect(page.sync.channelFleet.syncingPaths().sort()).toEqual([channels[1]!.folder, channels[2]!.folder].sort());

    channels.forEach((c, i) => {
      writeFileSync(join(c.folder, "from here.md"), `${c.name} here\n`);
      writeFileSync(join(elsewhere[i]!.folder, "from there.md"), `${c.name} there\n`);
    });
    for (const [i, c] of channels.entries()) {
      await until(
        () => read(join(elsewhere[i]!.folder, "from here.md")) === `${c.name} here\n`,
        `${c.name}: here → there`,
      );
      await until(() => read(join(c.folder, "from there.md")) === `${c.name} there\n`, `${c.name}: there → here`);
    }
    // The registry's map reaches the screen's listener: both new notes on screen have their documents.
    const map = new Map<string, string>();
    page.sync.manager.listen({
      registryMap: (change) => {
        if (change.all) map.clear();
        for (const [path, id] of change.entries) void (id === null ? map.delete(path) : map.set(path, id));
      },
    });
    writeFileSync(join(elsewhere[0]!.folder, "later.md"), "later\n");
    await until(
      () => ["from here.md", "from there.md", "later.md"].every((p) => map.has(p)),
      "the new notes in the screen's map",
    );
  });

  it("hands the channels over on a switch with every edit arriving once", async () => {
    // Edits on both computers just before each switch: the leaving and the arriving channel both hold unsent work.
    for (const [turn, next] of [1, 2, 0].entries()) {
      const line = `edit ${turn}`;
      channels.forEach((c, i) => {
        writeFileSync(join(c.folder, "note.md"), `${read(join(c.folder, "note.md"))}${line} here\n`);
        writeFileSync(join(elsewhere[i]!.folder, `there ${turn}.md`), `${line}\n`);
      });
      await here.as(() => show(next));
      expect(onScreen()).toBe(channels[next]!.folder);
      for (const [i, c] of channels.entries()) {
        await until(() => count(standin.docs.text(c.docId), `${line} here`) === 1, `${c.name}: ${line} on the server`);
        await until(
          () => count(read(join(elsewhere[i]!.folder, "note.md")), `${line} here`) === 1,
          `${c.name}: ${line} there`,
        );
        await until(() => read(join(c.folder, `there ${turn}.md`)) === `${line}\n`, `${c.name}: there ${turn} here`);
      }
    }
    await until(() => page.sync.channelFleet.syncingPaths().length === 2, "two channels in the background");
    for (const [i, c] of channels.entries())
      for (const turn of [0, 1, 2]) {
        expect(count(standin.docs.text(c.docId), `edit ${turn} here`)).toBe(1);
        expect(count(read(join(elsewhere[i]!.folder, "note.md")), `edit ${turn} here`)).toBe(1);
      }
    expect(page.sync.channelFleet.syncingPaths().sort()).toEqual([channels[1]!.folder, channels[2]!.folder].sort());
  });

  it("leaves a channel kept here usable with nobody signed in", async () => {
    page.sync.screenSync.disable();
    await here.as(async () => {
      const kept = (await commands.createLocalWorkspace(here.served.home, "Mine", "Journal")) as {
        channels: { path: string }[];
      };
      const path = kept.channels[0]!.path;
      writeFileSync(join(path, "a.md"), "alpha\n");
      const accounts = noAccounts();
      const sync = liveSyncParts({ accounts, state: () => store.getState() });
      const store = createAppStore({ accounts, screenSync: sync.screenSync, fleet: sync.fleet, fleetPassDelayMs: 50 });
      store.setState({ authStatus: "signed-out" });
      await store.getState().openLocalVault(path);
      await store.getState().openNoteByPath("a.md");
      expect(store.getState().openNote?.path).toBe("a.md");
      expect(sync.screenSync.willSync("a.md")).toBe(false);
      await sync.channelFleet.sync();
      expect(sync.channelFleet.syncingPaths()).toEqual([]);
    });
  });
});
