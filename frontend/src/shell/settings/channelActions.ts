/**
 * The store actions the channel pages call that other parts of the store provide (the channel's
 * rename, its checkpoints, turning sync on). A page reaches each through `storeAction`, which
 * answers a refusal while the store has no such action.
 */
import type { RenameAnswer } from "./channelSettings";

/** What rejoining would do to the channel's copy: paths added, changed and missing here. */
export interface RejoinPreview {
  add: string[];
  change: string[];
  remove: string[];
}

interface TurnOnSyncOptions {
  offered?: "rejoin";
  deletes?: string[];
  reviewed?: string[];
}

export interface ChannelSettingsActions {
  renameVault(name: string, options?: { forget?: boolean }): Promise<RenameAnswer>;
  refreshCheckpoints(): Promise<void>;
  createCheckpoint(label: string): Promise<unknown>;
  deleteCheckpoint(id: string): Promise<unknown>;
  revertVaultToCheckpoint(id: string, options?: { confirmDeletes?: boolean }): Promise<unknown>;
  turnOnSyncForCurrentVault(name?: string | null, options?: TurnOnSyncOptions): Promise<unknown>;
  previewRejoinForCurrentVault(): Promise<RejoinPreview>;
  /** Raises the shell's new-channel dialog for a folder (its owner workspace, folder and name filled in). */
  requestChannelCreation(request: { initialOwnerId: string | null; folder: string; name: string }): Promise<unknown>;
}

/** The action `name` of the store's state, or one that refuses when the store lacks it. */
export function storeAction<K extends keyof ChannelSettingsActions>(state: object, name: K): ChannelSettingsActions[K] {
  const found = (state as Partial<ChannelSettingsActions>)[name];
  if (typeof found === "function") return found as ChannelSettingsActions[K];
  return (() =>
    Promise.reject(new Error("This isn't available in this version yet."))) as unknown as ChannelSettingsActions[K];
}
