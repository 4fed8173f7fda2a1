/**
 * Channel folders on this computer: offering and doing a folder rename when a channel or a
 * workspace is renamed, moving a folder, finding a folder that moved, detaching a folder from its
 * channel (it stays, no longer syncing), and removing and deleting channels. One folder rename runs
 * at a time in the page; opening or switching channels waits for it.
 */
import {
  binVaultContext,
  broughtInState,
  deleteVault,
  detachVaultFolder,
  findMovedVaultFolder,
  folderPresence,
  folderExists,
  forgetVaultIdentity,
  getRecentVaults,
  getWorkspaceFolderName,
  getVaultConfig,
  moveVaultFolder as moveVaultFolderOnHost,
  moveVaultFolderCheck,
  removeCurrentLinks,
  removeRecentVault,
  renameVaultFolder as renameVaultFolderOnHost,
  renameWorkspaceFolder,
  setVaultConfig,
} from "../native/commands";
import { setCurrentVaultKey } from "../native/vaultKey";
import { PRODUCT_NAME as PRODUCT } from "../rules/product";
import {
  deleteRemoteVault as deleteWorkspaceOnServer,
  deleteVaultForEveryone as deleteVaultOnServer,
  endedWorkspaces,
  getSession,
  leaveVault as leaveWorkspaceOnServer,
  updateVaultSettings,
} from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import { addressForm } from "../server/freeAddress";
import type { ListedVault } from "./appState";
import { boundFolders } from "./boundFolders";
import {
  baseNameOf,
  escapeForPattern,
  folderNameFor,
  isNamedAfter,
  joinFolder,
  NUMBER,
  numberedName,
  parentOf,
  workspaceFolderName,
} from "./folderNames";
import {
  bindFolder,
  detachedHere,
  folderOwnerOf,
  forgetFolderRecords,
  forgetSyncedAt,
  type DetachedHere,
  forgetLastUsed,
  movePathsUnder,
  serverMap,
  unbindChannel,
  unbindFolder,
  writeDetachedHere,
  writeServerMap,
} from "./folderRecords";
import { clientOf, homeShown, messageOf, serverOf, userIdOf, workspaceKeyOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { readStamp, workspaceFolderOf } from "./folderLookups";
import { classifyFolder } from "./placement";
import { knownChannels, renameKnownChannel } from "./knownChannels";
import { requestChannelSetUp } from "./channelSetUp";
import type { DetachRecord } from "../sync/channelPlaces";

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

/** Where a bound channel's missing folder is now. */
export type MovedFolder = { kind: "away" } | { kind: "found"; path: string } | { kind: "not-found" };

/** Looks for the folder of a bound channel that is not where it was; rebinds it when it moved. */
export async function findMovedFolder(w: FolderWork, channel: ListedVault, oldPath: string): Promise<MovedFolder> {
  const server = serverOf(w);
  const presence = await folderPresence(oldPath).catch(() => "unknown");
  if (presence === "unknown") return { kind: "away" };
  const owner = folderOwnerOf(server, channel.id);
  const me = userIdOf(w);
  if (owner !== null && me !== null && owner !== me) return { kind: "not-found" };
  if (presence === "present") return { kind: "found", path: oldPath };
  const bound = boundFolders(server);
  let found: string | null;
  try {
    const recent = ((await getRecentVaults().catch(() => [])) as { path?: string }[]).map((r) => String(r.path ?? ""));
    found = await findMovedVaultFolder({
      oldPath,
      vaultId: channel.id,
      accountUserId: me,
      bound: Object.entries(bound)
        .filter(([id]) => id !== channel.id)
        .map(([, p]) => p),
      others: [...new Set([...Object.values(bound), ...recent].filter((p) => p !== "" && p !== oldPath))],
    });
  } catch (error) {
    console.warn("[vault] the search for a moved folder failed", error);
    return { kind: "not-found" };
  }
  if (found === null) return { kind: "not-found" };
  const stamp = await readStamp(found);
  if (stamp?.server && stamp.server.replace(/\/+$/, "") !== server.replace(/\/+$/, "")) return { kind: "not-found" };
  const kind = await classifyFolder(w, found, channel).catch(() => null);
  if (kind?.kind !== "own") return { kind: "not-found" };
  if (found !== oldPath) {
    movePathsUnder(server, oldPath, found);
    bindFolder(server, channel.id, found);
  }
  return { kind: "found", path: found };
}

/** Tells where a channel's folder is now, after it was found again elsewhere. */
export function announceMoved(channelName: string, from: string, to: string): void {
  if (parentOf(from) === parentOf(to))
    notify(`${baseNameOf(from)} was renamed to ${baseNameOf(to)}. ${PRODUCT} now syncs ${channelName} from there.`);
  else notify(`${channelName}'s folder moved to ${homeShown(to)}. ${PRODUCT} now syncs it from there.`);
}

/** The detach record this computer writes: always with its own instance id. */
function detachRecordOf(
  w: FolderWork,
  channel: { vaultId: string; vaultName: string; orgId: string; orgName: string },
): DetachRecord & { instance: string } {
  return {
    serverUrl: serverOf(w).replace(/\/+$/, ""),
    organizationId: channel.orgId,
    organizationName: channel.orgName,
    vaultId: channel.vaultId,
    vaultName: channel.vaultName,
    at: new Date().toISOString(),
    instance: crypto.randomUUID(),
  };
}

/** Closes the channel on screen when it is the folder at `path`, after flushing and settling writes. */
async function closeIfOnScreen(w: FolderWork, path: string): Promise<boolean> {
  if (w.get().vault?.path !== path) return false;
  await w.screenSync.registry()?.configWritesSettled();
  w.disableSync();
  w.get().closeNote();
  w.get().setVault(null);
  w.set({ syncEnabled: false, syncStarting: false });
  w.releaseWaiters();
  return true;
}

/** Detaches a folder from its channel: it keeps its notes and stops syncing. Answers whether it did. */
export async function detachFolder(
  w: FolderWork,
  target: {
    path: string;
    vaultId: string;
    vaultName: string;
    orgId: string;
    orgName: string;
    gone: boolean;
    /** The account the lost channel synced as; the signed-in one when not given. */
    account?: string;
  },
): Promise<boolean> {
  await closeIfOnScreen(w, target.path).catch((error) =>
    console.warn("[vault] flush before closing the vault failed", error),
  );
  const record = detachRecordOf(w, target);
  const before = detachedHere();
  if (target.gone) {
    writeDetachedHere([
      ...before.filter((r) => r.path !== target.path),
      {
        server: record.serverUrl,
        vaultId: target.vaultId,
        path: target.path,
        instance: record.instance,
        gone: true,
        account: target.account ?? userIdOf(w),
      },
    ]);
  }
  try {
    await detachVaultFolder(target.path, target.vaultId, record);
    return true;
  } catch (error) {
    console.warn("[vault] couldn't detach a gone vault's folder", error);
    if (target.gone) writeDetachedHere(before);
    return false;
  }
}

/** After a listing refresh: remembers the names bound folders follow, and handles channels that left. */
export async function followListing(w: FolderWork, before: ListedVault[], now: ListedVault[]): Promise<void> {
  const server = serverOf(w);
  const bound = boundFolders(server);
  const follows = serverMap("context.folderFollows", server);
  const remembered: Record<string, string> = {};
  for (const channel of now) {
    const old = before.find((v) => v.id === channel.id);
    if (
      old !== undefined &&
      old.name !== channel.name &&
      bound[channel.id] !== undefined &&
      follows[channel.id] === undefined
    )
      remembered[channel.id] = old.name;
  }
  if (Object.keys(remembered).length > 0) writeServerMap("context.folderFollows", server, remembered);
  await leftTheListing(w, before, now);
  offerFolderRename(w);
}

/** Channels that were listed last time and are not any more: their folders here are detached. */
async function leftTheListing(w: FolderWork, before: ListedVault[], now: ListedVault[]): Promise<void> {
  const user = userIdOf(w);
  if (user === null) return;
  const server = serverOf(w);
  const stored = serverMap("context.listedVaults", server)[user];
  writeServerMap("context.listedVaults", server, { [user]: JSON.stringify(now.map((v) => v.id)) });
  if (stored === undefined) return;
  let previous: string[];
  try {
    previous = JSON.parse(stored) as string[];
  } catch {
    return;
  }
  const known = new Map(before.map((v) => [v.id, v]));
  let ended: Promise<Set<string>> | null = null;
  for (const id of previous) {
    if (now.some((v) => v.id === id)) continue;
    const owner = folderOwnerOf(server, id);
    if (owner !== null && owner !== user) continue;
    const channel = known.get(id);
    const naming = {
      vaultId: id,
      vaultName: channel?.name ?? "",
      orgId: channel?.orgId ?? "",
      orgName: channel?.orgName ?? "",
    };
    const removed = serverMap("context.removedHere", server)[id];
    if (removed !== undefined && removed.startsWith("/")) {
      await detachFolder(w, { ...naming, path: removed, gone: false });
      writeServerMap("context.removedHere", server, { [id]: new Date().toISOString() });
    }
    const path = boundFolders(server)[id];
    if (path === undefined) continue;
    unbindChannel(server, id);
    forgetLastUsed(server, id);
    // A channel whose workspace ended keeps its record: the start screen offers to keep the
    // workspace's channels on this computer, which needs their records naming it.
    const orgId = naming.orgId || ((await readStamp(path))?.organizationId ?? "");
    ended ??= endedWorkspaceIds(w);
    if (orgId !== "" && (await ended).has(orgId)) continue;
    if (await detachFolder(w, { ...naming, path, gone: true }))
      noLongerAvailable(naming.vaultName || null, naming.orgName || null, path);
  }
}

/** The ids of the workspaces the server says have ended for the signed-in account; none when it can't say. */
async function endedWorkspaceIds(w: FolderWork): Promise<Set<string>> {
  try {
    const listed = await endedWorkspaces(clientOf(w));
    return new Set(listed.map((r) => r.id));
  } catch (error) {
    console.warn("[vault] the ended workspaces could not be read", error);
    return new Set();
  }
}

/** The sticky notice for a channel that left the user's reach; its folder here stays. */
export function noLongerAvailable(name: string | null, orgName: string | null, path: string): void {
  const which = `${name || "A channel"}${orgName ? ` (${orgName})` : ""}`;
  notify(
    `${which} is no longer available to you. This computer's copy stays, no longer syncing: ${homeShown(path)}`,
    "neutral",
    { ttl: 0 },
  );
}

/** The folder of the channel on screen when it is bound, with the channel. */
function boundOnScreen(w: FolderWork): { channel: ListedVault; path: string } | null {
  const vault = w.get().vault;
  if (vault === null) return null;
  const bound = boundFolders(serverOf(w));
  const id = Object.keys(bound).find((k) => bound[k] === vault.path);
  const channel = id === undefined ? undefined : w.get().vaults.find((v) => v.id === id);
  return channel === undefined ? null : { channel, path: vault.path };
}

/** Makes (or drops) the offer to rename the folder of the channel on screen after its new name. */
export function offerFolderRename(w: FolderWork): void {
  if (w.renames.busy) return;
  const onScreen = boundOnScreen(w);
  if (onScreen === null) return;
  const { channel, path } = onScreen;
  const server = serverOf(w);
  const oldName = serverMap("context.folderFollows", server)[channel.id];
  const declined = serverMap("context.folderFollowsDeclined", server)[channel.id];
  const folderName = baseNameOf(path);
  const parent = parentOf(path);
  const drop = () => {
    writeServerMap("context.folderFollows", server, { [channel.id]: null });
    w.set({ folderRenameOffer: null });
  };
  if (parent === null) return;
  const target = joinFolder(parent, folderNameFor(channel.name).name);
  const offer = (from: string, kind?: "proper") =>
    w.set({
      folderRenameOffer: { vaultId: channel.id, vaultName: channel.name, path, target, from, to: channel.name, kind },
    });
  if (oldName !== undefined) {
    if (!isNamedAfter(folderName, oldName))
      return void writeServerMap("context.folderFollows", server, { [channel.id]: null });
    if (target === path || isNamedAfter(folderName, channel.name)) return drop();
    if (declined === channel.name) return;
    offer(oldName);
    return;
  }
  if (folderName === addressForm(channel.name) && target !== path && declined !== channel.name)
    offer(folderName, "proper");
}

/** Builds the channel-folder actions over the shared folder work. */
export function channelFolderActions(w: FolderWork): ChannelFolderActions {
  const { set, get, screenSync, fleet } = w;

  const folderOf = (vaultId: string) => boundFolders(serverOf(w))[vaultId];
  const othersThan = (path: string) => Object.values(boundFolders(serverOf(w))).filter((p) => p !== path);

  /** Runs a rename or move of a channel's folder as the page's one rename, reopening it when it was on screen. */
  async function changeFolder(
    vaultId: string,
    path: string,
    hostCall: () => Promise<unknown>,
    done: "renamed" | "moved",
  ): Promise<FolderChangeAnswer> {
    const change = async () => {
      try {
        const answer = (await hostCall()) as {
          renamed?: boolean;
          moved?: boolean;
          path?: string;
          reason?: string | null;
          note?: string | null;
        };
        return {
          ok: answer.renamed ?? answer.moved ?? false,
          path: answer.path,
          reason: answer.reason,
          note: answer.note,
        };
      } catch (error) {
        return { ok: false, reason: `The folder could not be ${done} (${messageOf(error)}).` };
      }
    };
    return w.renames.run(async () => {
      const server = serverOf(w);
      const vault = get().vault;
      const onScreen = vault?.path === path;
      const tabs = get().openTabs;
      const note = get().openNote?.path ?? null;
      if (onScreen) {
        set({ landingVault: true });
        await screenSync.registry()?.configWritesSettled();
        w.disableSync();
        get().closeNote();
        get().setVault(null);
      } else {
        fleet.handOver(path);
      }
      try {
        const answer = await change();
        if (!answer.ok || answer.path === undefined)
          return { folder: "kept" as const, path, reason: answer.reason ?? "The folder could not be renamed." };
        movePathsUnder(server, path, answer.path);
        bindFolder(server, vaultId, answer.path);
        if (onScreen && get().vault === null) {
          const channel = get().vaults.find((v) => v.id === vaultId);
          await get().applyVaultFolder(channel?.orgId ?? "", answer.path, { vaultId });
          set({ openTabs: tabs.filter((t) => t !== note).concat(note === null ? [] : [note]) });
          if (note !== null) await get().openNoteByPath(note);
        } else fleet.runPass();
        return { folder: done, path: answer.path, ...(answer.note ? { note: answer.note } : {}) };
      } finally {
        if (onScreen) set({ landingVault: false });
      }
    });
  }

  /** Renames a channel's folder to `target`. */
  async function renameTo(vaultId: string, path: string, target: string): Promise<FolderChangeAnswer> {
    const server = serverOf(w);
    writeServerMap("context.folderFollows", server, { [vaultId]: null });
    writeServerMap("context.folderFollowsDeclined", server, { [vaultId]: null });
    set({ folderRenameOffer: null });
    if (target === path) return { folder: "unchanged" };
    return changeFolder(
      vaultId,
      path,
      () => renameVaultFolderOnHost(path, target, vaultId, othersThan(path)),
      "renamed",
    );
  }

  return {
    async renameVault(name, options = {}) {
      const onScreen = boundOnScreen(w);
      if (onScreen === null) throw new Error("This channel isn't synced yet.");
      const trimmedName = name.trim();
      if (trimmedName === "") throw new Error("A channel needs a name.");
      if (w.renames.busy) throw new Error("A channel's folder is being renamed. Try again in a moment.");
      const { channel } = onScreen;
      const patch: Record<string, unknown> = { name: trimmedName };
      if (options.forget) patch.forgetOldName = true;
      const answer = (await updateVaultSettings(clientOf(w), channel.id, patch)) as { name?: string } | null;
      const newName = typeof answer?.name === "string" ? answer.name : trimmedName;
      set({ vaults: get().vaults.map((v) => (v.id === channel.id ? { ...v, name: newName } : v)) });
      renameKnownChannel(serverOf(w), userIdOf(w), channel.id, newName);
      await w.renames.idle();
      const path = folderOf(channel.id);
      if (path === undefined) return { folder: "none" };
      const server = serverOf(w);
      const folderName = baseNameOf(path);
      const offered = get().folderRenameOffer;
      const follows =
        isNamedAfter(folderName, channel.name) ||
        (offered?.vaultId === channel.id && isNamedAfter(folderName, offered.to));
      if (follows && serverMap("context.folderFollows", server)[channel.id] === undefined)
        writeServerMap("context.folderFollows", server, { [channel.id]: channel.name });
      offerFolderRename(w);
      const offer = get().folderRenameOffer;
      if (offer !== null && offer.vaultId === channel.id) return { folder: "offered", path, to: offer.to };
      return { folder: "unchanged", path };
    },

    async renameVaultFolder(vaultId, name) {
      const path = folderOf(vaultId);
      if (path === undefined) throw new Error("This channel has no folder on this computer.");
      const wanted = name.trim().normalize("NFC");
      if (wanted === "") throw new Error("A folder needs a name.");
      const parent = parentOf(path);
      if (parent === null) throw new Error("This folder can't be renamed where it is.");
      const rules = folderNameFor(wanted);
      if (rules.name !== wanted) {
        const reasons =
          rules.reason?.replace(/, so this channel's folder is called .*$/su, "") ?? "A folder can't be called that";
        throw new Error(`${reasons}. ${rules.name} would work.`);
      }
      return renameTo(vaultId, path, joinFolder(parent, wanted));
    },

    async moveVaultFolder(vaultId, newParent) {
      const path = folderOf(vaultId);
      if (path === undefined) throw new Error("This channel has no folder on this computer.");
      if (w.renames.busy) throw new Error("A channel's folder is being renamed. Try again in a moment.");
      if (parentOf(path) === newParent.replace(/[\\/]+$/, "")) return { folder: "unchanged" };
      const check = (await moveVaultFolderCheck(path, newParent, vaultId, othersThan(path))) as {
        unchanged: boolean;
        reason: string | null;
      };
      if (check.reason) throw new Error(check.reason);
      if (check.unchanged) return { folder: "unchanged" };
      set({ folderRenameOffer: null });
      return changeFolder(
        vaultId,
        path,
        () => moveVaultFolderOnHost(path, newParent, vaultId, othersThan(path)),
        "moved",
      );
    },

    async acceptFolderRename() {
      const offer = get().folderRenameOffer;
      const onScreen = boundOnScreen(w);
      if (offer === null || onScreen === null || onScreen.channel.id !== offer.vaultId) return null;
      return renameTo(offer.vaultId, offer.path, offer.target);
    },

    keepFolderName() {
      const offer = get().folderRenameOffer;
      if (offer === null) return;
      writeServerMap("context.folderFollowsDeclined", serverOf(w), { [offer.vaultId]: offer.to });
      set({ folderRenameOffer: null });
    },

    async acceptWorkspaceFolderRename() {
      const offer = get().workspaceRenameOffer;
      if (offer === null) return null;
      if (offer.accountUserId !== userIdOf(w)) {
        set({ workspaceRenameOffer: null });
        return null;
      }
      if (get().authStatus !== "signed-in") return "Sign in to rename the folder.";
      if (get().pendingVaultFolder !== null || get().pendingWorkspaceFolder !== null)
        return "Finish what you are doing first, then rename the folder.";
      const recorded = await workspaceFolderOf(w, offer.orgId);
      if (recorded !== offer.path)
        return "The folder for this workspace has changed since it was offered, so it was not renamed.";
      const inside = Object.entries(boundFolders(serverOf(w))).filter(([, p]) => parentOf(p) === offer.path);
      const vault = get().vault;
      const shown = inside.find(([, p]) => p === vault?.path);
      const tabs = get().openTabs;
      const note = get().openNote?.path ?? null;
      /** Lets the channels go on: a fleet pass, and the one on screen opened again at `folder`. */
      const resume = async (folder: string | null) => {
        try {
          if (shown !== undefined && folder !== null && get().vault === null) {
            const [vaultId, path] = shown;
            const at = folder + path.slice(offer.path.length);
            const channel = get().vaults.find((v) => v.id === vaultId);
            await get().applyVaultFolder(channel?.orgId ?? offer.orgId, at, { vaultId });
            set({ openTabs: tabs });
            if (note !== null) await get().openNoteByPath(note);
          }
        } finally {
          set({ landingVault: false });
          fleet.runPass();
        }
      };
      if (shown !== undefined) set({ landingVault: true });
      try {
        for (const [, p] of inside) if (!(await closeIfOnScreen(w, p))) fleet.handOver(p);
      } catch (error) {
        await resume(offer.path);
        return `A channel in it could not be stopped safely (${messageOf(error)}), so the folder was not renamed.`;
      }
      let answer: { renamed: boolean; path?: string; reason?: string | null };
      try {
        answer = (await renameWorkspaceFolder(
          workspaceKeyOf(w, offer.orgId) as unknown as string,
          offer.to,
        )) as typeof answer;
      } catch (error) {
        answer = { renamed: false, reason: messageOf(error) };
      }
      if (!answer.renamed || answer.path === undefined) {
        const reason = answer.reason ?? "The folder could not be renamed.";
        set({ workspaceRenameOffer: { ...offer, refused: reason } });
        await resume(offer.path);
        return reason;
      }
      movePathsUnder(serverOf(w), offer.path, answer.path);
      set({ workspaceRenameOffer: null });
      await resume(answer.path);
      return null;
    },

    keepWorkspaceFolderName() {
      const offer = get().workspaceRenameOffer;
      if (offer === null) return;
      writeServerMap("context.workspaceFolderFollowsDeclined", serverOf(w), {
        [`${offer.accountUserId}/${offer.orgId}`]: offer.newName,
      });
      set({ workspaceRenameOffer: null });
    },

    async turnOffSyncForCurrentVault() {
      const vault = get().vault;
      if (vault === null) throw new Error("Open a channel first.");
      const server = serverOf(w);
      const stamp = await readStamp(vault.path);
      const bound = boundFolders(server);
      const vaultId = Object.keys(bound).find((id) => bound[id] === vault.path) ?? stamp?.serverVaultId ?? null;
      const listed = vaultId === null ? undefined : get().vaults.find((v) => v.id === vaultId);
      const orgId = listed?.orgId ?? stamp?.organizationId ?? get().session?.activeOrganizationId ?? null;
      if (vaultId === null || orgId === null)
        throw new Error("This channel is not syncing, so there is nothing to stop.");
      const orgName = listed?.orgName ?? String(get().organizations.find((o) => o.id === orgId)?.name ?? "");
      const record = detachRecordOf(w, { vaultId, vaultName: listed?.name ?? vault.name, orgId, orgName });
      w.disableSync();
      setCurrentVaultKey(null);
      set({ syncEnabled: false, syncStarting: false, syncStatus: "offline", openFolderIsSynced: false });
      w.releaseWaiters();
      await screenSync.registry()?.configWritesSettled();
      await fleet.configWritesSettled();
      if (get().vault !== vault) return;
      setCurrentVaultKey(vault.key);
      const before = detachedHere();
      writeDetachedHere([
        ...before.filter((r) => r.path !== vault.path),
        {
          server: record.serverUrl,
          vaultId,
          path: vault.path,
          instance: record.instance,
          gone: false,
          account: userIdOf(w),
        },
      ]);
      try {
        const text = await getVaultConfig({ epoch: vault.epoch, vault: vault.key });
        const config = (text ? JSON.parse(text) : {}) as Record<string, unknown>;
        for (const key of ["organizationId", "serverVaultId", "pushed", "accountUserId", "server"]) delete config[key];
        config.detachedFrom = record;
        await setVaultConfig(JSON.stringify(config), { epoch: vault.epoch, vault: vault.key });
      } catch (error) {
        writeDetachedHere(before);
        void get()
          .enableSyncForVault()
          .catch((again) => console.warn("[sync] re-enable after a failed stop failed", again));
        throw new Error(`Couldn't stop syncing this channel (${messageOf(error)}). It is still syncing.`, {
          cause: error,
        });
      }
      set({ folderRecordEpoch: get().folderRecordEpoch + 1 });
      unbindFolder(server, vault.path);
      forgetLastUsed(server, vaultId);
      void get().refreshVault();
    },

    async removeVaultLocally(vaultId) {
      const server = serverOf(w);
      const path = folderOf(vaultId);
      if (path !== undefined) {
        await closeIfOnScreen(w, path);
        try {
          const binned = await binVaultContext(path, vaultId);
          if (binned === false)
            notify(
              "Removed from this computer. The files the app keeps in its folder are still there, because their record names another channel or cannot be read.",
              "neutral",
              { ttl: 0 },
            );
        } catch (error) {
          console.warn("[vault] couldn't move a removed vault's .context to the Bin", error);
          notify(
            "Removed from this computer, but the files the app keeps in its folder could not go to the Bin. They are still in the folder.",
            "neutral",
            { ttl: 0 },
          );
        }
        await removeRecentVault(path).catch((error) =>
          console.warn("[vault] couldn't take a removed vault off the recents", error),
        );
      }
      unbindChannel(server, vaultId);
      forgetLastUsed(server, vaultId);
      writeServerMap("context.removedHere", server, { [vaultId]: path ?? new Date().toISOString() });
      writeServerMap("context.broughtIn", server, { [vaultId]: null });
      forgetSyncedAt(server, vaultId);
      if (path !== undefined && !Object.values(boundFolders(server)).includes(path)) forgetFolderRecords(path);
      void get().refreshVault();
    },

    async deleteVaultForEveryone(vaultId, options = {}) {
      const server = serverOf(w);
      let already = false;
      try {
        await deleteVaultOnServer(clientOf(w), vaultId);
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 404)) throw error;
        already = true;
      }
      const channel = get().vaults.find((v) => v.id === vaultId);
      const naming = {
        vaultId,
        vaultName: channel?.name ?? "",
        orgId: channel?.orgId ?? "",
        orgName: channel?.orgName ?? "",
      };
      const path = folderOf(vaultId) ?? null;
      if (path !== null) await closeIfOnScreen(w, path);
      unbindChannel(server, vaultId);
      forgetLastUsed(server, vaultId);
      const removed = serverMap("context.removedHere", server)[vaultId];
      let answer: DeleteForEveryoneAnswer;
      if (already) {
        if (removed?.startsWith("/")) await detachFolder(w, { ...naming, path: removed, gone: false });
        if (path !== null) await detachFolder(w, { ...naming, path, gone: true });
        answer = { copy: path === null ? "none" : "kept", path, already: true };
      } else {
        writeDetachedHere(detachedHere().filter((r) => !(r.vaultId === vaultId && r.gone)));
        if (removed?.startsWith("/")) await forgetVaultIdentity(removed, vaultId).catch(() => {});
        if (path === null) answer = { copy: "none", path };
        else if (options.binOwnCopy) {
          try {
            const own = (await broughtInState(path).catch(() => "unknown")) === "own";
            await deleteVault(path, othersThan(path), own);
            writeDetachedHere(detachedHere().filter((r) => r.path !== path));
            answer = { copy: "binned", path };
          } catch (error) {
            await forgetVaultIdentity(path, vaultId).catch(() => {});
            answer = { copy: "kept", path, binError: messageOf(error) };
          }
        } else {
          await forgetVaultIdentity(path, vaultId).catch((error) =>
            console.warn("[vault] couldn't clear a deleted vault's folder identity", error),
          );
          answer = { copy: "kept", path };
        }
      }
      void get().refreshVault();
      return answer;
    },

    async leaveVault(orgId) {
      await leaveWorkspaceOnServer(clientOf(w), orgId);
      await forgetWorkspace(orgId, true);
    },

    async deleteRemoteVault(orgId) {
      const answer = await deleteWorkspaceOnServer(clientOf(w), orgId);
      await forgetWorkspace(orgId, false);
      return answer;
    },

    async removeLocalVault(path) {
      if (get().vault?.path === path && !get().syncEnabled) await get().closeLocalVault();
      await removeRecentVault(path);
    },

    async deleteLocalVault(path, options = {}) {
      if (get().vault?.path === path) await get().closeLocalVault();
      await deleteVault(path, othersThan(path), options.goAhead);
      writeDetachedHere(detachedHere().filter((r) => r.path !== path));
    },
  };

  /** Forgets every binding of a workspace's channels after leaving or deleting it. */
  async function forgetWorkspace(orgId: string, left: boolean): Promise<void> {
    const server = serverOf(w);
    const listed = get().vaults.filter((v) => v.orgId === orgId);
    const known = knownChannels(server, userIdOf(w)).filter(
      (k) => k.orgId === orgId && !listed.some((v) => v.id === k.id),
    );
    const channels = [...listed, ...known.map((k) => ({ ...k, access: "view" as const }))];
    const onScreen = get().vault?.path ?? null;
    let wasOnScreen = false;
    for (const channel of channels) {
      const path = folderOf(channel.id);
      if (path === undefined) continue;
      if (path === onScreen) wasOnScreen = true;
      unbindChannel(server, channel.id);
      forgetLastUsed(server, channel.id);
      if (left) {
        await detachFolder(w, {
          path,
          vaultId: channel.id,
          vaultName: channel.name,
          orgId,
          orgName: channel.orgName,
          gone: true,
        });
        writeServerMap("context.broughtIn", server, { [channel.id]: null });
      }
    }
    writeServerMap("context.orgVaults", server, { [orgId]: null });
    writeServerMap("context.lastVaultByOrg", server, { [orgId]: null });
    if (left) {
      const session = await getSession(clientOf(w)).catch(() => null);
      if (session !== null) set({ session });
    }
    if (wasOnScreen) {
      const bound = boundFolders(server);
      const me = userIdOf(w);
      let next: ListedVault | undefined;
      for (const v of get().vaults) {
        if (v.orgId === orgId || bound[v.id] === undefined || folderOwnerOf(server, v.id) !== me) continue;
        if ((await folderExists(bound[v.id]).catch(() => false)) !== true) continue;
        next = v;
        break;
      }
      if (next !== undefined) await get().setActiveOrganization(next.orgId, { vaultId: next.id });
      else await get().closeLocalVault();
    }
    void get().refreshVault();
  }
}

/**
 * The sweeps that run with every listing refresh, each stopping when a newer refresh began: gone
 * detached-here records whose folder is missing are dropped; stale records go (brought-in marks of
 * channels no longer bound, the per-folder records of folders nothing names any more, gone records
 * of a reused folder); once per installation the old links named "current" are removed; and the
 * channels left without a record are set up.
 */
export async function sweepRecords(w: FolderWork, current: () => boolean): Promise<void> {
  const server = serverOf(w);
  const records = detachedHere();
  const present = new Map<string, string>();
  const dropped: string[] = [];
  const kept: DetachedHere[] = [];
  for (const record of records) {
    if (record.gone) {
      const presence = String(await folderPresence(record.path).catch(() => "unknown"));
      if (!current()) return;
      present.set(record.path, presence);
      if (presence === "missing") {
        dropped.push(record.path);
        continue;
      }
    }
    kept.push(record);
  }
  writeDetachedHere(kept);
  try {
    await sweepStale(w, server, present, dropped, current);
  } catch (error) {
    console.warn("[vault] the sweep of stale records failed", error);
  }
  if (!current()) return;
  if (localStorage.getItem("context.currentLinksSwept") === null) {
    try {
      const recent = await recentPaths();
      await removeCurrentLinks([
        ...new Set([...Object.values(boundFolders(server)), ...recent].filter((p) => p !== "")),
      ]);
      localStorage.setItem("context.currentLinksSwept", new Date().toISOString());
    } catch (error) {
      console.warn("[vault] couldn't remove the old current links", error);
    }
  }
  if (current()) await requestChannelSetUp(w);
}

const recentPaths = async () =>
  ((await getRecentVaults().catch(() => [])) as { path?: string }[]).map((r) => String(r.path ?? ""));

/** The stale-record step of the sweep. */
async function sweepStale(
  w: FolderWork,
  server: string,
  presence: Map<string, string>,
  dropped: string[],
  current: () => boolean,
): Promise<void> {
  const bound = boundFolders(server);
  const broughtIn = serverMap("context.broughtIn", server);
  const stale = Object.keys(broughtIn).filter((id) => bound[id] === undefined);
  if (stale.length > 0) writeServerMap("context.broughtIn", server, Object.fromEntries(stale.map((id) => [id, null])));
  const records = detachedHere();
  const named = new Set([
    ...Object.values(broughtIn),
    ...Object.values(serverMap("context.removedHere", server)).filter((p) => !/^\d{4}-\d\d-\d\dT/.test(p)),
    ...records.map((r) => r.path),
    ...dropped,
  ]);
  const recent = new Set(await recentPaths());
  if (!current()) return;
  const inUse = new Set([...Object.values(bound), ...recent, ...records.map((r) => r.path)]);
  const onScreen = w.get().vault?.path;
  for (const path of named) if (!inUse.has(path) && path !== onScreen) forgetFolderRecords(path);
  const kept: DetachedHere[] = [];
  for (const record of records) {
    if (record.gone && presence.get(record.path) === "present") {
      const stamp = await readStamp(record.path);
      if (!current()) return;
      if (stamp?.detachedFrom && stamp.detachedFrom.instance !== record.instance) continue;
    }
    kept.push(record);
  }
  if (kept.length !== records.length) writeDetachedHere(kept);
}

/**
 * Offers to rename a workspace's folder after the workspace's new name: for the first of the user's
 * workspaces whose folder is still named after the name it was recorded with, when that name was
 * not declined and no other offer, prompt or rename is under way.
 */
export async function offerWorkspaceFolderRename(w: FolderWork): Promise<void> {
  const state = w.get();
  const me = userIdOf(w);
  const busy =
    state.workspaceRenameOffer !== null ||
    state.folderRenameOffer !== null ||
    state.pendingVaultFolder !== null ||
    state.pendingWorkspaceFolder !== null ||
    w.renames.busy;
  if (me === null || state.authStatus !== "signed-in" || busy) return;
  const declined = serverMap("context.workspaceFolderFollowsDeclined", serverOf(w));
  for (const org of state.organizations) {
    const key = workspaceKeyOf(w, org.id) as unknown as string;
    const recordedName = (await getWorkspaceFolderName(key).catch(() => null)) as string | null;
    if (recordedName === null || recordedName === org.name || declined[`${me}/${org.id}`] === org.name) continue;
    const path = await workspaceFolderOf(w, org.id);
    if (path === null || (await folderExists(path).catch(() => false)) !== true) continue;
    const guest = org.role === "guest";
    const from = baseNameOf(path);
    const parent = parentOf(path);
    const oldFolder = workspaceFolderName(recordedName, guest);
    const numbered = (name: string) =>
      from === name || new RegExp(`^${escapeForPattern(name)} ${NUMBER}$`, "u").test(from);
    const next = workspaceFolderName(org.name, guest);
    if (parent === null || !numbered(oldFolder) || numbered(next)) continue;
    let to = next;
    for (let n = 2; n <= 999 && (await folderExists(joinFolder(parent, to)).catch(() => false)) === true; n += 1)
      to = numberedName(next, n);
    w.set({
      workspaceRenameOffer: {
        orgId: org.id,
        accountUserId: me,
        oldName: recordedName,
        newName: org.name,
        path,
        from,
        to,
        refused: null,
      },
    });
    return;
  }
}
