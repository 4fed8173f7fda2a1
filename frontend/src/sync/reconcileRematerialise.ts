/**
 * Recreates the mapped notes missing from disk: each is written empty, then filled from its stored
 * document unless someone wrote the file meanwhile. Calls the host's writes and rebind and the
 * stored documents through `ReconcileDeps`, and marks the registry's materialised files.
 */
import type { WriteAnswer } from "../native/commands";
import { sha256Hex } from "../bridge/bridgeIo";
import { failureReason } from "./channelRegistry";
import { pathKey } from "./pathKey";
import { AT_ONCE, type ReconcileDeps } from "./reconcileDeps";
import { noteKeysOf, type PassTree } from "./reconcileTree";
import { runPool } from "./runPool";

/**
 * Recreates mapped notes missing from disk (empty, then filled from their stored documents),
 * except those `leftToDrain` (seen on disk by this pass or the one before, or reported removed),
 * telling `onDiskNow` of each made or found there since the tree was read; answers whether any was made.
 */
export async function rematerialise(
  d: ReconcileDeps,
  tree: PassTree,
  leftToDrain: (docId: string, path: string) => boolean,
  onDiskNow?: (docId: string) => void,
): Promise<boolean> {
  const registry = d.registry;
  const onDisk = noteKeysOf(tree);
  const missing = registry.mappedNotes().filter(
    ({ docId, relPath }) =>
      !onDisk.has(pathKey(relPath)) &&
      !registry.isOwnDelete(relPath) &&
      !registry.isOwnMoveSource(relPath) &&
      // Removed on disk since a pass saw it, or reported removed: the delete drain decides.
      !leftToDrain(docId, relPath) &&
      registry.pathForDocWrite(docId) === relPath,
  );
  const made: { relPath: string; docId: string }[] = [];
  const emptyHash = await sha256Hex("");
  await runPool(
    missing,
    async (note) => {
      // Marked before the write: the host may tell of the new file before the write answers, and
      // the note's bridge may find it empty before the file is filled.
      registry.markMaterialized(note.relPath, emptyHash);
      registry.markPlaceholder(note.relPath);
      let wrote = false;
      try {
        wrote = await d.writeNoteIfMissing(note.relPath);
      } catch (error) {
        // Refused here (a name this computer's rules forbid, a disk that refuses): the note stays
        // on the server as it is, listed as not written into the channel folder.
        const reason = failureReason(error);
        if (d.isCurrent() && !reason.startsWith("vault-mismatch"))
          registry.noteNotWritten(note.docId, note.relPath, reason);
        throw error;
      } finally {
        if (!wrote) {
          registry.consumeMaterialized(note.relPath);
          registry.takePlaceholder(note.relPath);
        }
      }
      registry.noteWritten(note.docId);
      registry.fileSeen(note.docId);
      // Either way the file is at the note's path now: made here, or written since the tree was
      // read (its text came). A rename of it the host has not told of yet is then left to the delete drain.
      onDiskNow?.(note.docId);
      if (!wrote) return;
      console.info(`[registry] re-materialised ${note.relPath} for doc ${note.docId}: mapped but missing on disk`);
      made.push(note);
    },
    { concurrency: AT_ONCE, shouldStop: () => !d.isCurrent() },
  );
  if (made.length === 0) return false;
  try {
    const c = await d.rebindNoteIds(made.map(({ relPath, docId }) => [relPath, docId]));
    if (c.idTaken > 0 || c.noRow > 0) {
      console.info(
        `[registry] materialize rebind: ${c.rekeyed} rekeyed, ${c.alreadyCorrect} already correct, ${c.idTaken} id taken, ${c.noRow} no row`,
      );
    }
  } catch {
    console.warn(`[registry] batch rebind of ${made.length} materialized notes failed`);
  }
  await runPool(
    made,
    async ({ relPath, docId }) => {
      try {
        await hydrate(d, relPath, docId, emptyHash);
      } catch {
        console.warn(`[registry] hydrating ${relPath} from local CRDT failed`);
      }
    },
    { concurrency: AT_ONCE, shouldStop: () => !d.isCurrent() },
  );
  return true;
}

/**
 * Fills a note made empty from its stored document, unless someone wrote the file meanwhile:
 * their text stays, and the mark is taken back so their change is handled as theirs. Answers
 * whether the file holds a text now (false: no text was known, the empty file waits for it).
 */
export async function hydrate(d: ReconcileDeps, relPath: string, docId: string, emptyHash: string): Promise<boolean> {
  const text = await d.storedText(docId, relPath);
  // Without a text the empty file waits for the note's document (marked when it was made).
  if (!d.isCurrent() || !text) return false;
  d.registry.markMaterialized(relPath, await sha256Hex(text));
  let answer: WriteAnswer | undefined;
  try {
    answer = await d.writeNote(relPath, text, emptyHash);
  } finally {
    if (answer !== "written") d.registry.consumeMaterialized(relPath);
  }
  // Filled, or written by someone meanwhile: an empty file found later is not the pass's own.
  d.registry.takePlaceholder(relPath);
  return true;
}
