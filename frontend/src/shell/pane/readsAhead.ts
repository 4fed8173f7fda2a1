/**
 * What a note's opening reads, asked ahead: as soon as its row or tab is pressed or the store names
 * the note opening (by the id its title entry holds), its stored state side by side with its meta,
 * its folds and whether its file is there, and again when the store names it with another id;
 * asked again for the same note, the first asks stand. Not while the channel syncs: its openings
 * read the store once the sync engine has prepared it. The opening in the pane takes the answers.
 */
import { useEffect } from "react";
import type { AppStoreApi } from "../../store/appStore";
import type { AppStore } from "../../store/appStoreType";
import { titleLookup } from "../../store/titleLookup";
import { useAppStore } from "../common/storeContext";
import { warmEditorWhenIdle } from "./editorWarmUp";
import { askAhead } from "./noteOpening";
import { paneNotes } from "./paneNotes";
import { onNotePressed } from "./pressedAhead";

/** Asks ahead for the notes pressed or named opening in `store` while the caller is mounted. */
export function useReadsAhead(store: AppStoreApi): void {
  useEffect(() => {
    const askFor = (now: AppStore, path: string, id: string | null) => {
      if (now.syncEnabled || now.vault === null || !id || !/\.md$/i.test(path)) return;
      paneNotes.readAhead(path, id);
      askAhead(id, path, now.vault.epoch);
    };
    const stopPresses = onNotePressed((path) => {
      const now = store.getState();
      if (path === now.openNote?.path) return;
      now.askNoteAhead(path);
      askFor(now, path, titleLookup.at(now.titles, path)?.id ?? null);
    });
    const stopOpenings = store.subscribe((now, before) => {
      const opening = now.openingNotePath;
      if (opening !== null && opening !== before.openingNotePath && opening !== now.openNote?.path)
        askFor(now, opening, titleLookup.at(now.titles, opening)?.id ?? null);
      else if (now.openNote !== null && now.openNote.path !== before.openNote?.path)
        askFor(now, now.openNote.path, now.openNote.id ?? null);
    });
    return () => {
      stopPresses();
      stopOpenings();
    };
  }, [store]);
}

/**
 * The reads ahead where no note pane is on screen yet (no note open, or the first one opening): the
 * first opening of a page asks ahead as those after it do, where it asked only at its click; and
 * the editor warmed while the page is idle.
 */
export function NoteReadsAhead() {
  const store = useAppStore();
  useReadsAhead(store);
  // The first opening then finds an editor built before it.
  useEffect(
    () =>
      warmEditorWhenIdle(() => {
        const now = store.getState();
        return now.openNote !== null || now.openingNotePath !== null;
      }),
    [store],
  );
  return null;
}
