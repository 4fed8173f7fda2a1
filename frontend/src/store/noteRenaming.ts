/**
 * Renaming a note's file in the channel on screen: at a free name near the one asked, or exactly;
 * through the sync's registry when the channel syncs (a note made here and named by its title is
 * registered at its name then), else on disk with its links rewritten in a folder kept here. The
 * order, tabs and open note follow the file as soon as it moved. Calls the host's rename, the
 * registry and the store's tree, titles, order and tabs through `get()`.
 */
import { noteExists, renamePath } from "../native/commands";
import { renameInOrder } from "../rules/treeOrder";
import { renameWithLinks } from "./keptLinks";
import type { ChannelRegistry } from "./syncParts";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import { baseName, type ChannelScope, stemOf } from "./channelScope";
import type { NotesMadeHere } from "./noteMaking";

const parentOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

/** Renames notes of the channel on screen. */
export function noteRenaming(ctx: ChannelContext, scope: () => ChannelScope, { namingNew }: NotesMadeHere) {
  const { get, screenSync } = ctx;

  /** Registers the note made here at `path`, the name its title gave it; a failure is retried by the sync's passes. */
  const registerNamed = async (registry: ChannelRegistry, path: string, localId: string | null) => {
    try {
      await registry.registerNote(path, stemOf(baseName(path)), localId, { madeHere: true });
    } catch (error) {
      console.warn("[sync] registerNote failed", error);
    }
  };

  const actions: Pick<ChannelActions, "renameNoteFile" | "renameNoteFileExact"> = {
    async renameNoteFile(from, to) {
      const s = scope();
      if (s.vault === null) return null;
      let target: string | null = null;
      const dot = to.lastIndexOf(".");
      const stem = dot > to.lastIndexOf("/") ? to.slice(0, dot) : to;
      const extension = dot > to.lastIndexOf("/") ? to.slice(dot) : "";
      for (let n = 0; n <= 20 && target === null; n++) {
        const candidate = n === 0 ? to : `${stem} ${n}${extension}`;
        if (candidate === from || !(await noteExists(candidate, s.epoch))) target = candidate;
        if (!s.still()) return null;
      }
      if (target === null || target === from) return null;
      const answer = await get().renameNoteFileExact(from, target);
      return answer.at === from ? null : answer.at;
    },

    async renameNoteFileExact(from, to) {
      const s = scope();
      if (s.vault === null) return { at: from, why: "Not renamed." };
      // A sync still starting may be registering the note at the name it leaves: the move goes
      // through its registry, which sends it once the note is registered.
      const live = screenSync.isEnabled() || screenSync.isLive?.() === true;
      const registry = live ? screenSync.registry() : null;
      let why: string | undefined;
      // The order, the tabs and the open note follow the file as soon as it has moved: the rewrite
      // of the links after it may take a while, and a note opened meanwhile leaves the renamed
      // note's tab at a path with no file, which the tabs' follower of files gone from disk drops.
      let followed = false;
      const follow = () => {
        if (followed || !s.still()) return;
        followed = true;
        get().setItemOrder(renameInOrder(get().itemOrder, from, to));
        get().followNoteRename(from, to);
      };
      const named = namingNew.has(from);
      const localId = namingNew.get(from) ?? null;
      namingNew.delete(from);
      // The name it goes to is held as well until the note is registered there.
      if (named) registry?.holdWhileNamed?.(to);
      registry?.namedNow?.(from);
      if (registry !== null) {
        const moved = await registry.moveNote(from, to);
        if (!s.still()) return { at: from, why: "Not renamed." };
        if (!moved.moved) {
          await get().refreshTree();
          return { at: from, why: moved.why ?? "Not renamed." };
        }
        why = moved.why;
        // Named now: registered at its name before the note opens there, so that it opens synced.
        if (named) await registerNamed(registry, to, localId).finally(() => registry.namedNow?.(to));
        if (!s.still()) return { at: from, why: "Not renamed." };
      } else {
        const disk = async () => {
          await renamePath(from, to, s.epoch);
          follow();
          return true;
        };
        await (get().openFolderIsSynced === false ? renameWithLinks(from, to, s.epoch, disk, s.vault.path) : disk());
        if (!s.still()) return { at: from, why: "Not renamed." };
      }
      follow();
      await get().refreshTree([parentOf(from), parentOf(to)]);
      await get().refreshTitles();
      return { at: to, why };
    },
  };
  return actions;
}
