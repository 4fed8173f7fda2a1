/**
 * Opening a workspace and its channel: choosing the channel, finding its folder on this computer
 * (or raising a folder prompt), opening the folder in the host and turning sync on for it. A
 * workspace switch takes a new number; every step after an await stops when a newer switch began.
 */
import {
  clearLastVault,
  cloudSyncService,
  folderExists,
  getRecentVaults,
  listVaultsRootDirs,
  openVault,
  openVaultInRoot,
} from "../native/commands";
import { photoVersionOf } from "../rules/looks";
import { PRODUCT_NAME as PRODUCT } from "../rules/product";
import {
  getSession,
  listOrganisationVaults,
  listOrganizations,
  listVaults as listVaultsStrict,
  setActiveOrganization as setActiveOrganizationOnServer,
} from "../server/endpoints";
import { offerForActiveWorkspace } from "../server/connectAi";
import { ApiError, isNetworkError, type ServerClient } from "../server/serverClient";
import { channelReset, type AppState, type ListedVault, type OpenVault } from "./appState";
import { bootMark } from "../sync/bootMarks";
import { boundFolders, isBoundFolder } from "./boundFolders";
import { detachFolder } from "./folderDetach";
import { followListing } from "./listingFollow";
import { announceMoved, findMovedFolder } from "./movedFolders";
import { sweepRecords } from "./recordSweeps";
import { offerWorkspaceFolderRename } from "./workspaceFolderRename";
import { baseNameOf } from "./folderNames";
import { offerChannelDownload, raiseVaultFolderPrompt, raiseWorkspaceFolderPrompt } from "./folderPrompts";
import { readStamp, workspaceFolderOf } from "./folderLookups";
import { keptHere } from "./keptHere";
import {
  bindFolder,
  detachedHere,
  folderOwnerOf,
  forgetLastUsed,
  recordOwner,
  rememberLastUsed,
  serverMap,
  unbindChannel,
  writeServerMap,
} from "./folderRecords";
import { clientOf, homeShown, messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { placementFor } from "./placement";
import { reloadTreeAndTitles } from "./treeReload";
import { knownChannels, storeKnownChannels } from "./knownChannels";
import { foldOlderFolders } from "./olderFolders";
export type { ConnectAiOffer } from "../server/connectAi";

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

/** Raised by `openLocalVault` for a folder that is no channel's. */
export class FolderNotLinkedError extends Error {
  constructor() {
    super("This folder isn't linked to a channel, so it can't be opened.");
    this.name = "FolderNotLinkedError";
  }
}

/** Raised by `openLocalVault` when the folder's account must sign in first. */
/** The server's channel list as the store keeps it: ids and names as text, with the workspace's name. */
export function listedVaultsOf(listing: Record<string, unknown>[], organizations: Record<string, unknown>[]) {
  const orgName = (id: string) => String(organizations.find((o) => o.id === id)?.name ?? "");
  return listing.map((v) => {
    const orgId = String(v.organizationId ?? v.orgId ?? "");
    return { ...v, id: String(v.id), name: String(v.name ?? ""), orgId, orgName: orgName(orgId) } as ListedVault;
  });
}

export class SignInRequiredError extends Error {
  constructor() {
    super("Sign in to open this channel.");
    this.name = "SignInRequiredError";
  }
}

export interface SetActiveOptions {
  vaultId?: string | null;
  seedIfEmpty?: boolean;
  download?: boolean;
}

export interface ApplyFolderOptions {
  create?: boolean;
  newFolder?: boolean;
  deferSync?: boolean;
  vaultId?: string | null;
  seedIfEmpty?: boolean;
}

/** The store actions that open workspaces and channels. */
export interface OpeningActions {
  /** Refreshes the workspaces and channels listed for the user (a failed read keeps the old list). */
  refreshVault(options?: Record<string, unknown>): Promise<void>;
  setActiveOrganization(orgId: string, options?: SetActiveOptions): Promise<void>;
  openOrganisation(orgId: string, accountKey?: string | null): Promise<void>;
  leaveOfflineNotHere(orgId?: string | null): Promise<void>;
  enableSyncForVault(options?: { background?: boolean; seedIfEmpty?: boolean; landOn?: string | null }): Promise<void>;
  openLocalVault(path: string): Promise<void>;
  adoptOpenedVault(vault: OpenVault, options?: { resync?: boolean; seed?: boolean }): Promise<void>;
  applyVaultFolder(orgId: string, path: string, options?: ApplyFolderOptions): Promise<OpenVault | null>;
  closeLocalVault(): Promise<void>;
  downloadVault(vaultId: string): Promise<void>;
  answerFolderOwner(accountKey: string): Promise<void>;
  dismissFolderOwnerAsk(): void;
  useHeldFolderAsMe(): Promise<void>;
  closeConnectAi(): void;
  openConnectAiFromPrompt(): void;
}

/** A channel as this page knows it: listed, or a placeholder for one that is not. */
type Channel = ListedVault;

export function openingActions(w: FolderWork): OpeningActions {
  const { set, get, screenSync, fleet, accounts } = w;
  let switches = 0;
  let refreshes = 0;

  const orgNameOf = (orgId: string) =>
    get().organizations.find((o) => o.id === orgId)?.name ?? get().vaults.find((v) => v.orgId === orgId)?.orgName;
  const isGuest = (orgId: string) => get().organizations.find((o) => o.id === orgId)?.role === "guest";

  /** The channel's folder here: its binding, else the first channel's older workspace folder. */
  function folderOfChannel(channel: Channel): string | null {
    const server = serverOf(w);
    if (serverMap("context.removedHere", server)[channel.id] !== undefined) return null;
    const bound = boundFolders(server);
    if (bound[channel.id] !== undefined) return bound[channel.id];
    const first = get().vaults.find((v) => v.orgId === channel.orgId);
    const older = serverMap("context.orgVaults", server)[channel.orgId];
    if (first?.id !== channel.id || older === undefined) return null;
    return Object.values(bound).includes(older) ? null : older;
  }

  /** The owner recorded here for a channel's folder, when it is another account. */
  function heldByOther(channel: Channel): string | null {
    const owner = folderOwnerOf(serverOf(w), channel.id);
    const me = userIdOf(w);
    return owner !== null && me !== null && owner !== me ? owner : null;
  }

  /** The channel a workspace opens on, as `setActiveOrganization` chooses it. */
  function chooseChannel(orgId: string, vaultId?: string | null): Channel | null {
    const listed = get().vaults.filter((v) => v.orgId === orgId);
    if (vaultId) {
      const found = get().vaults.find((v) => v.id === vaultId);
      if (found !== undefined) return found;
      const orgName = orgNameOf(orgId) ?? "";
      const known = knownChannels(serverOf(w), userIdOf(w)).find((k) => k.id === vaultId)?.name;
      return { id: vaultId, orgId, name: known || orgName || "channel", orgName, access: "view", canManage: false };
    }
    const mine = listed.filter((v) => heldByOther(v) === null);
    const server = serverOf(w);
    const remembered = serverMap("context.lastVaultByOrg", server)[orgId];
    const last = localStorage.getItem("context.lastVaultId");
    return (
      mine.find((v) => v.id === remembered) ??
      mine.find((v) => v.id === last) ??
      mine.find((v) => folderOfChannel(v) !== null) ??
      mine[0] ??
      listed[0] ??
      null
    );
  }

  /**
   * Whether the user can see channels in a workspace: `yes` when one is listed for the user or the
   * workspace has none, `no` when it has channels but none for the user (or refuses), else `unknown`.
   */
  async function canSeeChannels(orgId: string): Promise<"yes" | "no" | "unknown"> {
    if (get().vaults.some((v) => v.orgId === orgId)) return "yes";
    try {
      return (await listOrganisationVaults(clientOf(w), orgId)).length === 0 ? "yes" : "no";
    } catch (error) {
      return error instanceof ApiError && error.status === 403 ? "no" : "unknown";
    }
  }

  /** Closes the channel on screen: sync off, note closed, nothing open. */
  function closeOnScreen(): void {
    w.disableSync();
    get().closeNote();
    get().setVault(null);
    set({ syncEnabled: false, syncStarting: false });
    w.releaseWaiters();
  }

  /** Makes the workspace active on the server and takes the new session. */
  async function activateOnServer(orgId: string): Promise<void> {
    const client = clientOf(w);
    await setActiveOrganizationOnServer(client, orgId);
    const session = await getSession(client);
    if (session !== null) set({ session });
  }

  /** A folder for the channel among the recent channels and the vaults root's folders. */
  async function rediscover(channel: Channel): Promise<string | null> {
    const server = serverOf(w);
    const bound = boundFolders(server);
    const me = userIdOf(w);
    try {
      const recent = ((await getRecentVaults()) as { path?: string }[]).map((r) => r.path);
      const roots = ((await listVaultsRootDirs()) as (string | { path?: string })[]).map((r) =>
        typeof r === "string" ? r : r.path,
      );
      let loose: string | null = null;
      for (const path of [...recent, ...roots]) {
        if (typeof path !== "string") continue;
        const boundTo = Object.keys(bound).find((id) => bound[id] === path);
        if (boundTo !== undefined && boundTo !== channel.id) continue;
        const stamp = await readStamp(path);
        if (stamp?.serverVaultId !== channel.id) continue;
        if (stamp.accountUserId && stamp.accountUserId !== me) continue;
        if (stamp.organizationId === channel.orgId) return path;
        if (!stamp.organizationId) loose ??= path;
      }
      return loose;
    } catch (error) {
      console.warn("[vault] folder rediscovery failed", error);
      return null;
    }
  }

  /** The copy of a channel this computer kept when the user lost access to it, or null. */
  async function keptWhenLost(channel: Channel): Promise<string | null> {
    const server = serverOf(w).replace(/\/+$/, "");
    const me = userIdOf(w);
    for (const record of detachedHere()) {
      if (!record.gone || !record.instance || record.server !== server || record.vaultId !== channel.id) continue;
      if (record.account !== me || (await folderExists(record.path).catch(() => false)) !== true) continue;
      const stamp = await readStamp(record.path);
      const from = stamp?.detachedFrom;
      if (stamp?.serverVaultId || from?.vaultId !== channel.id || from.instance !== record.instance) continue;
      if (String(from.serverUrl ?? "").replace(/\/+$/, "") !== server) continue;
      return record.path;
    }
    return null;
  }

  /**
   * True when opening `channel` can only go on by asking for its workspace's folder: no folder of
   * the channel is bound, found again or kept here, and none is recorded for the workspace.
   */
  async function asksWorkspaceFolderFirst(
    orgId: string,
    channel: Channel,
    options: SetActiveOptions,
  ): Promise<boolean> {
    if (heldByOther(channel) !== null || folderOfChannel(channel) !== null) return false;
    if ((await workspaceFolderOf(w, orgId)) !== null) return false;
    const removed = serverMap("context.removedHere", serverOf(w))[channel.id] !== undefined;
    if (!options.download && !removed && (await rediscover(channel)) !== null) return false;
    return removed || (await keptWhenLost(channel)) === null;
  }

  /** Opens a folder found for the channel; a failure raises the channel-folder prompt. */
  async function openFound(orgId: string, channel: Channel, path: string, logLine: string): Promise<boolean> {
    try {
      await get().applyVaultFolder(orgId, path, { vaultId: channel.id, deferSync: true });
      void get()
        .enableSyncForVault({ background: true })
        .catch((error) => console.warn("[sync] enable after switch failed", error));
      return true;
    } catch (error) {
      console.warn(logLine, error);
      raiseVaultFolderPrompt(w, channel, {
        reason: { text: `This channel's folder couldn't be opened: ${messageOf(error)}`, path, moved: false },
      });
      return false;
    }
  }

  /**
   * A failed read of the workspaces: the sign-in's error, except for a check for new channels that
   * the server could not answer (out of reach, or failing itself), which only logs.
   */
  function workspacesUnread(error: unknown, announceNew: boolean): null {
    const serverSide =
      isNetworkError(error) || (error instanceof ApiError && (error.status === 0 || error.status >= 500));
    if (announceNew && serverSide) console.warn("[vault] live vault check failed", error);
    else set({ authError: messageOf(error) });
    return null;
  }

  /** A listing refresh's own steps: the workspaces and channels, then what a new listing brings. */
  async function listings(client: ServerClient, user: string, turn: number, announceNew: boolean): Promise<void> {
    const [orgs, listing] = await Promise.all([
      listOrganizations(client).catch((error: unknown) => workspacesUnread(error, announceNew)),
      listVaultsStrict(client).catch((error) => {
        console.warn("[vault] vault list refresh failed", error);
        return null;
      }),
    ]);
    if (turn !== refreshes) return;
    const organizations = orgs ?? get().organizations;
    if (orgs !== null) {
      // The account keeps its workspaces, which the accounts settings and other accounts' lists read.
      const key = accounts.activeKey();
      if (key !== null) accounts.rememberOrganisations(key, orgs);
      set({ organizations: orgs as AppState["organizations"], accounts: accounts.accounts() });
    }
    if (listing === null) return;
    const vaults = listedVaultsOf(listing, organizations);
    const before = get().vaults;
    set({ vaults });
    storeKnownChannels(serverOf(w), user, vaults, get().organizations);
    await foldOlderFolders(serverOf(w), vaults);
    if (turn !== refreshes) return;
    await followListing(w, before, vaults);
    if (turn === refreshes) await sweepRecords(w, () => turn === refreshes);
    if (turn === refreshes) await offerWorkspaceFolderRename(w);
  }

  const actions: OpeningActions = {
    async refreshVault(options = {}) {
      const client = accounts.activeAccount()?.client;
      const user = userIdOf(w);
      if (client === undefined || user === null) return;
      const turn = ++refreshes;
      await listings(client, user, turn, options.announceNew === true);
      if (turn !== refreshes) return;
      // Members, the workspace's pending invitations and the user's own, together.
      const roster = get()
        .refreshRoster()
        .catch((error) => console.warn("[vault] roster refresh failed", error));
      if (options.rosterInBackground !== true) await roster;
    },

    async setActiveOrganization(orgId, options = {}) {
      const turn = ++switches;
      const current = () => turn === switches;
      const server = serverOf(w);
      const before = get().vault;
      const beforeOrg = localStorage.getItem("context.lastVault");
      const beforeChannel = localStorage.getItem("context.lastVaultId");
      let chosen = chooseChannel(orgId, options.vaultId);
      set({
        pendingChannelDownload: null,
        connectAiOffer: null,
        joinOrCreate: null,
        switchingVault: { orgId, name: chosen?.name ?? orgNameOf(orgId) ?? "" },
      });
      let opened = false;
      let syncStarted = false;
      try {
        await w.renames.idle();
        if (!current()) return;
        if (before !== null && chosen !== null && (await asksWorkspaceFolderFirst(orgId, chosen, options))) {
          // The channel on screen stays open and syncing while the question is up: cancelling it
          // leaves everything as it was, and an answer opens the workspace again from the start.
          if (current())
            await raiseWorkspaceFolderPrompt(
              w,
              orgId,
              { vaultId: chosen.id, seedIfEmpty: options.seedIfEmpty ?? false, download: options.download ?? false },
              { previousOrgId: null, previousVaultId: null },
            );
          return;
        }
        w.disableSync();
        set({ ...channelReset(), folderHeldBy: null });

        const owner = chosen === null ? null : heldByOther(chosen);
        if (chosen !== null && owner !== null) {
          closeOnScreen();
          const account = accounts.accounts().find((a) => a.userId === owner);
          set({
            syncEnabled: false,
            pendingVaultFolder: null,
            folderHeldBy: {
              vaultId: chosen.id,
              vaultName: chosen.name,
              orgId,
              ownerKey: account?.key ?? null,
              ownerEmail: account?.email ?? null,
              ownerStatus: account?.status ?? null,
            },
          });
          await activateOnServer(orgId);
          if (current()) void get().refreshVault();
          return;
        }

        const folder = chosen === null ? null : folderOfChannel(chosen);
        const exists = folder !== null && (await folderExists(folder).catch(() => false)) === true;
        if (!current()) return;
        let openError: unknown = null;
        if (exists && chosen !== null) {
          try {
            await get().applyVaultFolder(orgId, folder, { deferSync: true, vaultId: chosen.id });
            opened = true;
            if (current()) set({ switchingVault: null });
          } catch (error) {
            openError = error;
          }
        }
        if (!current()) return;

        await activateOnServer(orgId);
        if (!current()) return;
        if (opened) {
          void get().refreshVault();
          syncStarted = true;
          void get()
            .enableSyncForVault({ background: true, seedIfEmpty: options.seedIfEmpty })
            .catch((error) => console.warn("[sync] enable after switch failed", error));
          return;
        }

        await get().refreshVault();
        if (!current()) return;
        chosen ??= chooseChannel(orgId, options.vaultId);
        const previous = {
          previousOrgId: beforeOrg === orgId && before === null ? null : beforeOrg,
          previousVaultId: beforeChannel !== chosen?.id ? beforeChannel : null,
        };

        if (exists && openError !== null && chosen !== null) {
          console.warn("[vault] bound folder failed to open", openError);
          raiseVaultFolderPrompt(w, chosen, {
            ...previous,
            reason: {
              text: `This channel's folder couldn't be opened: ${messageOf(openError)}`,
              path: folder,
              moved: false,
            },
          });
          return;
        }

        if (chosen !== null) {
          const removed = serverMap("context.removedHere", server)[chosen.id] !== undefined;
          // A bound folder that went missing is looked for as a moved folder (below), which also
          // moves its stored paths; rediscovery is for a channel with no folder bound here.
          const found = options.download || removed || folder !== null ? null : await rediscover(chosen);
          if (!current()) return;
          if (found !== null) {
            opened = await openFound(orgId, chosen, found, "[vault] rediscovered folder failed to open");
            syncStarted = opened;
            return;
          }
          const kept = folder === null && !removed ? await keptWhenLost(chosen) : null;
          if (!current()) return;
          if (kept !== null) {
            await get().applyVaultFolder(orgId, kept, { deferSync: true });
            opened = true;
            // Nothing starts syncing until the review is answered.
            set({ rejoinReviewFor: chosen.id, syncStarting: false });
            get().requestSettings("general");
            notify(
              `This computer's copy of ${chosen.name}, kept when you lost access, is open. Review what rejoining would add, change and delete: nothing is sent until you choose.`,
              "neutral",
              { ttl: 0 },
            );
            return;
          }
          if (folder !== null) {
            const answer = await findMovedFolder(w, chosen, folder);
            if (!current()) return;
            if (answer.kind === "away") {
              closeOnScreen();
              notify(
                `${chosen.name}'s folder is on a disk that isn't connected. It syncs again when the disk is back.`,
                "neutral",
              );
              return;
            }
            if (answer.kind === "found") {
              opened = await openFound(orgId, chosen, answer.path, "[vault] the folder found again failed to open");
              syncStarted = opened;
              if (opened && answer.path !== folder) announceMoved(chosen.name, folder, answer.path);
              return;
            }
            raiseVaultFolderPrompt(w, chosen, {
              ...previous,
              reason: {
                text: `${chosen.name}'s folder is no longer there: it was at ${homeShown(folder)}. If you renamed or moved it, choose it with Find it…; nothing is downloaded or deleted meanwhile.`,
                path: folder,
                moved: true,
              },
            });
            return;
          }
        }

        if (chosen === null) {
          const orgName = orgNameOf(orgId) ?? "";
          const guest = isGuest(orgId);
          const sees = guest ? await canSeeChannels(orgId) : "yes";
          if (!current()) return;
          if (guest && sees === "no") {
            raiseVaultFolderPrompt(
              w,
              { id: "", orgId, name: "", orgName, access: "view" },
              { ...previous, nothingShared: true },
            );
            return;
          }
          if ((await workspaceFolderOf(w, orgId)) === null) {
            if (current())
              await raiseWorkspaceFolderPrompt(
                w,
                orgId,
                { vaultId: null, seedIfEmpty: false, download: false },
                previous,
              );
            return;
          }
          if (!current()) return;
          closeOnScreen();
          if (!guest) set({ joinOrCreate: { orgId, orgName, shared: [], canCreate: true } });
          return;
        }

        const resume = {
          vaultId: chosen.id,
          seedIfEmpty: options.seedIfEmpty ?? false,
          download: options.download ?? false,
        };
        const home = await workspaceFolderOf(w, orgId);
        if (!current()) return;
        if (home === null) {
          await raiseWorkspaceFolderPrompt(w, orgId, resume, previous);
          return;
        }
        if (!options.download && (await offerChannelDownload(w, orgId, home, chosen.id, resume, previous))) {
          // The offer is a page of the start screen: the channel left on screen, its sync already
          // off, would hide it.
          if (current()) closeOnScreen();
          return;
        }
        if (!current()) return;
        const listed = get().vaults.some((v) => v.id === chosen!.id);
        try {
          const placement = await placementFor(w, chosen, home);
          if (!current()) return;
          raiseVaultFolderPrompt(w, chosen, {
            ...previous,
            placement,
            download: listed,
            seedIfEmpty: resume.seedIfEmpty,
          });
        } catch (error) {
          console.warn("[vault] couldn't work out where the vault goes; asking instead", error);
          raiseVaultFolderPrompt(w, chosen, { ...previous, download: listed, seedIfEmpty: resume.seedIfEmpty });
        }
      } finally {
        if (current()) {
          set({ switchingVault: null });
          if (opened && !syncStarted) w.releaseWaiters();
        }
      }
    },

    async openOrganisation(orgId, accountKey) {
      if (accountKey && accountKey !== accounts.activeKey()) return get().switchAccount(accountKey, { orgId });
      if (get().authStatus === "signed-in") return get().setActiveOrganization(orgId);
      const server = serverOf(w);
      const unreachable = new Set(
        accounts
          .accounts()
          .filter((a) => a.status === "unreachable")
          .map((a) => a.userId),
      );
      // The channels known here for the unreachable accounts, and the bound folders recorded for a workspace.
      const known = [...unreachable, null].flatMap((user) => knownChannels(server, user));
      const usable = async (orgOf: string) => {
        const remembered = serverMap("context.lastVaultByOrg", server)[orgOf];
        const bound = boundFolders(server);
        const knownHere = new Set(known.filter((k) => k.orgId === orgOf).map((k) => k.id));
        const ids = [...new Set([...knownHere, ...Object.keys(bound)])].sort((a, b) =>
          a === remembered ? -1 : b === remembered ? 1 : 0,
        );
        for (const id of ids) {
          if (bound[id] === undefined) continue;
          const stamp = await readStamp(bound[id]);
          const owner = folderOwnerOf(server, id) ?? stamp?.accountUserId ?? null;
          if (!knownHere.has(id) && stamp?.organizationId !== orgOf) continue;
          if (owner === null || !unreachable.has(owner)) continue;
          if ((await folderExists(bound[id]).catch(() => false)) === true) return bound[id];
        }
        return null;
      };
      const path = await usable(orgId);
      if (path !== null) return get().openLocalVault(path);
      if (get().authStatus === "offline") {
        closeOnScreen();
        const workspaces = new Map<string, string>();
        for (const org of get().organizations) workspaces.set(org.id, org.name);
        for (const k of known) if (!workspaces.has(k.orgId)) workspaces.set(k.orgId, k.orgName);
        let backTo: OfflineNotHere["backTo"] = null;
        for (const [id, name] of workspaces) {
          if (id !== orgId && (await usable(id)) !== null) {
            backTo = { orgId: id, orgName: name };
            break;
          }
        }
        const orgName = known.find((k) => k.orgId === orgId)?.orgName || orgNameOf(orgId) || "This workspace";
        set({ offlineNotHere: { orgId, orgName, backTo } });
        return;
      }
      localStorage.setItem("context.pendingOrg", orgId);
      if (get().vault !== null) get().setAuthPrompt("sign-in");
    },

    async leaveOfflineNotHere(orgId) {
      set({ offlineNotHere: null });
      if (orgId) await get().openOrganisation(orgId);
    },

    async enableSyncForVault(options = {}) {
      const state = get();
      const vault = state.vault;
      const session = state.session;
      const active = session?.activeOrganizationId ?? null;
      const stop = (line?: string) => {
        if (line !== undefined) console.info(line);
        set({ syncEnabled: false, syncStarting: false });
        w.releaseWaiters();
      };
      if (session === null || vault === null || active === null) return stop();
      const turn = w.syncTurn();
      const still = () => get().vault === vault && w.syncTurn() === turn;
      const server = serverOf(w);
      const stamp = await readStamp(vault.path);
      if (!still()) return;
      const bound = boundFolders(server);
      const boundId = Object.keys(bound).find((id) => bound[id] === vault.path) ?? null;
      const boundChannel = boundId === null ? undefined : get().vaults.find((v) => v.id === boundId);
      const older = serverMap("context.orgVaults", server)[active] === vault.path;
      if (stamp?.organizationId && stamp.organizationId !== active)
        return stop(
          `[sync] not enabled: folder is stamped for vault ${stamp.organizationId}, not active vault ${active}`,
        );
      if (boundChannel !== undefined && boundChannel.orgId !== active)
        return stop("[sync] not enabled: folder is bound to a vault of another organisation");
      if (boundId === null && stamp?.organizationId !== active && !older)
        return stop(`[sync] not enabled: folder is not bound to or stamped for vault ${active}`);
      const vaultId = boundId ?? (stamp?.organizationId === active ? (stamp.serverVaultId ?? null) : null);
      const owner = (vaultId === null ? null : folderOwnerOf(server, vaultId)) ?? stamp?.accountUserId ?? null;
      const me = session.user.id;
      if (owner !== null && owner !== me) {
        const account = accounts.accounts().find((a) => a.userId === owner);
        set({
          folderHeldBy: {
            vaultId: vaultId ?? "",
            vaultName: boundChannel?.name ?? vault.name,
            orgId: active,
            ownerKey: account?.key ?? null,
            ownerEmail: account?.email ?? null,
            ownerStatus: account?.status ?? null,
          },
        });
        return stop("[sync] not enabled: this folder belongs to another account on this computer");
      }
      if (owner === null && stamp?.serverVaultId && vaultId !== null) {
        const activeKey = accounts.activeKey();
        const candidates = accounts
          .accounts()
          .filter((a) => a.key === activeKey || hasWorkspace(a.organisations, active))
          .sort((a, b) => (a.key === activeKey ? -1 : b.key === activeKey ? 1 : 0));
        if (candidates.length > 1) {
          set({
            folderOwnerAsk: {
              vaultId,
              vaultName: boundChannel?.name ?? vault.name,
              orgId: active,
              choices: candidates.map((a) => ({
                key: a.key,
                email: a.email,
                onScreen: a.key === activeKey,
                signedIn: a.status === "signed-in",
              })),
            },
          });
          return stop("[sync] not enabled: which account this folder belongs to is asked first");
        }
      }
      if (vaultId !== null) {
        const other = fleet.claim(vaultId, vault.path);
        if (other !== null) {
          notify(
            `This folder is a second copy of ${boundChannel?.name ?? vault.name}, which syncs from ${homeShown(other)}. This one is not synced.`,
            "neutral",
            { ttl: 0 },
          );
          return stop("[sync] not enabled: this vault syncs from another folder on this computer");
        }
      }
      fleet.handOver(vault.key);
      const record = () => {
        if (vaultId === null) return;
        bindFolder(server, vaultId, vault.path);
        recordOwner(server, vaultId, me);
        writeServerMap("context.removedHere", server, { [vaultId]: null });
        rememberLastUsed(server, active, vaultId);
      };
      const channel = {
        orgId: active,
        vaultId,
        name: boundChannel?.name ?? vault.name,
        path: vault.path,
        epoch: vault.epoch,
        seedIfEmpty: options.seedIfEmpty ?? false,
      };
      let primed: () => void = () => {};
      const primedOrEnded = new Promise<void>((done) => (primed = done));
      const presence = screenSync as PresenceParts;
      const applyPresence = () => presence.setPresenceStatus?.(get().activityStatus);
      const onPrimed = () => {
        if (still()) {
          set({ syncEnabled: true });
          applyPresence();
          record();
          bootMark("sync-primed");
          w.releaseWaiters();
        }
        primed();
      };
      const profile = profileIn(get().organizations.find((o) => o.id === active));
      const named = profile.name ? { ...session, user: { ...session.user, name: profile.name } } : session;
      const showSeedNotice = () => {
        const notice = w.seeder?.takeSeedNotice();
        if (notice) notify(notice.text, notice.tone);
      };
      const starting = (async () => {
        try {
          const enabling = screenSync.enable(named, channel, { onPrimed }, accounts.activeAccount());
          void get()
            .refreshOrgProfiles(active)
            .catch(() => {});
          presence.setPresencePhoto?.(profile.photo);
          const answer = (await enabling) as { ok: boolean; reason?: string; seeded?: boolean };
          if (!still()) return;
          // A folder that now syncs with its channel is a synced channel, whatever it was opened as.
          set({ syncEnabled: answer.ok, syncStarting: false, ...(answer.ok ? { openFolderIsSynced: true } : {}) });
          w.releaseWaiters();
          if (answer.ok) {
            bootMark("sync-enabled");
            applyPresence();
            record();
            reloadTreeAndTitles(get());
            void get()
              .refreshLocks()
              .catch(() => {});
            void get()
              .refreshVaultSettings()
              .catch(() => {});
            showSeedNotice();
            const landing = options.landOn || (answer.seeded ? w.seeder?.landingNote() : null);
            if (get().openNote === null && landing) await get().openNoteByPath(landing);
          } else {
            set({ locks: null });
            console.info(`[sync] not enabled: ${answer.reason ?? "refused"}`);
            showSeedNotice();
          }
        } finally {
          primed();
          if (still()) w.releaseWaiters();
          fleet.runPass();
        }
      })();
      if (!options.background) return starting;
      starting.catch((error) => console.warn("[sync] background enable failed", error));
      await primedOrEnded;
    },

    async openLocalVault(path) {
      const server = serverOf(w);
      const stamp = await readStamp(path);
      const bound = isBoundFolder(server, path) || Object.values(serverMap("context.orgVaults", server)).includes(path);
      const local = !bound && (await keptHere(path, stamp));
      // Refused, not taken for a folder of no channel, when the host could not be asked.
      if (local === null)
        throw new Error("Couldn't tell whether this folder is a channel kept on this computer. Try again.");
      if (!local) {
        if (!bound && !stamp?.organizationId) throw new FolderNotLinkedError();
        if (get().authStatus !== "signed-in") {
          const owner = stamp?.accountUserId ?? null;
          const account = accounts.accounts().find((a) => a.userId === owner);
          if (account === undefined || account.status !== "unreachable") throw new SignInRequiredError();
        }
      }
      await w.renames.idle();
      if (get().vault !== null) set({ switchingVault: { orgId: stamp?.organizationId ?? "", name: baseNameOf(path) } });
      try {
        w.disableSync();
        let vault: OpenVault;
        try {
          vault = (await openVault(path)) as OpenVault;
        } catch (error) {
          if (messageOf(error) === "Sign in to open this channel.") throw new SignInRequiredError();
          throw error;
        }
        await get().adoptOpenedVault(vault, { resync: !local && get().authStatus === "signed-in", seed: local });
      } finally {
        set({ switchingVault: null });
      }
    },

    async adoptOpenedVault(vault, options = {}) {
      w.disableSync();
      get().closeNote();
      get().setVault(vault);
      set({ offlineNotHere: null, pendingVaultFolder: null, syncStarting: Boolean(options.resync) });
      const still = () => get().vault === vault;
      void readStamp(vault.path).then((stamp) => {
        if (!still()) return;
        const synced = Boolean(stamp?.organizationId);
        set({ openFolderIsSynced: synced });
        if (!synced) w.releaseWaiters();
      });
      void checkCloudSync(w, vault.path);
      await Promise.all([get().refreshTree(), get().refreshTitles()]).catch(() => {});
      if (!still()) return;
      if (options.resync && get().session?.activeOrganizationId) await get().enableSyncForVault();
      else if (options.seed) await get().seedLocalVaultIfEmpty();
      else {
        set({ syncStarting: false });
        w.releaseWaiters();
      }
    },

    async applyVaultFolder(orgId, path, options = {}) {
      const server = serverOf(w);
      w.disableSync();
      const vault = (await openVaultInRoot(path, options.create ?? false, options.newFolder ?? false)) as OpenVault;
      get().closeNote();
      get().setVault(vault);
      set({ syncStarting: true, openFolderIsSynced: true, pendingVaultFolder: null });
      if (options.vaultId) {
        bindFolder(server, options.vaultId, vault.path);
        writeServerMap("context.removedHere", server, { [options.vaultId]: null });
      }
      rememberLastUsed(server, orgId, options.vaultId ?? null);
      if (!options.deferSync) {
        void get()
          .enableSyncForVault({ seedIfEmpty: options.seedIfEmpty })
          .catch((error) => console.warn("[sync] enable failed", error));
      }
      void get()
        .refreshTree()
        .catch((error) => console.warn("[tree] refresh after opening failed", error));
      void get()
        .refreshTitles()
        .catch((error) => console.warn("[titles] refresh after opening failed", error));
      return vault;
    },

    async closeLocalVault() {
      w.disableSync();
      get().closeNote();
      get().setVault(null);
      set({ pendingVaultFolder: null, syncEnabled: false, syncStarting: false });
      w.releaseWaiters();
      await clearLastVault().catch(() => {});
    },

    async downloadVault(vaultId) {
      const channel =
        get().vaults.find((v) => v.id === vaultId) ??
        knownChannels(serverOf(w), userIdOf(w)).find((k) => k.id === vaultId);
      if (channel === undefined) throw new Error("That channel is not yours to download any more.");
      await get().setActiveOrganization(channel.orgId, { vaultId, download: true });
    },

    async answerFolderOwner(accountKey) {
      const ask = get().folderOwnerAsk;
      if (ask === null) return;
      const account = accounts.accounts().find((a) => a.key === accountKey);
      if (account === undefined) return;
      writeServerMap("context.folderAccount", serverOf(w), { [ask.vaultId]: account.userId });
      set({ folderOwnerAsk: null });
      if (accountKey === accounts.activeKey()) return get().enableSyncForVault();
      closeOnScreen();
      await get().openOrganisation(ask.orgId, accountKey);
    },

    dismissFolderOwnerAsk() {
      set({ folderOwnerAsk: null });
    },

    async useHeldFolderAsMe() {
      const held = get().folderHeldBy;
      if (get().authStatus !== "signed-in") throw new Error("Sign in first.");
      if (held === null) throw new Error("Sign in first.");
      const server = serverOf(w);
      const name = held.vaultName;
      const path = boundFolders(server)[held.vaultId];
      if (path === undefined) throw new Error(`This computer has no folder for ${name} to release.`);
      const owner = folderOwnerOf(server, held.vaultId);
      if (owner === null || owner === userIdOf(w)) throw new Error(`${name}'s folder is not another account's here.`);
      const account = accounts.accounts().find((a) => a.userId === owner);
      if (account !== undefined && account.status !== "expired")
        throw new Error(`${name} belongs to ${account.email}, which is signed in here. Switch to it instead.`);
      const channel = get().vaults.find((v) => v.id === held.vaultId);
      const detached = await detachFolder(w, {
        path,
        vaultId: held.vaultId,
        vaultName: name,
        orgId: held.orgId,
        orgName: channel?.orgName ?? "",
        gone: false,
      });
      if (!detached) throw new Error(`Couldn't release the folder of ${name}. Nothing has changed.`);
      unbindChannel(server, held.vaultId);
      forgetLastUsed(server, held.vaultId);
      set({ folderHeldBy: null });
      try {
        await get().setActiveOrganization(held.orgId, { vaultId: held.vaultId });
      } catch (error) {
        notify(`The folder of ${name} was released, but couldn't be opened: ${messageOf(error)}`, "error");
      }
    },

    closeConnectAi() {
      set({ connectAiOffer: null });
    },

    openConnectAiFromPrompt() {
      const offer = offerForActiveWorkspace({
        account: accounts.activeAccount(),
        activeOrganizationId: get().session?.activeOrganizationId,
        organizations: get().organizations,
        current: get().connectAiOffer,
      });
      if (offer !== undefined) set({ connectAiOffer: offer });
    },
  };
  return actions;
}

/** Presence setters of the screen sync manager, where the one given has them. */
type PresenceParts = { setPresenceStatus?(status: string): void; setPresencePhoto?(photo: string | null): void };

/** The user's profile in a workspace: the display name, and the photo's version from its image address. */
function profileIn(org: Record<string, unknown> | undefined): { name: string | null; photo: string | null } {
  const profile = (org?.profile ?? null) as { displayName?: unknown; image?: unknown; photo?: unknown } | null;
  if (profile === null || typeof profile !== "object") return { name: null, photo: null };
  const name = typeof profile.displayName === "string" && profile.displayName.trim() ? profile.displayName : null;
  return { name, photo: photoVersionOf(typeof profile.image === "string" ? profile.image : profile.photo) };
}

/** True when an account's workspace list names `orgId`. */
const hasWorkspace = (orgs: unknown[], orgId: string) =>
  orgs.some((o) => o === orgId || (o !== null && typeof o === "object" && (o as { id?: unknown }).id === orgId));

const cloudWarned = new Set<string>();

/** Sets `cloudSync` for the folder, warning once per folder per run when a file-sync service keeps it. */
async function checkCloudSync(w: FolderWork, path: string): Promise<void> {
  const service = await cloudSyncService(path).catch(() => null);
  if (w.get().vault?.path !== path) return;
  w.set({ cloudSync: service });
  if (service === null || cloudWarned.has(path)) return;
  cloudWarned.add(path);
  notify(
    `This channel's folder is kept by ${service}. ${PRODUCT} keeps an index database inside it, and a sync service copying that database while ${PRODUCT} is writing to it can damage the channel. A folder outside ${service} is safer; ${PRODUCT}'s own sync is what keeps your notes on your other computers.`,
    "error",
  );
}
