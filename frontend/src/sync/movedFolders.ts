/**
 * Folders moved outside the program while it was closed: a mapped folder gone from disk and a new
 * unmapped one holding the same notes are the same folder, so it is moved on the server and keeps
 * its id instead of being deleted and registered anew. Only strong evidence pairs them: at least
 * 80 % of the notes this computer holds text of — and at least one — must be at the translated
 * paths with identical text; a tie pairs nothing and a target is used once.
 */
import type { ChannelRegistry } from "./channelRegistry";
import { pathKey } from "./pathKey";
import type { DiskCensus, ServerListing } from "./inboundPlan";

/** A folder found moved outside the program. */
export interface MovedFolder {
  from: string;
  to: string;
  /** Notes found unchanged at the new place, of `known` this computer holds text of. */
  score: number;
  known: number;
}

export interface MovedFolderOps {
  registry: ChannelRegistry;
  disk: DiskCensus;
  server: ServerListing;
  /** The text this computer holds of a note, or null. */
  heldText(docId: string, path: string): Promise<string | null>;
  /** The text on disk now, or null when it cannot be read. */
  diskText(path: string): Promise<string | null>;
}

const depth = (path: string) => path.split("/").length;
const atOrUnder = (path: string, top: string) =>
  pathKey(path) === pathKey(top) || pathKey(path).startsWith(`${pathKey(top)}/`);

/** Pairs mapped folders missing from disk with the new disk folders they became. */
export async function findMovedFolders(ops: MovedFolderOps): Promise<MovedFolder[]> {
  const { registry, disk, server } = ops;
  const onDisk = new Set([...disk.folders].map(pathKey));
  const dead = server.tombstones?.folders ?? new Set<string>();
  const missing = [...registry.folderByPath].filter(
    ([path, id]) =>
      !onDisk.has(pathKey(path)) &&
      !dead.has(id) &&
      !registry.isOwnMoveSource(path) &&
      server.folders.get(id) !== undefined &&
      pathKey(server.folders.get(id)!) === pathKey(path),
  );
  const candidates = missing
    .map(([path]) => path)
    .filter((path, _i, all) => !all.some((other) => other !== path && atOrUnder(path, other)));
  if (candidates.length === 0) return [];
  const listed = new Set([...server.folders.values()].map(pathKey));
  const mapped = new Set([...registry.folderByPath.keys()].map(pathKey));
  const targets = [...disk.folders]
    .filter((path) => !listed.has(pathKey(path)) && !mapped.has(pathKey(path)))
    .sort((a, b) => depth(a) - depth(b) || a.localeCompare(b));
  const diskNotes = new Map([...disk.notes].map((p) => [pathKey(p), p]));
  const used = new Set<string>();
  const found: MovedFolder[] = [];

  for (const from of candidates) {
    const held: { rest: string; text: string }[] = [];
    for (const { docId, relPath } of registry.mappedNotes()) {
      if (!atOrUnder(relPath, from)) continue;
      const text = await ops.heldText(docId, relPath);
      if (text !== null) held.push({ rest: relPath.slice(from.length), text });
    }
    if (held.length === 0) continue;
    const needed = Math.max(1, Math.ceil(0.8 * held.length));
    let best: { to: string; score: number } | null = null;
    let tie = false;
    for (const to of targets) {
      if (used.has(pathKey(to))) continue;
      const present = held.filter((h) => diskNotes.has(pathKey(to + h.rest)));
      if (present.length < needed) continue;
      let score = 0;
      for (const h of present) if ((await ops.diskText(diskNotes.get(pathKey(to + h.rest))!)) === h.text) score += 1;
      if (score < needed) continue;
      if (best === null || score > best.score) {
        best = { to, score };
        tie = false;
      } else if (score === best.score) tie = true;
    }
    if (best === null || tie) continue;
    used.add(pathKey(best.to));
    found.push({ from, to: best.to, score: best.score, known: held.length });
  }
  return found.sort((a, b) => depth(a.to) - depth(b.to) || a.to.localeCompare(b.to));
}

export interface MovedFolderHost {
  releaseDocWhile<T>(docIds: string[], work: () => Promise<T>): Promise<T>;
  rebindNoteId(path: string, docId: string): Promise<unknown>;
  notePathChanged?(docId: string, from: string, to: string): void;
  log(line: string): void;
}

/** `listing` with everything at or under `from` moved under `to`. */
function rebaseListing(listing: ServerListing, from: string, to: string): ServerListing {
  const move = (path: string) => (atOrUnder(path, from) ? to + path.slice(from.length) : path);
  return {
    ...listing,
    notes: new Map([...listing.notes].map(([id, path]) => [id, move(path)])),
    folders: new Map([...listing.folders].map(([id, path]) => [id, move(path)])),
  };
}

/**
 * Moves each paired folder on the server, keeping its id, and rebinds the notes found under the
 * new path; answers the listing rebased to the moves the server took.
 */
export async function applyMovedFolders(
  moves: MovedFolder[],
  registry: ChannelRegistry,
  listing: ServerListing,
  disk: DiskCensus,
  host: MovedFolderHost,
): Promise<ServerListing> {
  const onDisk = new Set([...disk.notes].map(pathKey));
  for (const { from, to, score, known } of moves) {
    if (registry.stopRun) break;
    const notes = registry.mappedNotes().filter((n) => atOrUnder(n.relPath, from));
    const moved = await host.releaseDocWhile(
      notes.map((n) => n.docId),
      () => registry.renamePath(from, to),
    );
    if (!moved) continue;
    for (const { docId, relPath } of notes) {
      const now = to + relPath.slice(from.length);
      if (!onDisk.has(pathKey(now))) continue;
      await host.rebindNoteId(now, docId);
      host.notePathChanged?.(docId, relPath, now);
    }
    listing = rebaseListing(listing, from, to);
    host.log(
      `[registry] ${from} → ${to} (folder moved outside the app; ${score}/${known} notes unchanged, keeping the folder's id)`,
    );
  }
  return listing;
}
