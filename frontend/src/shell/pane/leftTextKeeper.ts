/**
 * What the person typed in the open note after its file left the path on disk (deleted, or renamed
 * in a way the note did not follow): the bridge's writes make nothing there, so the text is kept
 * as a copy in the channel's trash, with a line saying where. An opening keeps one copy, written
 * again in place each time, and one notice for it.
 */
import { dismissNotice, notify } from "../../bridge/notices";
import { writeTrashCopy } from "../../native/commands";
import { isolateName } from "../../native/isolate";
import type { AppStoreApi } from "../../store/appStore";
import { trashStamp } from "../../sync/renameMatch";
import { baseName } from "../tree/fileTreeOps";

/**
 * The bridge's `keepLeftText` for the note `docId` opened at `path` in channel opening `epoch`.
 * `judging` tells whether the sync still has the note's removal from `path` to judge: its note's
 * history holds what was typed, and the judgement takes that where the file went (renamed) or to
 * its own copy in the trash (deleted), so no copy is made here meanwhile.
 */
export function leftTextKeeper(
  store: AppStoreApi,
  path: string,
  docId: string,
  epoch: number,
  judging: (path: string) => boolean = () => false,
) {
  const stamp = trashStamp(Date.now());
  let shown: number | null = null;
  let kept: string | undefined;
  return async (text: string): Promise<void> => {
    const now = store.getState().openNote;
    // The note followed its file to another path: its text goes there, from its history.
    if (now?.id === docId && now.path !== path) return;
    if (judging(path)) return;
    const copy = String(await writeTrashCopy(path, stamp, text, epoch, kept));
    if (copy === kept) return;
    kept = copy;
    console.info(`[pane] ${isolateName(path)} was deleted on disk; what was typed is kept at ${isolateName(copy)}`);
    if (shown !== null) dismissNotice(shown);
    shown = notify(`${baseName(path)} was deleted on disk; what you typed is kept at ${copy}`, "neutral", {
      sticky: true,
    });
  };
}
