/**
 * The application store's state at its start: every key with its initial value, and the two reset
 * groups that many actions use (the channel reset and the flow reset). The state's type is in
 * `appStateTypes.ts`; the store's assembly (`appStore.ts`) and the actions that reset call these.
 */
import type { AppState } from "./appStateTypes";
import { initialBringInState } from "./bringInState";
import { initialChannelSyncDots } from "./channelSyncDots";
import { MapFace } from "./mapFace";

const flowGroup = {
  pendingVaultFolder: null,
  pendingWorkspaceFolder: null,
  workspaceRenameOffer: null,
  pendingChannelDownload: null,
  joinOrCreate: null,
  offlineNotHere: null,
  connectAiOffer: null,
  folderHeldBy: null,
  folderOwnerAsk: null,
  folderRenameOffer: null,
  channelCreation: null,
} satisfies Partial<AppState>;

const syncGroup = {
  syncEnabled: false,
  syncStarting: false,
  syncStatus: "offline",
  syncPending: false,
  syncProgress: null,
  failedRunToken: 0,
  docSyncPatch: null,
  docIdPatch: null,
  openNoteText: null,
  lastSyncedAt: null,
  noteReadOnly: false,
  noteLastEdited: {},
  noteAddedAt: {},
  vaultPresence: [],
  locks: null,
  denies: null,
  lifts: [],
} satisfies Partial<AppState>;

/** The sync keys at their start, the maps changed in place new ones. */
const syncStart = () => ({
  ...syncGroup,
  docSyncState: MapFace.of<string, unknown>(),
  docIdByPath: MapFace.of<string, string>(),
});

const workspaceGroup = {
  organizations: [],
  orgProfiles: null,
  orgProfilesOrgId: null,
  vaults: [],
  members: [],
  accessChanges: 0,
  pendingInvitations: [],
  userInvitations: [],
  landingVault: false,
  switchingVault: null,
  memberJoined: null,
} satisfies Partial<AppState>;

const versionsGroup = {
  versionPanelDocId: null,
  noteVersions: null,
  versionPreview: null,
  checkpoints: null,
} satisfies Partial<AppState>;

/** The keys the channel reset puts back: sync, versions, tabs and the open folder's facts. */
export const channelReset = (): Partial<AppState> => ({
  ...syncStart(),
  ...versionsGroup,
  openTabs: [],
  rootFrozen: false,
  openFolderIsSynced: null,
  cloudSync: null,
  folderRenameOffer: null,
  folderOwnerAsk: null,
});

/** The keys the flow reset puts back: the flow prompts but the offline one and the rename offer. */
export const flowReset = (): Partial<AppState> => {
  const { offlineNotHere: _a, folderRenameOffer: _b, ...rest } = flowGroup;
  return { ...rest };
};

/** The keys the workspace reset puts back: the account's workspaces, channels and people. */
export const workspaceReset = (): Partial<AppState> => ({ ...workspaceGroup });

/** Every key at its initial value; the preferences come from the caller (local storage). */
export function initialState(preferences: Partial<AppState> = {}): AppState {
  return {
    vault: null,
    tree: null,
    openNote: null,
    openTabs: [],
    openingNotePath: null,
    noteRemoved: false,
    noteRemovedSynced: false,
    noteRemovedByTeammate: null,
    revealRequest: null,
    revealedPath: null,
    pendingTitleFocus: null,
    backlinks: [],
    titles: [],
    tags: [],
    itemColors: {},
    itemOrder: {},
    rootFrozen: false,
    openFolderIsSynced: null,
    cloudSync: null,
    folderRecordEpoch: 0,
    settingsRequest: null,
    rejoinReviewFor: null,
    adoptReading: null,
    authStatus: "unknown",
    session: null,
    serverUrl: "",
    authError: null,
    accounts: [],
    activeAccountKey: null,
    signInHint: null,
    authPrompt: null,
    pendingServerLink: null,
    invitePrompt: null,
    signInTrouble: null,
    noteLinkAsk: null,
    signInTarget: null,
    ...workspaceGroup,
    ...flowGroup,
    ...syncStart(),
    ...versionsGroup,
    voiceSpeakers: [],
    broadcasting: false,
    voiceError: null,
    activityStatus: "online",
    mentionSound: true,
    propertiesMode: "hidden",
    editorMeasure: "full",
    lineNumbers: false,
    mapsMode: "ask",
    treeSort: "name",
    ...initialBringInState(),
    ...initialChannelSyncDots(),
    ...preferences,
  };
}
