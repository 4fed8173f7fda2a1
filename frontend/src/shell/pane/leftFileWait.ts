/**
 * A synced note opened just after another program took its file off the disk (renamed or deleted
 * it, the host's report still on its way), or before its file came: the note shows read-only (under
 * the line that its file was deleted, when it is known to have been here) and takes no keys until
 * the file's fate is known. The keys typed meanwhile are held: the note's next editor types them
 * when the sync finds the file renamed (the note moves there), this editor types them when the
 * file comes (back) at its path, and a line tells them as not typed once the sync removes the note
 * (or the hold runs out). None is typed into a note that is gone.
 */
import type { EditorView } from "@codemirror/view";
import { noteExists } from "../../native/commands";
import { onFilesChanged } from "../../native/events";
import type { AppStoreApi } from "../../store/appStore";
import {
  HOLD_MS,
  dropTyping,
  holdTyping,
  holdingTyping,
  takeTyping,
  typeHeldOnFocus,
  typingHeldForAnotherTitle,
} from "../../editor/properties/typedAhead";

/** What the wait is given. */
export interface LeftFileParts {
  store: AppStoreApi;
  /** The note's path and document id, and its channel's opening. */
  path: string;
  docId: string;
  epoch: number;
  /** Whether its file is known to have been on disk (else it may not have come yet). */
  left: boolean;
  view: EditorView;
  /** The file is at the path again: the editor may take keys. */
  back(): void;
}

/** Starts the wait for the file of the note shown in `view`; answers its stop, which leaves the held keys as they are. */
export function waitForLeftFile({ store, path, docId, epoch, left, view, back }: LeftFileParts): () => void {
  let stopped = false;
  let typing = () => {};
  // Keys held for the title of a note being made wait for that title. Others (the link's, the
  // note's row's) are held on from here, as typed so far.
  const hold = typingHeldForAnotherTitle(path)
    ? null
    : holdTyping(takeTyping(), HOLD_MS, undefined, "while the note's file was missing");
  if (left) store.getState().setNoteRemoved(true);
  const listening = onFilesChanged((changes) => {
    if (stopped || !changes.some((change) => change.path === path && change.kind !== "removed")) return;
    void noteExists(path, epoch).then(
      (there) => {
        if (stopped || !there) return;
        stopped = true;
        store.getState().setNoteRemoved(false);
        back();
        if (hold !== null && holdingTyping(hold)) typing = typeHeldOnFocus(view);
      },
      () => undefined,
    );
  });
  // The sync removed the note (its id left the channel's map; a rename maps it to its new path):
  // nothing will take the keys.
  const removed = (map: ReadonlyMap<string, string>) => {
    for (const id of map.values()) if (id === docId) return false;
    return true;
  };
  const dropWhenRemoved = (map: ReadonlyMap<string, string>) => {
    if (hold !== null && holdingTyping(hold) && removed(map)) dropTyping();
  };
  dropWhenRemoved(store.getState().docIdByPath);
  const unsubscribe = store.subscribe((now, before) => {
    if (now.docIdByPath !== before.docIdByPath) dropWhenRemoved(now.docIdByPath);
  });
  return () => {
    stopped = true;
    typing();
    unsubscribe();
    void listening.then((end) => end());
  };
}
