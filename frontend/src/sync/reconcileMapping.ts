/**
 * Maps the server's folders and notes to their paths on disk (in the disk's spelling, one note to
 * a name that differs only in letter case), and rebinds the index's ids of the notes newly mapped
 * on disk. Changes only the registry's mappings; calls the host's rebind through `ReconcileDeps`.
 */
import type { ChannelRegistry, Twin } from "./channelRegistry";
import { pathKey } from "./pathKey";
import type { ReconcileDeps } from "./reconcileDeps";
import type { PassListings } from "./reconcileListings";
import { diskPathOf, noteKeysOf, spelledAs, treeKeys, type PassTree } from "./reconcileTree";

/** Maps every server folder, in the disk's spelling when it differs only in case; answers whether mappings changed. */
export function mapFolders(registry: ChannelRegistry, tree: PassTree, listings: PassListings): boolean {
  let changed = false;
  const serverByKey = new Map(listings.folders.map((f) => [pathKey(f.path), f]));
  const serverIds = new Set(listings.folders.map((f) => f.id));
  const tombstoned = new Set(listings.folderTombstones ?? []);
  const diskByKey = new Map(tree.folders.map((p) => [pathKey(p), p]));
  const disk = { byKey: diskByKey, exact: new Set(tree.folders) };
  for (const [path, id] of [...registry.folderByPath]) {
    const listed = serverByKey.get(pathKey(path));
    if (listed && listed.id !== id) {
      registry.folderByPath.delete(path);
      changed = true;
    } else if (!listed && !serverIds.has(id) && !tombstoned.has(id) && diskByKey.has(pathKey(path))) {
      registry.revokedFolders.set(path, id);
    }
  }
  for (const [path, id] of [...registry.revokedFolders]) {
    if (serverIds.has(id) || tombstoned.has(id) || !diskByKey.has(pathKey(path))) registry.revokedFolders.delete(path);
  }
  for (const [path, id] of [...registry.deadFoldersHeld]) {
    if (serverIds.has(id) || !diskByKey.has(pathKey(path))) registry.deadFoldersHeld.delete(path);
  }
  const mappedByKey = new Map<string, string[]>();
  for (const path of registry.folderByPath.keys()) {
    mappedByKey.set(pathKey(path), [...(mappedByKey.get(pathKey(path)) ?? []), path]);
  }
  for (const folder of listings.folders) {
    // A folder on disk as the server spells it is its own, where a case twin made here may be beside it.
    const spelling = spelledAs(disk, folder.path) ?? folder.path;
    for (const path of mappedByKey.get(pathKey(spelling)) ?? []) {
      if (path !== spelling && registry.folderByPath.delete(path)) changed = true;
    }
    if (registry.folderByPath.get(spelling) !== folder.id) {
      registry.folderByPath.set(spelling, folder.id);
      changed = true;
    }
  }
  return changed;
}

/** Maps every server note to its disk path; answers the paths confirmed and the new mappings on disk to rebind. */
export function mapNotes(
  registry: ChannelRegistry,
  tree: PassTree,
  listings: PassListings,
  vaultId: string,
  apart: Set<string>,
) {
  const diskByKey = noteKeysOf(tree);
  const serverKeys = new Set(listings.notes.map((n) => pathKey(n.relPath)));
  const mappedByKey = new Map<string, string>();
  for (const relPath of registry.byPath.keys()) mappedByKey.set(pathKey(relPath), relPath);
  const confirmed = new Set<string>();
  const confirmedDocs = new Set<string>();
  const rebinds: [string, string][] = [];
  let movedDuringPass = 0;
  const twins = twinNotes(listings.notes, tree);
  registry.setTwins(twins);
  const twinIds = new Set(twins.map((t) => t.docId));
  for (const note of listings.notes) {
    const key = pathKey(note.relPath);
    if (apart.has(key) || twinIds.has(note.docId)) continue;
    const mapped = registry.pathForDocId(note.docId);
    // Moved here from the listed path since the listing and the tree were read: the note stays
    // where the move put it, where those reads took it back to the path it left.
    const movedHere = mapped !== undefined && pathKey(mapped) !== key && registry.isOwnMoveSource(note.relPath);
    let target = movedHere ? mapped : diskPathOf(tree, note.relPath);
    if (target === undefined) {
      if (mapped !== undefined && diskByKey.has(pathKey(mapped)) && !serverKeys.has(pathKey(mapped))) {
        target = mapped;
        movedDuringPass++;
      } else target = note.relPath;
    }
    if (registry.getMapping(target)?.docId !== note.docId) {
      const other = mappedByKey.get(pathKey(target));
      if (other !== undefined && other !== target) registry.forgetPathOf(registry.getMapping(other)!.docId, other);
      const old = registry.pathForDocId(note.docId);
      if (old !== undefined) mappedByKey.delete(pathKey(old));
      registry.setMapping(target, { vaultId, docId: note.docId });
      mappedByKey.set(pathKey(target), target);
      if (diskByKey.has(pathKey(target))) rebinds.push([target, note.docId]);
      // A note new to this computer and not on disk (a teammate's): its file is yet to be made here.
      else if (old === undefined) registry.noteFileToCome(note.docId, target);
    }
    confirmed.add(target);
    confirmedDocs.add(note.docId);
  }
  if (movedDuringPass > 0) {
    console.info(
      `[registry] ${movedDuringPass} note(s) moved on the server during this pass; kept where they are, moved on the next`,
    );
  }
  return { confirmed, confirmedDocs, rebinds };
}

export async function rebind(deps: ReconcileDeps, pairs: [string, string][]): Promise<void> {
  try {
    const c = await deps.rebindNoteIds(pairs);
    if (c.rekeyed > 0 || c.idTaken > 0) {
      console.info(
        `[registry] rebound ${c.rekeyed} note id(s) to the server's, ${c.idTaken} refused (id held by another path), ${c.alreadyCorrect} already right`,
      );
    }
  } catch {
    console.warn("[registry] batch rebind failed, notes keep their local ids");
  }
}

/**
 * The server's notes whose path equals another's but for letter case or Unicode form (`Case.md`
 * and `case.md`): a channel folder holds one file per such name (Windows and macOS take them for
 * one), so each name keeps one note here, the one whose path is on disk as it is, else the first
 * listed; the others are answered with the note kept. On a disk that tells letter case apart and
 * holds both files, the other's file is no note's: the kept note maps to its own file only.
 */
function twinNotes(notes: readonly { docId: string; relPath: string }[], tree: PassTree): Twin[] {
  const exactOnDisk = treeKeys(tree).exact;
  const kept = new Map<string, string>();
  for (const n of notes) {
    const key = pathKey(n.relPath);
    if (!kept.has(key) || (exactOnDisk.has(n.relPath) && !exactOnDisk.has(kept.get(key)!))) kept.set(key, n.relPath);
  }
  return notes.flatMap((n) => {
    const keep = kept.get(pathKey(n.relPath))!;
    return keep === n.relPath
      ? []
      : [{ docId: n.docId, path: n.relPath, of: keep, fileHere: exactOnDisk.has(n.relPath) }];
  });
}
