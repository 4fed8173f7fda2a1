/**
 * A channel folder's name and place: renaming the channel and offering to rename its folder when
 * the folder follows the channel's name (or is in the address form), renaming and moving the folder
 * as the page's one folder rename (the channel on screen closed, then opened again at its new path
 * with its tabs and note), and keeping the name. May call the server's channel settings, the host's
 * rename and move, the folder records, and the store's applyVaultFolder and openNoteByPath.
 */
import {
  moveVaultFolder as moveVaultFolderOnHost,
  moveVaultFolderCheck,
  renameVaultFolder as renameVaultFolderOnHost,
} from "../native/commands";
import { updateVaultSettings } from "../server/endpoints";
import { addressForm } from "../server/freeAddress";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { boundHere } from "./boundHere";
import { baseNameOf, folderNameFor, isNamedAfter, joinFolder, parentOf } from "./folderNames";
import { bindFolder, movePathsUnder, serverMap, writeServerMap } from "./folderRecords";
import { clientOf, messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { renameKnownChannel } from "./knownChannels";

/** What renaming a channel did with its folder here. */
export type ChannelRenameAnswer =
  { folder: "none" } | { folder: "offered"; path: string; to: string } | { folder: "unchanged"; path: string };

/** What renaming or moving a channel's folder did. */
export type FolderChangeAnswer =
  | { folder: "renamed" | "moved"; path: string; note?: string }
  | { folder: "kept"; path: string; reason: string }
  | { folder: "unchanged"; path?: string };

/** The store actions on a channel folder's name and place. */
export interface ChannelFolderRenameActions {
  /** Renames the channel on screen on the server, then offers the folder rename when it follows the name. */
  renameVault(name: string, options?: { forget?: boolean }): Promise<ChannelRenameAnswer>;
  /** Renames a channel's folder to `name` (checked by the folder name rules). */
  renameVaultFolder(vaultId: string, name: string): Promise<FolderChangeAnswer>;
  /** Moves a channel's folder into `newParent`. */
  moveVaultFolder(vaultId: string, newParent: string): Promise<FolderChangeAnswer>;
  acceptFolderRename(): Promise<FolderChangeAnswer | null>;
  keepFolderName(): void;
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

/** Builds the channel folder rename actions over the shared folder work. */
export function channelFolderRenameActions(w: FolderWork): ChannelFolderRenameActions {
  const { set, get, screenSync, fleet } = w;
  const { folderOf, othersThan } = boundHere(w);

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
  };
}
