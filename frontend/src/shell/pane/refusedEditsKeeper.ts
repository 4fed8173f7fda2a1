/**
 * What the person typed in the open note after the host had closed its channel (its folder moved
 * or removed outside) and before the page closed the note: no channel takes it any more, so the
 * note's text is kept as a copy in the trash of the app's settings folder, with a line saying where
 * (and why, when the channel was closed with its folder still there).
 */
import type { RefusedEdits } from "../../bridge/openNoteHost";
import { notify } from "../../bridge/notices";
import { folderPresence, writeAppTrashCopy } from "../../native/commands";
import { isolateName } from "../../native/isolate";
import { baseNameOf } from "../../store/folderNames";
import { homeShown, messageOf } from "../../store/folderWork";
import { trashStamp } from "../../sync/renameMatch";

export async function keepRefusedEdits({ path, channelFolder, text }: RefusedEdits): Promise<void> {
  const name = baseNameOf(path);
  let copy: string;
  try {
    copy = String(await writeAppTrashCopy(`${baseNameOf(channelFolder)}/${path}`, trashStamp(Date.now()), text));
  } catch (error) {
    console.error(`[pane] the last edits of ${isolateName(path)} could not be kept`, error);
    notify(`${name}'s last edits could not be kept: ${messageOf(error)}`, "error", { sticky: true });
    return;
  }
  console.info(`[pane] the channel of ${isolateName(path)} was closed; what was typed is kept at ${isolateName(copy)}`);
  // Mostly the folder went away; a channel closed for another reason is not said to be gone.
  const gone = (await folderPresence(channelFolder).catch(() => "missing")) !== "present";
  const why = gone ? `${name}'s channel folder is no longer there` : `${name}'s channel was closed before it was saved`;
  notify(`${why}; what you typed is kept at ${homeShown(copy)}`, "neutral", { sticky: true });
}
