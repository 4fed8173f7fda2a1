/**
 * Scripts on disk at a server script's path that this computer never agreed: those whose text
 * differs from the server's are set aside as conflict copies, so the server's keeps the name.
 * Calls the server's text hashes, the host's read and move, and the conflict-copy namer.
 */
import { fileTypeOf } from "../native/fileTypes";
import { noteTextHashes } from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import { sha256Hex } from "../bridge/bridgeIo";
import { conflictCopyPath } from "./conflictCopyName";
import { pathKey } from "./pathKey";
import type { ReconcileDeps } from "./reconcileDeps";
import type { PassListings } from "./reconcileListings";
import { diskPathOf, type PassTree } from "./reconcileTree";

const HASHES_PER_REQUEST = 500;

/**
 * Sets aside the scripts on disk at a server script's path that this computer never agreed and
 * whose text differs from the server's (line endings aside): each is renamed to a conflict copy,
 * which registers as a new note, and the server's keeps the name. A file that cannot be read is
 * kept apart this pass (added to `apart`). Answers whether any was moved.
 */
export async function setScriptsAside(
  d: ReconcileDeps,
  tree: PassTree,
  listings: PassListings,
  apart: Set<string>,
): Promise<boolean> {
  const registry = d.registry;
  const types = d.fileTypes();
  if (!types.entries.some((e) => e.group === "scripts")) return false;
  const unagreed: { docId: string; path: string }[] = [];
  for (const note of listings.notes) {
    if (registry.baselineDocs.has(note.docId) || fileTypeOf(types, note.relPath)?.group !== "scripts") continue;
    const path = diskPathOf(tree, note.relPath);
    if (path === undefined || registry.getMapping(path)?.docId === note.docId) continue;
    if (registry.scriptIds.get(path) !== note.docId) unagreed.push({ docId: note.docId, path });
  }
  if (unagreed.length === 0) return false;
  const hashes = new Map<string, Set<string>>();
  try {
    for (let i = 0; i < unagreed.length; i += HASHES_PER_REQUEST) {
      const ids = unagreed.slice(i, i + HASHES_PER_REQUEST).map((n) => n.docId);
      for (const row of await noteTextHashes(d.client, registry.vaultId!, ids)) {
        const known = [row.sha256, row.lf, row.crlf].filter((h): h is string => typeof h === "string");
        hashes.set(String(row.docId), new Set(known.map((h) => h.toLowerCase())));
      }
    }
  } catch (error) {
    if (!(error instanceof ApiError && error.status === 404)) {
      for (const { path } of unagreed) apart.add(pathKey(path));
      console.warn("[registry] the server's script hashes could not be read; those scripts wait", error);
      return false;
    }
  }
  const taken = new Set(tree.notes.map(pathKey));
  let moved = false;
  for (const { docId, path } of unagreed) {
    const theirs = hashes.get(docId);
    if (theirs === undefined || !d.isCurrent()) continue;
    let mine: string;
    try {
      mine = await sha256Hex(await d.readNoteText(path));
    } catch {
      apart.add(pathKey(path));
      continue;
    }
    if (theirs.has(mine)) continue;
    const copy = conflictCopyPath(path, new Date(d.now?.() ?? Date.now()), (p) => taken.has(pathKey(p)));
    try {
      await d.movePath(path, copy);
    } catch {
      apart.add(pathKey(path));
      continue;
    }
    taken.add(pathKey(copy));
    registry.scriptIds.delete(path);
    moved = true;
    console.info(
      `[registry] ${path} here differs from the script of that name on the server (${docId}): this computer's copy kept as ${copy}, the server's keeps the name (card 6885)`,
    );
    try {
      d.onConflictCopy?.({ path, copy });
    } catch (error) {
      console.warn("[registry] the conflict-copy listener threw", error);
    }
  }
  return moved;
}
