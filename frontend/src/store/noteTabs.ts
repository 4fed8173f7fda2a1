/**
 * The tabs of the channel on screen and the closing of notes: a tab closed (the next one opens),
 * the others or those to its right closed, all closed; tabs pruned of removed paths and following
 * a rename; the open note closed or marked removed. Calls the sync's `setViewing`, the moved-paths
 * listeners and the store's opening through `get()`.
 */
import { movedPath, tellPathsMoved } from "./pathsMoved";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";

const isAtOrBelow = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

/** The tabs of the channel on screen and the closing of its notes. */
export function noteTabs(ctx: ChannelContext) {
  const { set, get, screenSync } = ctx;

  /** Keeps the tabs (and the open note) following a rename of `from` to `to`, dropping duplicates. */
  function remap(from: string, to: string): void {
    const moved = (path: string) => movedPath(path, from, to);
    set((state) => {
      const tabs: string[] = [];
      for (const tab of state.openTabs.map(moved)) if (!tabs.includes(tab)) tabs.push(tab);
      const note = state.openNote;
      const openNote = note && isAtOrBelow(note.path, from) ? { ...note, path: moved(note.path) } : note;
      return { openTabs: tabs, openNote };
    });
    tellPathsMoved(from, to);
  }

  const actions: Pick<
    ChannelActions,
    | "setNoteRemoved"
    | "followNoteRename"
    | "remapTabs"
    | "closeNote"
    | "closeTab"
    | "pruneTabs"
    | "closeOtherTabs"
    | "closeTabsToRight"
    | "closeAllTabs"
  > = {
    setNoteRemoved(flag) {
      const { openNote, docIdByPath } = get();
      set({ noteRemoved: flag, noteRemovedSynced: flag && openNote !== null && docIdByPath.has(openNote.path) });
    },

    followNoteRename(from, to) {
      const open = get().openNote?.path;
      remap(from, to);
      // The open note was not deleted: it moved.
      if (open !== undefined && isAtOrBelow(open, from) && get().noteRemoved)
        set({ noteRemoved: false, noteRemovedSynced: false });
    },

    remapTabs(from, to) {
      remap(from, to);
    },

    closeNote() {
      screenSync.setViewing(null);
      set({ openNote: null, backlinks: [], noteRemoved: false, noteRemovedSynced: false, noteRemovedByTeammate: null });
    },

    closeTab(path) {
      const { openTabs, openNote } = get();
      const index = openTabs.indexOf(path);
      if (index < 0) return;
      const tabs = openTabs.filter((t) => t !== path);
      set({ openTabs: tabs });
      if (openNote?.path !== path) return;
      const next = tabs[Math.min(index, tabs.length - 1)];
      if (next === undefined) get().closeNote();
      else void get().openNoteByPath(next);
    },

    pruneTabs(paths) {
      set((state) => ({ openTabs: state.openTabs.filter((t) => !paths.some((p) => isAtOrBelow(t, p))) }));
    },

    closeOtherTabs(path) {
      set({ openTabs: get().openTabs.includes(path) ? [path] : [] });
      if (get().openNote?.path !== path) void get().openNoteByPath(path);
    },

    closeTabsToRight(path) {
      const { openTabs, openNote } = get();
      const index = openTabs.indexOf(path);
      if (index < 0) return;
      const tabs = openTabs.slice(0, index + 1);
      set({ openTabs: tabs });
      if (openNote !== null && !tabs.includes(openNote.path)) void get().openNoteByPath(path);
    },

    closeAllTabs() {
      set({ openTabs: [] });
      get().closeNote();
    },
  };
  return actions;
}
