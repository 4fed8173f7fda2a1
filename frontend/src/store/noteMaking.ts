/**
 * Making notes in the channel on screen: a note of a given name (refused with a notice in a locked
 * top level, a channel the person may only view, or under a name the name rules refuse), or an
 * untitled one at the first free "Untitled" name whose title then takes the keyboard. A note made
 * here is marked for its opening, which registers it as made here (or once its title has named
 * it). Calls the host's note making, the registry's `noteMadeHere`, and the store's tree, titles
 * and opening through `get()`.
 */
import { createNote } from "../native/commands";
import { isVaultMismatch } from "../native/guard";
import { nameProblem } from "../rules/nameProblem";
import { listedOnScreen } from "./boundFolders";
import { paneShows } from "./paneDrawing";
import { notify } from "../bridge/notices";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import { type ChannelScope, messageOf, quoted } from "./channelScope";

/** What the page's own new notes carry from their making to their opening and naming. */
export function notesMadeHere() {
  // Notes this page just made, until their opening: no file renamed on disk by another program.
  const madeHere = new Set<string>();
  // Notes made here, not yet registered, whose title is taking their name: path → local index id.
  const namingNew = new Map<string, string | null>();
  return { madeHere, namingNew };
}

export type NotesMadeHere = ReturnType<typeof notesMadeHere>;

/** Makes notes in the channel on screen and opens them. */
export function noteMaking(ctx: ChannelContext, scope: () => ChannelScope, { madeHere }: NotesMadeHere) {
  const { get, screenSync } = ctx;

  const actions: Pick<ChannelActions, "createNoteAt" | "createNoteIn"> = {
    async createNoteAt(parent, name) {
      const s = scope();
      if (s.vault === null) return null;
      const state = get();
      if (parent === "" && state.rootFrozen) {
        notify("This channel's top level is locked. Create this inside a folder instead.", "error");
        return null;
      }
      if (listedOnScreen(state)?.access === "view" && state.openFolderIsSynced) {
        notify("You can view this channel but not add notes to it.", "error");
        return null;
      }
      const fileName = /\.md$/i.test(name) ? name : `${name}.md`;
      const problem = nameProblem(fileName);
      if (problem !== undefined) {
        notify(problem, "error");
        return null;
      }
      const segments = parent === "" ? [] : parent.split("/");
      for (let i = 0; i < segments.length; i++) {
        const reason = nameProblem(segments[i]);
        if (reason !== undefined) {
          notify(`Rename the folder ${quoted(segments.slice(0, i + 1).join("/"))} first. ${reason}`, "error");
          return null;
        }
      }
      const path = await createNote(parent, fileName, s.epoch);
      if (!s.still()) return null;
      madeHere.add(path);
      if (screenSync.isEnabled()) screenSync.registry()?.noteMadeHere?.(path);
      await get().refreshTree([parent]);
      await get().refreshTitles();
      await get().openNoteByPath(path);
      return path;
    },

    async createNoteIn(parent, made, wanted) {
      const s = scope();
      if (s.vault === null) return null;
      const registry = screenSync.isEnabled() ? screenSync.registry() : null;
      for (let n = 0; n < 50; n++) {
        const name = n === 0 ? "Untitled.md" : `Untitled ${n}.md`;
        const at = parent === "" ? name : `${parent}/${name}`;
        // A note renamed from this name is still in the pane under it until it opens at its new
        // one: a new note here would take the title focus and the keys meant for it.
        if (paneShows(at)) continue;
        let path: string;
        // Its title (or the keys typed for it) names it: no pass registers it at this first name,
        // where a teammate's computer would get it and then its rename, or take a note made there
        // at the same moment for it. Held before the file is there, for a pass reading the folder
        // meanwhile to find it held.
        // A note made a moment ago may hold it already: its hold stays its own.
        const heldBefore = registry?.isBeingNamed?.(at) ?? false;
        if (!heldBefore) registry?.holdWhileNamed?.(at);
        try {
          path = await createNote(parent, name, s.epoch);
        } catch (error) {
          // The name is not this note's: a note already there registers as it would.
          if (!heldBefore) registry?.namedNow?.(at);
          if (isVaultMismatch(error) || !s.still()) return null;
          if (messageOf(error) === "a note with that name already exists") continue;
          // Not a name taken (the folder read-only, the disk full): the next name would fail alike.
          notify(`Couldn't create the note ${at}: ${messageOf(error)}`, "error");
          return null;
        }
        if (!s.still()) return null;
        // Held by a note made there a moment ago, the name was let go as that note's rename moved
        // it away (which is how this one could be made there): it is this note's hold now.
        if (heldBefore) registry?.holdWhileNamed?.(at);
        madeHere.add(path);
        registry?.noteMadeHere?.(path);
        // Asked before the note opens, so that its editor leaves the keyboard to the title.
        if (made?.(path) !== false) get().setPendingTitleFocus(path);
        await get().refreshTree([parent]);
        await get().refreshTitles();
        // The note the person went on to meanwhile keeps the pane.
        if (wanted?.() !== false) await get().openNoteByPath(path);
        return path;
      }
      return null;
    },
  };
  return actions;
}
