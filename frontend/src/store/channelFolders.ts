/**
 * Channel folders on this computer: offering and doing a folder rename when a channel or a
 * workspace is renamed, moving a folder, finding a folder that moved, detaching a folder from its
 * channel (it stays, no longer syncing), and removing and deleting channels. One folder rename runs
 * at a time in the page; opening or switching channels waits for it.
 */

/** The offer to rename a channel's folder after its new name. */
export interface FolderRenameOffer {
  vaultId: string;
  vaultName: string;
  path: string;
  target: string;
  from: string;
  to: string;
  /** `proper` for an offer to replace a folder named in the channel's address form. */
  kind?: "proper";
}

/** The offer to rename a workspace's folder after its new name. */
export interface WorkspaceRenameOffer {
  orgId: string;
  accountUserId: string;
  oldName: string;
  newName: string;
  path: string;
  from: string;
  to: string;
  refused: string | null;
}

/** What renaming a channel did with its folder here. */
export type ChannelRenameAnswer =
  { folder: "none" } | { folder: "offered"; path: string; to: string } | { folder: "unchanged"; path: string };

/** What renaming or moving a channel's folder did. */
export type FolderChangeAnswer =
  | { folder: "renamed" | "moved"; path: string; note?: string }
  | { folder: "kept"; path: string; reason: string }
  | { folder: "unchanged"; path?: string };

/** What deleting a channel for everyone did with the copy here. */
export interface DeleteForEveryoneAnswer {
  copy: "kept" | "none" | "binned";
  path: string | null;
  already?: boolean;
  binError?: string;
}

/** The store actions on channel folders. */
export interface ChannelFolderActions {
  /** Renames the channel on screen on the server, then offers the folder rename when it follows the name. */
  renameVault(name: string, options?: { forget?: boolean }): Promise<ChannelRenameAnswer>;
  /** Renames a channel's folder to `name` (checked by the folder name rules). */
  renameVaultFolder(vaultId: string, name: string): Promise<FolderChangeAnswer>;
  /** Moves a channel's folder into `newParent`. */
  moveVaultFolder(vaultId: string, newParent: string): Promise<FolderChangeAnswer>;
  acceptFolderRename(): Promise<FolderChangeAnswer | null>;
  keepFolderName(): void;
  acceptWorkspaceFolderRename(): Promise<string | null>;
  keepWorkspaceFolderName(): void;
  /** Stops syncing the channel on screen; its folder stays with its notes. */
  turnOffSyncForCurrentVault(): Promise<void>;
  removeVaultLocally(vaultId: string): Promise<void>;
  deleteVaultForEveryone(vaultId: string, options?: { binOwnCopy?: boolean }): Promise<DeleteForEveryoneAnswer>;
  leaveVault(orgId: string): Promise<void>;
  deleteRemoteVault(orgId: string): Promise<unknown>;
  removeLocalVault(path: string): Promise<void>;
  deleteLocalVault(path: string, options?: { goAhead?: boolean }): Promise<void>;
}
