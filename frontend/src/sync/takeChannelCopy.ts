/**
 * Replaces this computer's version of a note with the channel's: the channel's state becomes the
 * note's stored history and its text the file, and a differing local text is first set aside in
 * the channel's trash.
 */
import * as Y from "yjs";
import {
  clearYjsDoc,
  loadYjsState,
  noteExists,
  readNote,
  saveYjsSnapshot,
  writeNote,
  writeTrashCopy,
} from "../native/commands";
import type { VaultGuard } from "../native/guard";
import { stateText } from "./serverState";

export interface ChannelCopyRequest {
  docId: string;
  path: string;
  guard: VaultGuard;
  /** The channel's state of the note (see `serverStateOfNote`), or null when it cannot be had. */
  serverState(): Promise<Uint8Array | null>;
  /** Releases the note from every bridge that holds it before its history is replaced. */
  release(): Promise<void>;
  now?(): number;
}

/** Answers the trash path of the local text set aside, or null when nothing needed keeping. */
export async function takeChannelCopy(request: ChannelCopyRequest): Promise<string | null> {
  const { docId, path, guard } = request;
  const state = await request.serverState();
  if (state === null) throw new Error("the channel's copy of the note could not be read");
  const channelText = stateText(state);
  await request.release();
  const local = await localText(docId, path, guard);
  let kept: string | null = null;
  if (local !== null && local !== "" && local !== channelText) {
    const stamp = `channel-copy-${request.now?.() ?? Date.now()}`;
    kept = String(await writeTrashCopy(path, stamp, local, guard));
  }
  await clearYjsDoc(docId, guard);
  await saveYjsSnapshot(docId, state, Y.encodeStateVectorFromUpdate(state), guard);
  await writeNote(path, channelText, guard);
  return kept;
}

/** The file's text when it exists; else the text of the stored history, or null. */
async function localText(docId: string, path: string, guard: VaultGuard): Promise<string | null> {
  try {
    if (await noteExists(path, guard)) return await readNote(path, guard);
  } catch (error) {
    const cause = error instanceof Error ? error.message : String(error);
    throw new Error(`the note's file could not be read, so nothing was set aside (${cause})`, { cause: error });
  }
  const stored = await loadYjsState(docId, guard);
  if (stored.snapshot === null && stored.updates.length === 0) return null;
  const doc = new Y.Doc();
  try {
    if (stored.snapshot) Y.applyUpdate(doc, stored.snapshot);
    for (const update of stored.updates) Y.applyUpdate(doc, update);
    return doc.getText("content").toString();
  } finally {
    doc.destroy();
  }
}
