/**
 * The channel on screen's actions as a type: what the store offers for the tree, titles, tags and
 * backlinks, opening, making and renaming notes, the tabs and the sync indicators, and what the
 * store gives the modules that build them. Types only: the modules beside it implement a part
 * each, and `channelOnScreen.ts` puts them together.
 */
import type { AppState, OpenVault } from "./appStateTypes";
import type { PaceRunner } from "../sync/paceRunner";
import type { LastEdit } from "../sync/reconcileListings";
import type { ScreenSync, SyncProgress } from "./syncParts";
import type { RegistryMapChange } from "../sync/screenSyncManager";

export interface ChannelActions {
  setVault(vault: OpenVault | null): void;
  /**
   * The identity record of the folder of `vault` (null when it could not be read): the read that
   * `setVault` started for it, or a read of its own for a channel set on screen otherwise.
   */
  openedStamp(vault: OpenVault): Promise<unknown>;
  setItemColor(id: string, colour: string | null): void;
  applyVaultColors(colours: Record<string, string>): void;
  setItemOrder(order: Record<string, string[]>): void;
  setTreeSort(sort: string): void;
  refreshTree(folders?: string[] | null, options?: { held?: boolean }): Promise<void>;
  loadChildren(folder: string): Promise<void>;
  refreshTitles(options?: { held?: boolean }): Promise<void>;
  /**
   * Whether a read of the titles was asked for the channel of `epoch` since it opened. (The index
   * rebuild that an opening starts holds the index until it ends, so such a read sees its outcome.)
   */
  titlesAskedFor(epoch: number): boolean;
  /**
   * Reads of the titles asked until `until` settles wait for it: the host answers one channel's
   * calls in turn, and megabytes of titles would hold up the calls of a note opening meanwhile.
   */
  holdTitlesUntil(until: Promise<unknown>): void;
  refreshTags(): Promise<void>;
  patchTitles(changes: { path: string; kind?: string }[]): Promise<void>;
  seedLocalVaultIfEmpty(): Promise<void>;
  openWelcomeIfPresent(): Promise<void>;
  openNoteByPath(path: string): Promise<void>;
  /**
   * The host's meta of the note at `path` that the latest opening of it in the channel of `epoch`
   * used (null when it could not be read); taken once. Null when no such opening asked it.
   */
  openedMeta(path: string, epoch: number): Promise<unknown> | null;
  /**
   * Asks for the meta of the note at `path` ahead of its opening (its row or tab pressed): the
   * opening that follows within two seconds takes the answer, once.
   */
  askNoteAhead(path: string): void;
  /**
   * For a note opened by its title entry before the host confirmed it: answers whether the host
   * still has a note at `path` with id `id`. Null for any other opening (its id came from the host).
   */
  openingChecked(path: string, id: string): Promise<boolean> | null;
  createNoteAt(parent: string, name: string): Promise<string | null>;
  /**
   * Makes an untitled note in `parent` and opens it with its title waiting for the keyboard;
   * `made` is told its path first, and answering false opens it without (a note made since is to
   * take the keyboard). Once `wanted` answers false (the person went on to another note meanwhile)
   * the note is made but not opened. Answers the path, or null.
   */
  createNoteIn(parent: string, made?: (path: string) => boolean, wanted?: () => boolean): Promise<string | null>;
  setPendingTitleFocus(path: string | null): void;
  requestReveal(path: string, options?: { edit?: boolean }): void;
  setRevealedPath(path: string | null): void;
  requestSettings(tab: string): void;
  refreshBacklinks(options?: { held?: boolean }): Promise<void>;
  setNoteRemoved(flag: boolean): void;
  renameNoteFile(from: string, to: string): Promise<string | null>;
  renameNoteFileExact(from: string, to: string): Promise<{ at: string; why?: string }>;
  followNoteRename(from: string, to: string): void;
  closeNote(): void;
  closeTab(path: string): void;
  pruneTabs(paths: string[]): void;
  remapTabs(from: string, to: string): void;
  closeOtherTabs(path: string): void;
  closeTabsToRight(path: string): void;
  closeAllTabs(): void;
  setSyncStatus(status: string): void;
  setSyncPending(flag: boolean): void;
  markSynced(): void;
  setSyncProgress(progress: SyncProgress | null): void;
  patchDocSyncState(changes: Record<string, unknown>): void;
  /** Brings `docIdByPath` to the registry's map: anew, or only the paths that changed. */
  patchDocIds(change: RegistryMapChange): void;
  setNoteLastEdited(edited: Record<string, LastEdit>, added: Record<string, number>): void;
}

/** What the channel actions are given by the store. */
export interface ChannelContext {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppState & ChannelActions;
  screenSync: ScreenSync;
  /** Resolves once sync of the channel on screen is ready (or never, while it is off). */
  whenSyncReady(): Promise<void>;
  /** The time the sync waits for before a note opens anyway, and the file types' wait. */
  waits?: { syncMs: number; fileTypesMs: number; fileTypesStepMs: number };
  pacer?: PaceRunner;
  /** Writes the starter notes into an empty channel and answers the note to land on. */
  seedStarterNotes?: (epoch: number | null) => Promise<string | null>;
}
