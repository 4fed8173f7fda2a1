/**
 * The application store: one zustand store for the page, made once at page load. The shell reads
 * it and calls its actions; the sync engine and the account manager are given to it (the idle ones
 * until sync is set up), and it drives them.
 */
import { createStore, type StoreApi } from "zustand/vanilla";
import { setListingResolver } from "../native/listingQueue";
import { initialState } from "./appState";
import type { AppStore } from "./appStoreType";
import { channelActions } from "./channelOnScreen";
import type { ChannelActions } from "./channelActionTypes";
import { crossChannelActions, type CrossChannelActions } from "./crossChannel";
import { publicLinkActions, type PublicLinkActions } from "./publicLinks";
import { accountLinkActions, type AccountLinkActions } from "./accountLinks";
import { channelSettingsActions, type ChannelSettingsActions } from "./channelSettings";
import { invitationActions, type InvitationActions } from "./invitations";
import { memberActions, type MemberActions } from "./members";
import { joinGuard, sharedChannelActions, type SharedChannelActions } from "./sharedChannels";
import { noteLinkActions, type LinkWaits, type NoteLinkActions } from "./noteLinks";
import { folderOwners } from "./boundFolders";
import { lockActions, type LockActions } from "./locks";
import { railOrderActions, type RailOrderActions } from "./railOrder";
import { channelSyncDotActions, type ChannelSyncDotActions } from "./channelSyncDots";
import { formerNameActions, type FormerNameActions } from "./formerNames";
import { PaceRunner } from "../sync/paceRunner";
import type { ChannelSeeder } from "../sync/channelSeed";
import { readActivityStatus, storePreference, storedPreferences } from "./preferences";
import { reportSession, sessionNoteOf } from "./sessionNotes";
import { serverScope } from "./serverScope";
import { authActions, type AuthActions } from "./startUp";
import { startScreenActions, type StartScreenActions } from "./startScreen";
import { voiceActions, type VoiceActions } from "./voice";
import { syncCommandActions, type SyncCommandActions } from "./syncCommands";
import { channelFolderActions, type ChannelFolderActions } from "./channelFolders";
import { folderPromptActions, type FolderPromptActions } from "./folderPrompts";
import { makingActions, type MakingActions } from "./making";
import { multiChannelActions, type MultiChannelActions } from "./multiChannel";
import { bringInActions } from "./bringIn";
import type { BringInActions } from "./bringInState";
import type { RejoinDocs } from "./rejoining";
import { RenameLock, type FolderWork } from "./folderWork";
import { openingActions, type OpeningActions } from "./openWorkspace";
import { goneFolderActions, type GoneFolderActions } from "./goneFolders";
import { idleFleet, idleScreenSync, noAccounts, type AccountManager, type Fleet, type ScreenSync } from "./syncParts";
import { versionActions, type VersionActions } from "./versions";
import { workspaceSettingsActions, type WorkspaceSettingsActions } from "./workspaceSettings";
import { ServerImages, serverImageActions, type ServerImageActions } from "./serverImages";

/** The preference setters: each stores its value and sets its key. */
interface PreferenceActions {
  setActivityStatus(status: string, accountKey?: string | null): void;
  setMentionSound(on: boolean): void;
  setPropertiesMode(mode: string): void;
  setEditorMeasure(measure: string): void;
  setLineNumbers(on: boolean): void;
  setMapsMode(mode: string): void;
}

// The store's type is declared below the slices (appStoreType.ts); the assembly completes it with
// every slice's actions.
declare module "./appStoreType" {
  interface AppStore
    extends
      ChannelActions,
      AuthActions,
      PreferenceActions,
      VersionActions,
      CrossChannelActions,
      PublicLinkActions,
      NoteLinkActions,
      InvitationActions,
      MemberActions,
      SharedChannelActions,
      AccountLinkActions,
      WorkspaceSettingsActions,
      ChannelSettingsActions,
      OpeningActions,
      ChannelFolderActions,
      FolderPromptActions,
      LockActions,
      RailOrderActions,
      FormerNameActions,
      StartScreenActions,
      MakingActions,
      MultiChannelActions,
      GoneFolderActions,
      BringInActions,
      ChannelSyncDotActions,
      ServerImageActions,
      VoiceActions,
      SyncCommandActions {}
}

export interface AppStoreParts {
  screenSync?: ScreenSync;
  fleet?: Fleet;
  accounts?: AccountManager;
  pacer?: PaceRunner;
  waits?: { syncMs: number; fileTypesMs: number; fileTypesStepMs: number };
  /** The starter notes' writer for an empty channel kept here (see `seedLocalVaultIfEmpty`). */
  seedStarterNotes?: (epoch: number | null) => Promise<string | null>;
  /** Milliseconds after the last change of the channel, accounts or sign-in before a fleet pass. */
  fleetPassDelayMs?: number;
  /** The waits of a shared-note link (see `openNoteLink`). */
  linkWaits?: LinkWaits;
  /** The page's seeder of new channels' first notes (see `createVaultFromChoice`). */
  seeder?: ChannelSeeder;
  /** What follows a first channel made here. */
  firstChannelFollowUps?: () => void;
  /** The notes' documents that a rejoin folds the folder's files into. */
  rejoinDocs?: RejoinDocs;
}

/** Makes the store and its wiring: the session note after start-up and the fleet's hand-over. */
export function createAppStore(parts: AppStoreParts = {}): StoreApi<AppStore> & {
  parts: Required<Pick<AppStoreParts, "screenSync" | "fleet" | "accounts">>;
} {
  const screenSync = parts.screenSync ?? idleScreenSync();
  const fleet = parts.fleet ?? idleFleet();
  const accounts = parts.accounts ?? noAccounts();
  let generation = 0;
  let syncTurn = 0;
  let syncWaiters: (() => void)[] = [];
  const images = new ServerImages();

  const disableSync = () => {
    syncTurn += 1;
    screenSync.disable();
  };

  const store = createStore<AppStore>()((set, get) => {
    const channel = channelActions({
      set,
      get,
      screenSync,
      pacer: parts.pacer,
      waits: parts.waits,
      seedStarterNotes: parts.seedStarterNotes,
      whenSyncReady: () =>
        screenSync.isSyncable() ? Promise.resolve() : new Promise<void>((done) => syncWaiters.push(done)),
    });
    const auth = authActions({
      set,
      get,
      accounts,
      screenSync,
      fleet,
      disableSync,
      bump: () => ++generation,
      generation: () => generation,
    });
    const scope = serverScope(get, accounts);
    const joins = joinGuard();
    const locks = lockActions({ set, get, client: () => scope.client(), channelId: () => scope.channelId() });
    const railOrder = railOrderActions({
      set,
      get,
      accounts: () =>
        accounts.accounts().map((a) => ({
          key: a.key,
          client: a.client,
          active: a.key === accounts.activeKey(),
          signedIn: a.status === "signed-in",
        })),
    });
    const setSyncStatus = channel.setSyncStatus;
    channel.setSyncStatus = (status) => {
      setSyncStatus(status);
      if (screenSync.isSyncable()) {
        const waiting = syncWaiters;
        syncWaiters = [];
        for (const done of waiting) done();
      }
    };
    const preferences: PreferenceActions = {
      setActivityStatus: (status, accountKey = accounts.activeKey()) => {
        storePreference(
          accountKey === null ? "context.activityStatus" : `context.activityStatus.${accountKey}`,
          status,
        );
        if (accountKey === accounts.activeKey()) set({ activityStatus: status });
      },
      setMentionSound: (on) => (storePreference("context.mentionSound", on ? "on" : "off"), set({ mentionSound: on })),
      setPropertiesMode: (mode) => (storePreference("context.propertiesMode", mode), set({ propertiesMode: mode })),
      setEditorMeasure: (measure) => (
        storePreference("context.editorMeasure", measure),
        set({ editorMeasure: measure })
      ),
      setLineNumbers: (on) => (storePreference("context.lineNumbers", on ? "on" : "off"), set({ lineNumbers: on })),
      setMapsMode: (mode) => (storePreference("context.mapsMode", mode), set({ mapsMode: mode })),
    };
    const releaseWaiters = () => {
      const waiting = syncWaiters;
      syncWaiters = [];
      for (const done of waiting) done();
    };
    const work: FolderWork = {
      set,
      get,
      accounts,
      screenSync,
      fleet,
      renames: new RenameLock(),
      releaseWaiters,
      disableSync,
      syncTurn: () => syncTurn,
      seeder: parts.seeder,
    };
    const opening = openingActions(work);
    return {
      ...opening,
      ...channelFolderActions(work),
      ...goneFolderActions(work),
      ...folderPromptActions(work),
      ...makingActions(work, {
        seeder: parts.seeder,
        firstChannelFollowUps: parts.firstChannelFollowUps,
        rejoinDocs: parts.rejoinDocs,
      }),
      ...multiChannelActions(work, get),
      ...bringInActions(work, { firstChannelFollowUps: parts.firstChannelFollowUps }),
      ...initialState({ ...storedPreferences(), activityStatus: readActivityStatus(accounts.activeKey()) }),
      ...channel,
      ...auth,
      ...preferences,
      ...versionActions({ set, get, scope, screenSync }),
      ...crossChannelActions({ get }),
      ...publicLinkActions({ scope }),
      ...noteLinkActions({ set, get, scope, accounts, waits: parts.linkWaits }),
      ...invitationActions({ set, get, scope, accounts, joins }),
      ...memberActions({ set, get, scope }),
      ...sharedChannelActions({ get, joins, refresh: opening.refreshVault, accounts }),
      ...accountLinkActions({ set, get, scope, accounts }),
      ...workspaceSettingsActions({ set, get, scope, accounts }),
      ...channelSettingsActions({ set, get, scope }),
      ...locks,
      ...railOrder,
      ...channelSyncDotActions(set),
      ...formerNameActions({ scope }),
      ...startScreenActions({ set, get, accounts }),
      ...voiceActions({ set, get, screenSync }),
      ...syncCommandActions({ screenSync }),
      ...serverImageActions({ images, client: () => scope.client(), accountKey: () => accounts.activeKey() }),
    };
  });

  // The fleet hands over the channel on screen, and a pass runs after changes settle.
  let passTimer: ReturnType<typeof setTimeout> | undefined;
  const delay = parts.fleetPassDelayMs ?? 1000;
  store.subscribe((state, before) => {
    if (state.vault?.key !== before.vault?.key) fleet.handOver(state.vault?.key ?? null);
    // Images fetched as one account are not shown as another, nor after signing out.
    if (
      state.activeAccountKey !== before.activeAccountKey ||
      (state.authStatus !== before.authStatus && state.authStatus === "signed-out")
    )
      images.clear();
    const noteChanged =
      state.vault?.path !== before.vault?.path ||
      state.authStatus !== before.authStatus ||
      state.session !== before.session ||
      state.accounts !== before.accounts;
    if (!noteChanged) return;
    // Signed out, or the server out of reach: no sync is coming for what waits on it.
    if (
      state.authStatus !== before.authStatus &&
      (state.authStatus === "signed-out" || state.authStatus === "offline")
    ) {
      const waiting = syncWaiters;
      syncWaiters = [];
      for (const done of waiting) done();
    }
    clearTimeout(passTimer);
    passTimer = setTimeout(() => fleet.runPass(), delay);
    if (state.authStatus === "unknown") return;
    const server = state.serverUrl;
    // Offline after a lost server, the account on screen counts as out of reach, as at a start offline.
    const held = state.accounts.map((a) => ({
      userId: a.userId,
      unreachable: a.status === "unreachable" || (state.authStatus === "offline" && a.key === state.activeAccountKey),
    }));
    const note = sessionNoteOf(server, state.authStatus === "signed-in", held, folderOwners(server));
    void reportSession(note, state.vault?.path ?? null);
  });

  // The channel identities that listings sent to the host are made from.
  setListingResolver((channelId) => {
    const state = store.getState();
    const channel = state.vaults.find((v) => v.id === channelId);
    if (channel === undefined || state.session === null) return null;
    const workspace = state.organizations.find((o) => o.id === channel.orgId);
    const formerNames = Array.isArray(channel.formerNames) ? (channel.formerNames as string[]) : [];
    return {
      accountId: state.session.user.id,
      workspace: { id: channel.orgId, name: workspace?.name ?? channel.orgName },
      guest: workspace === undefined || workspace.role === "guest",
      channel: { id: channel.id, name: channel.name, former_names: formerNames },
    };
  });

  return Object.assign(store, { parts: { screenSync, fleet, accounts } });
}

/** The store with the sync parts it drives. */
export type AppStoreApi = ReturnType<typeof createAppStore>;
