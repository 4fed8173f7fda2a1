/**
 * The application store's state as a type: every key the store holds, with the shapes of the open
 * channel, its tree, the listed channels and the sign-in. Types only, at the bottom of the store:
 * every slice may import it, and it imports no slice: the prompts' shapes come from
 * `flowPromptTypes.ts`, the sync parts', the bring-in run's and the sync dots' from the modules
 * that own them, none of which imports the store's slices. The initial values and the reset groups
 * are in `appState.ts`; the store's whole type, with the actions, in `appStoreType.ts`.
 */
import type { TitleEntry, TreeNode } from "../rules/treeOrder";
import type { VoiceSpeaker } from "../sync/speakerTracker";
import type { LastEdit } from "../sync/reconcileListings";
import type { ConnectAiOffer } from "../server/connectAi";
import type { Account, Session, SyncProgress } from "./syncParts";
import type {
  FolderHeldBy,
  FolderOwnerAsk,
  FolderRenameOffer,
  JoinOrCreate,
  OfflineNotHere,
  PendingChannelDownload,
  PendingVaultFolder,
  PendingWorkspaceFolder,
  WorkspaceRenameOffer,
} from "./flowPromptTypes";
import type { BringInStateSlice } from "./bringInState";
import type { ChannelSyncDotsSlice } from "./channelSyncDots";
import type { FacePatch } from "./mapFace";

/** A request for the new-channel dialog: the workspace, folder, name and template to start with. */
export interface ChannelCreationRequest {
  token: number;
  initialOwnerId: string | null;
  folder: string;
  name: string;
  templateId: string | null;
}

/** The open channel as the host answers `open_vault`. */
export interface OpenVault {
  path: string;
  name: string;
  epoch: number;
  key: string;
  [key: string]: unknown;
}

/** The top of the tree: the channel itself, with the files held back. */
export interface TreeRoot extends TreeNode {
  children: TreeNode[];
  held: string[];
}

interface OpenNote {
  path: string;
  id: string | null;
  title: string;
}

export type AuthStatus = "unknown" | "signed-in" | "signed-out" | "offline";
export type AuthPrompt = "sign-in" | "server-link" | "invite" | "note-link" | "another-account" | null;

/** A channel the server lists. */
export interface ListedVault {
  id: string;
  orgId: string;
  name: string;
  orgName: string;
  access: "manage" | "edit" | "view" | "part";
  [key: string]: unknown;
}

/** A change of the notes' sync states: the face it was made on, the one it made and the notes it changed. */
export type DocStatesPatch = FacePatch<string, unknown>;
/** A change of the registry's map: the face it was made on, the one it made and the paths it changed. */
export type DocIdsPatch = FacePatch<string, string>;

export interface AppState extends BringInStateSlice, ChannelSyncDotsSlice {
  // the channel on screen
  vault: OpenVault | null;
  tree: TreeRoot | null;
  openNote: OpenNote | null;
  openTabs: string[];
  openingNotePath: string | null;
  noteRemoved: boolean;
  noteRemovedSynced: boolean;
  noteRemovedByTeammate: { reason: string; trashedTo: string | null } | null;
  revealRequest: { path: string; edit: boolean; token: number } | null;
  revealedPath: string | null;
  pendingTitleFocus: { path: string; token: number } | null;
  backlinks: unknown[];
  titles: TitleEntry[];
  tags: unknown[];
  itemColors: Record<string, string>;
  itemOrder: Record<string, string[]>;
  rootFrozen: boolean;
  openFolderIsSynced: boolean | null;
  cloudSync: string | null;
  folderRecordEpoch: number;
  settingsRequest: { tab: string; token: number } | null;
  rejoinReviewFor: string | null;
  adoptReading: { done: number; total: number } | null;
  // sign-in
  authStatus: AuthStatus;
  session: Session | null;
  serverUrl: string;
  authError: string | null;
  accounts: Account[];
  activeAccountKey: string | null;
  signInHint: string | null;
  authPrompt: AuthPrompt;
  pendingServerLink: unknown;
  invitePrompt: unknown;
  signInTrouble: unknown;
  noteLinkAsk: unknown;
  /** The channel a press asked for while signed out: opened once the sign-in succeeds. */
  signInTarget: { orgId: string; vaultId: string } | null;
  // workspaces
  organizations: { id: string; name: string; [key: string]: unknown }[];
  orgProfiles: unknown;
  orgProfilesOrgId: string | null;
  vaults: ListedVault[];
  members: unknown[];
  /** Counts the server's word that someone's access in the channel on screen changed. */
  accessChanges: number;
  pendingInvitations: unknown[];
  userInvitations: unknown[];
  landingVault: boolean;
  switchingVault: { orgId: string; name: string } | null;
  memberJoined: { name: string; at: number } | null;
  // flows
  pendingVaultFolder: PendingVaultFolder | null;
  pendingWorkspaceFolder: PendingWorkspaceFolder | null;
  workspaceRenameOffer: WorkspaceRenameOffer | null;
  pendingChannelDownload: PendingChannelDownload | null;
  joinOrCreate: JoinOrCreate | null;
  offlineNotHere: OfflineNotHere | null;
  connectAiOffer: ConnectAiOffer | null;
  folderHeldBy: FolderHeldBy | null;
  folderOwnerAsk: FolderOwnerAsk | null;
  folderRenameOffer: FolderRenameOffer | null;
  /** The page-wide request for the new-channel dialog; a new token remounts it. */
  channelCreation: ChannelCreationRequest | null;
  // sync
  syncEnabled: boolean;
  syncStarting: boolean;
  syncStatus: string;
  syncPending: boolean;
  syncProgress: SyncProgress | null;
  failedRunToken: number;
  /** The notes' sync states by document id: a word, or a record with `state`. */
  docSyncState: ReadonlyMap<string, unknown>;
  /** The last patch of `docSyncState`, for views that count it again only where it changed. */
  docSyncPatch: DocStatesPatch | null;
  /** The registry's map of the channel on screen: note path → document id. */
  docIdByPath: ReadonlyMap<string, string>;
  /** The last patch of `docIdByPath`, for views that follow it only where it changed. */
  docIdPatch: DocIdsPatch | null;
  /** The open note's text in the editor while the version history panel is open, else null. */
  openNoteText: string | null;
  lastSyncedAt: number | null;
  /** The open note may only be read: the page-wide read-only flag the sync pill shows. */
  noteReadOnly: boolean;
  /** Who last edited each note of the channel on screen and when, by path (the server's registry). */
  noteLastEdited: Record<string, LastEdit>;
  noteAddedAt: Record<string, number>;
  vaultPresence: unknown[];
  locks: unknown;
  denies: unknown;
  lifts: unknown[];
  // versions
  versionPanelDocId: string | null;
  noteVersions: unknown;
  versionPreview: unknown;
  checkpoints: unknown;
  // voice
  voiceSpeakers: VoiceSpeaker[];
  broadcasting: boolean;
  voiceError: string | null;
  // preferences
  activityStatus: string;
  mentionSound: boolean;
  propertiesMode: string;
  editorMeasure: string;
  lineNumbers: boolean;
  mapsMode: string;
  treeSort: string;
}
