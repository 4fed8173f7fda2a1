/**
 * What the store needs of the sync engine and the account manager, as the store drives them: the
 * screen sync manager (the channel on screen), the fleet (every other synced channel here) and the
 * account manager (who is signed in). The page passes the real ones; until they are given, the idle
 * ones below stand in, so a channel kept on this computer works with nobody signed in.
 */

import { Awareness } from "y-protocols/awareness";
import type { NoteBridge } from "../bridge/noteBridge";
import type { FileTypeList } from "../native/fileTypes";
import type { AccountManager as Accounts } from "../server/accounts";
import type { ChannelFleet } from "../sync/channelFleet";
import type { InAppDelete, MoveAnswer } from "../sync/channelRegistry";
import type { SyncFailures } from "../sync/channelSyncSession";
import type { SyncLogEntry } from "../sync/syncLog";
export type { Account } from "../server/accounts";
export type { ServerSession as Session } from "../server/endpoints";

/** The account manager, as far as the store drives it. */
export type AccountManager = Pick<
  Accounts,
  | "init"
  | "getServerUrl"
  | "accounts"
  | "storedAccounts"
  | "activeKey"
  | "activeAccount"
  | "currentSession"
  | "signIn"
  | "signOut"
  | "signOutAccount"
  | "revalidateSession"
  | "signUp"
  | "signInWithProvider"
  | "setServerUrl"
  | "activate"
  | "revokePending"
  | "rememberOrganisations"
>;

/** The listeners the store gives the screen sync manager, and a sync run's report. */
export type { ScreenListeners as ScreenSyncListeners, RunProgress as SyncProgress } from "../sync/screenSyncManager";
import type { DocFacts, ScreenListeners as ScreenSyncListeners } from "../sync/screenSyncManager";

/** The registry of the channel on screen, as far as the store moves notes through it. */
export interface ChannelRegistry {
  /**
   * `madeHere`: a note the page itself just made, registered without waiting for the delete drain;
   * `stillThere`: false when the note's file is not at `path`, which then makes no note.
   */
  registerNote(
    path: string,
    title: string,
    localId: string | null,
    options?: { madeHere?: boolean; stillThere?: () => Promise<boolean> },
  ): Promise<string | null>;
  /** The page itself just made the file at `path`: the sync never takes it for a note renamed on disk. */
  noteMadeHere?(path: string): void;
  /** Keeps the sync from registering the new note at `path` while its title names it (`namedNow` ends it). */
  holdWhileNamed?(path: string): void;
  namedNow?(path: string): void;
  isBeingNamed?(path: string): boolean;
  moveNote(from: string, to: string): Promise<{ moved: boolean; why?: string }>;
  docIdOf(path: string): string | undefined;
  configWritesSettled(): Promise<void>;
  /** Asks for a registry pull (reason: why, for the log); optional until the registry has it. */
  requestPull?(reason: string): void;
  /**
   * Moves an item in the channel; `moveDisk` moves it on disk (from, to: also to put a refused
   * move back). "pending": moved on disk, the server told later; "refused": `back` when it was
   * put back on disk.
   */
  moveInApp?(from: string, to: string, moveDisk: (from: string, to: string) => Promise<unknown>): Promise<MoveAnswer>;
  /** Takes a path (and everything under it) out of the channel before it is deleted on disk. */
  deletePath?(path: string): Promise<void>;
  /**
   * Deletes a note or folder for everyone, each note expecting the text its trash copy holds
   * (`revisions`: path → SHA-256); answers the notes kept, as they changed on the server, and deleted.
   */
  deleteInApp?(path: string, revisions: ReadonlyMap<string, string>): Promise<InAppDelete>;
  /** Which of the channel's files are notes (text) the channel syncs. */
  readonly fileTypes?: FileTypeList;
  registerFolder?(path: string): Promise<void>;
  /** The server id of a folder the registry knows. */
  folderIdOf?(path: string): string | undefined;
  /** Keeps the folder's brought-in mark in the channel's record. */
  markBroughtIn?(vaultId: string): Promise<void>;
}

/** The open note's live session, as the pane receives it. */
export interface OpenedDoc {
  awareness: Awareness | null;
  readOnly: boolean;
  status: string;
  /** Whether the document has a live sync. */
  sync: boolean;
}

/** The screen sync manager, as far as the note pane opens notes through it. */
export interface PaneSync {
  willSync(path: string): boolean;
  prepareOpen(path: string): Promise<void>;
  /** Whether the sync has the note at `path` as removed from disk, its judgement still to come. */
  leftDisk?(path: string): boolean;
  openDoc(bridge: NoteBridge, path: string): Promise<OpenedDoc>;
  closeCurrent(closing: Promise<void>): void;
  /** The manager reports the open note read-only (a `synced` status then leaves it read-only). */
  openNoteReadOnly?(): boolean;
}

/** The pane's sync for a channel that does not sync: notes open locally with the page's own presence. */
export function localPaneSync(): PaneSync {
  return {
    willSync: () => false,
    prepareOpen: async () => {},
    openDoc: async (bridge) => ({
      awareness: new Awareness(bridge.doc),
      readOnly: false,
      status: "offline",
      sync: false,
    }),
    closeCurrent: (closing) => void closing.catch((error) => console.warn("[pane] closing the note failed", error)),
  };
}

/** The screen sync manager: the one sync session of the channel on screen. */
export interface ScreenSync extends PaneSync {
  listen(listeners: Partial<ScreenSyncListeners>): void;
  enable(auth: unknown, vault: unknown, options: unknown, account: unknown): Promise<{ ok: boolean; reason?: string }>;
  disable(): void;
  isEnabled(): boolean;
  isSyncable(): boolean;
  /** The session has started and not stopped: enabled, or still bringing its registry and the disk into agreement. */
  isLive?(): boolean;
  registry(): ChannelRegistry | null;
  /**
   * The registry a change of the channel's files made on the page goes through, once the start
   * under way (if any) has ended or waited long enough; null while sync is off.
   */
  registryForChange?(): Promise<ChannelRegistry | null>;
  handleLocalFilesChanged(changes: { path: string; kind?: string }[]): void;
  handlePicturesChanged(paths: string[]): void;
  setViewing(path: string | null, localId?: string | null): void;
  /**
   * Gives a folder or note of the channel on screen its colour for the team (null clears it);
   * false when nothing was sent, rejected when the server refused.
   */
  setItemColor?(path: string, colour: string | null): Promise<boolean>;
  /** Push-to-talk on the channel on screen. */
  startBroadcast?(): Promise<{ stop(): Promise<void> }>;
  /** The on-screen session's sync log, and a subscription to its changes. */
  syncLog?(): { entries(): SyncLogEntry[] };
  onSyncLog?(listener: () => void): () => void;
  /** The on-screen session's registry and content failures, and a subscription to their changes. */
  syncFailures?(): SyncFailures;
  onSyncFailures?(listener: () => void): () => void;
  /** What the on-screen session knows of one note; null while sync is off. */
  describeDoc?(docId: string): DocFacts | null;
  /** Reconnects the socket of the channel on screen now. */
  reconnectChannel?(): void;
}

/** The fleet: background sync of every other synced channel on this computer. */
export interface Fleet {
  hold(): void;
  release(reason: string): void;
  handOver(vaultKey: string | null): void;
  /** Brings every background channel up to date with the channel list and accounts. */
  runPass(): void;
  stopAll(reason: string): void;
  configWritesSettled(): Promise<void>;
  handleFilesChanged(vault: string, changes: { path: string; kind?: string }[]): void;
  handleFolderGone(payload: unknown): void;
  /** The folders of the background channels syncing now. */
  syncingPaths(): string[];
  /** Reconnects the socket of the background channel at `path`. */
  reconnect(path: string): void;
  /**
   * Claims the channel for this folder on screen; answers the other folder that already syncs it
   * (nothing claimed then), or null.
   */
  claim(vaultId: string, path: string): string | null;
}

/** The screen sync manager before sync exists: never enabled, never syncable. */
export function idleScreenSync(): ScreenSync {
  return {
    ...localPaneSync(),
    listen() {},
    enable: async () => ({ ok: false, reason: "no active workspace" }),
    disable() {},
    isEnabled: () => false,
    isSyncable: () => false,
    registry: () => null,
    handleLocalFilesChanged() {},
    handlePicturesChanged() {},
    setViewing() {},
  };
}

/** A fleet with no background channels. */
export function idleFleet(): Fleet {
  return {
    hold() {},
    release() {},
    handOver() {},
    runPass() {},
    stopAll() {},
    configWritesSettled: async () => {},
    handleFilesChanged() {},
    handleFolderGone() {},
    syncingPaths: () => [],
    reconnect() {},
    claim: () => null,
  };
}

/**
 * The page's channel fleet as the store drives it: passes wait while the fleet is held (start-up),
 * a stop for a signed-out or lapsed account pauses that account's channels, and a claim or a
 * watcher batch is for the active account.
 */
export function storeFleet(fleet: ChannelFleet, activeUserId: () => string | null): Fleet {
  let held = 0;
  let wanted = false;
  const pass = () => {
    if (held > 0) wanted = true;
    else void fleet.sync();
  };
  return {
    hold: () => void (held += 1),
    release() {
      held = Math.max(0, held - 1);
      if (held === 0 && wanted) {
        wanted = false;
        void fleet.sync();
      }
    },
    handOver: (keyOrPath) => void fleet.handOver(keyOrPath, keyOrPath),
    runPass: pass,
    stopAll(reason) {
      const user = activeUserId();
      if ((reason === "signed-out" || reason === "lapsed") && user !== null)
        void fleet.stopAccount(user, reason).then(pass);
      else if (reason !== "signed-out" && reason !== "lapsed") void fleet.stopAll();
    },
    configWritesSettled: () => fleet.configWritesSettled(),
    handleFilesChanged: (vault, changes) => fleet.route(changes, vault),
    handleFolderGone(payload) {
      const { vault, path } = (payload ?? {}) as { vault?: unknown; path?: unknown };
      const which = typeof vault === "string" ? vault : typeof path === "string" ? path : null;
      if (which !== null) void fleet.folderGone(which);
    },
    syncingPaths: () => fleet.syncingPaths(),
    reconnect: (path) => fleet.reconnect(path),
    claim(vaultId, path) {
      const user = activeUserId();
      if (user === null) return null;
      const answer = fleet.claim(vaultId, user, path);
      return answer.ok ? null : answer.syncingFolder;
    },
  };
}

/** An account manager with no accounts on this computer. */
export function noAccounts(serverUrl = ""): AccountManager {
  return {
    init: async () => null,
    getServerUrl: () => serverUrl,
    accounts: () => [],
    storedAccounts: () => [],
    activeKey: () => null,
    activeAccount: () => undefined,
    currentSession: async () => null,
    signIn: async () => {
      throw new Error("Sign-in is not available on this computer yet.");
    },
    signOut: async () => {},
    signOutAccount: async () => {},
    rememberOrganisations: () => {},
    revalidateSession: async () => "unreachable",
    signUp: async () => {
      throw new Error("Sign-in is not available on this computer yet.");
    },
    signInWithProvider: async () => {
      throw new Error("Sign-in is not available on this computer yet.");
    },
    setServerUrl: async () => null,
    activate() {},
    revokePending: async () => {},
  };
}
