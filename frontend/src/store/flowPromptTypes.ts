/**
 * The shapes of the flows' prompts and offers as the state holds them: the folder prompts (where a
 * channel's or a workspace's folder goes, which channels to download), the opening's questions
 * (whose folder it is, offline with no folder here, join or make a channel) and the folder rename
 * offers. Types only: the state's types below them, the actions that raise and answer them in
 * `folderPrompts.ts`, `openWorkspace.ts` and `channelFolders.ts` above. Imports nothing of the store.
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
interface PromptReason {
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
  /** The file-sync service that keeps the proposed folder, if any. */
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

/** A folder whose channel belongs to another account on this computer. */
export interface FolderHeldBy {
  vaultId: string;
  vaultName: string;
  orgId: string;
  ownerKey: string | null;
  ownerEmail: string | null;
  ownerStatus: string | null;
}

/** The question which stored account a shared folder belongs to. */
export interface FolderOwnerAsk {
  vaultId: string;
  vaultName: string;
  orgId: string;
  choices: { key: string; email: string; onScreen: boolean; signedIn: boolean }[];
}

/** Offline, with no folder of this workspace on this computer. */
export interface OfflineNotHere {
  orgId: string;
  orgName: string;
  backTo: { orgId: string; orgName: string } | null;
}

/** A workspace with no channel for the user: join one or make one. */
export interface JoinOrCreate {
  orgId: string;
  orgName: string;
  shared: unknown[];
  canCreate: boolean;
}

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
