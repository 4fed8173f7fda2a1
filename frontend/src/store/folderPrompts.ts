/**
 * The folder prompts: where a channel's folder goes on this computer (`pendingVaultFolder`), where
 * a workspace's folder is (`pendingWorkspaceFolder`) and which of a workspace's channels to
 * download into it (`pendingChannelDownload`), with the store actions that answer them. The
 * dialogs that show them are the shell's; everything they say is built here.
 *
 * Every action re-checks after each await that its prompt still matches (same workspace and
 * channel) and stops silently when it does not.
 */

/** Where a new channel folder will go, as worked out for the prompt. */
export interface Placement {
  path: string;
  /** The first place tried, when it was taken and a numbered name was chosen. */
  taken: string | null;
  /** Why the channel cannot go under this parent at all. */
  refused: string | null;
  /** The reason sentence when the channel's name had to change to be a folder name. */
  adjusted: string | null;
  /** The file-sync service that keeps the place, if any. */
  cloud: string | null;
}

/** The review of a folder already on this computer that is offered as the channel's copy. */
export interface AdoptionReview {
  path: string;
  add: string[];
  download: string[];
  differ: string[];
  differPictures: string[];
  lineEndings: string[];
  unchecked: string[];
  cloud: string | null;
  own: boolean;
  elsewhere: boolean;
}

/** Why the channel-folder prompt is up, when it is not simply a channel without a folder. */
export interface PromptReason {
  text: string;
  path: string | null;
  moved: boolean;
}

/** The channel-folder prompt. */
export interface PendingVaultFolder {
  orgId: string;
  orgName: string;
  /** Null for a workspace where nothing is shared with the user. */
  vaultId: string | null;
  vaultName: string;
  previousOrgId: string | null;
  previousVaultId: string | null;
  reason: PromptReason | null;
  seedIfEmpty: boolean;
  nothingShared: boolean;
  placement: Placement | null;
  download: boolean;
  adopt: AdoptionReview | null;
}

/** What opening the workspace again goes on with after the workspace-folder prompt. */
export interface PromptResume {
  vaultId: string | null;
  seedIfEmpty: boolean;
  download: boolean;
}

/** The workspace-folder prompt. */
export interface PendingWorkspaceFolder {
  orgId: string;
  orgName: string;
  proposed: string;
  defaultProposed: string;
  existing: string | null;
  /** The user owns the workspace and is not a guest: a folder may be used as it is. */
  offerExisting: boolean;
  guest: boolean;
  channels: string[];
  cloud: string | null;
  refused: string | null;
  foundAgain: boolean;
  gone: { path: string; presence: string } | null;
  accountUserId: string;
  previousOrgId: string | null;
  previousVaultId: string | null;
  resume: PromptResume;
}

/** One channel of the download offer. */
export interface DownloadChannel {
  vaultId: string;
  name: string;
  path: string;
  ticked: boolean;
  /** The channel already has a folder on this computer: it is linked, not made. */
  link: boolean;
  /** A linked folder that is not inside the workspace's folder. */
  outside: boolean;
  access: string;
  refused: string | null;
}

/** The offer to download a workspace's channels into its folder. */
export interface PendingChannelDownload {
  orgId: string;
  orgName: string;
  folder: string;
  guest: boolean;
  channels: DownloadChannel[];
  canCreate: boolean;
  targetId: string | null;
  previousOrgId: string | null;
  previousVaultId: string | null;
  resume: PromptResume;
}

/** How the workspace folder is chosen: the proposal, a folder as it is, or a new one in a picked parent. */
export type WorkspaceFolderChoice = "default" | "existing" | "other";

/** The actions that answer the folder prompts. */
export interface FolderPromptActions {
  /** Asks for a folder and uses it for the prompt's channel (checked, classified, reviewed). */
  chooseVaultFolder(): Promise<void>;
  /** Uses a folder already on this computer for a listed channel, always through the review. */
  useFolderAlreadyHere(): Promise<void>;
  /** Opens the reviewed folder after checking that it did not change. */
  confirmAdoption(): Promise<void>;
  /** Makes the channel's folder in the workspace's folder (or shows where it would go). */
  startEmptyVault(): Promise<void>;
  /** Makes the channel's folder where the placement shown says. */
  confirmPlacement(): Promise<void>;
  /** Asks for another parent folder and works out the placement under it. */
  changePlacement(): Promise<void>;
  /** Closes the review, or the prompt, going back where the user was. */
  cancelVaultFolder(): Promise<void>;
  /** For the nothing-shared prompt: opens the workspace again when channels are now there. */
  recheckShared(): Promise<boolean>;
  /** Records the workspace's folder and opens the workspace again. */
  confirmWorkspaceFolder(path?: string): Promise<void>;
  /** Picks the workspace's folder: the proposal, an existing folder, or a new one in a parent. */
  chooseWorkspaceFolder(choice: WorkspaceFolderChoice): Promise<void>;
  cancelWorkspaceFolder(): Promise<void>;
  /** Ticks or unticks a channel of the download offer. */
  toggleChannel(vaultId: string): void;
  /** Makes the ticked channels' folders, then opens and syncs the one to open. */
  downloadChannels(): Promise<void>;
  cancelChannelDownload(): Promise<void>;
}
