/**
 * The inbound plan: what the server's registry changed since the last agreed baseline, worked out
 * as folders to make and remove, notes to rename, trash, retire or keep as stubs, with the safety
 * limits that keep weak evidence from emptying a channel. Pure: the registry, the disk census and
 * the server listing in, the plan out.
 */
import type { FileTypeList } from "../native/fileTypes";
import { pathKey } from "./pathKey";
import { isSafeNotePath, isSafePath } from "./safePaths";

/** What this computer agreed with the server and holds mapped. */
export interface PlanRegistry {
  /** docId → the path agreed last. */
  baseline: ReadonlyMap<string, string>;
  /** Folder paths agreed last. */
  folderBaseline: ReadonlySet<string>;
  /** Mapped note path → docId. */
  notes: ReadonlyMap<string, string>;
  /** Mapped folder path → folder id. */
  folders: ReadonlyMap<string, string>;
  /** Folders kept after their access went (path → id). */
  revokedFolders: ReadonlyMap<string, string>;
  /** Notes authored on this computer. */
  authored: ReadonlySet<string>;
  /** Whether the file at `path` is that of this note, deleted here, its delete on disk still to come. */
  leaving?(docId: string, path: string): boolean;
}

/** What is on disk now (channel-relative paths). */
export interface DiskCensus {
  notes: ReadonlySet<string>;
  folders: ReadonlySet<string>;
}

/** The server's registry listing. */
export interface ServerListing {
  /** docId → path. */
  notes: ReadonlyMap<string, string>;
  /** Folder id → path. */
  folders: ReadonlyMap<string, string>;
  /** Deleted ids, or null when the server sent no tombstone list. */
  tombstones: { notes: ReadonlySet<string>; folders: ReadonlySet<string> } | null;
  /** True when the server vouches that what it omits was taken away (authoritative, no given list). */
  vouchesRemovals: boolean;
}

export interface PlanOptions {
  /** Deletes made while the program was closed are honoured. */
  honourClosedDeletes: boolean;
  fileTypes: FileTypeList;
}

export interface PlanRejection {
  kind: "note" | "folder";
  path: string;
  docId?: string;
  reason: string;
}

export interface TrashItem {
  docId: string;
  path: string;
  reason: "deleted" | "revoked";
  recoverable: boolean;
}

export interface InboundPlan {
  createFolders: string[];
  removeFolders: string[];
  pictureMoves: { from: string; to: string }[];
  pictureRemovals: string[];
  renames: { docId: string; from: string; to: string }[];
  trash: TrashItem[];
  retire: { docId: string; path: string }[];
  retireFolders: string[];
  suppress: string[];
  stubs: string[];
  needsAccessCheck: string[];
  rejected: PlanRejection[];
}

const depth = (path: string) => path.split("/").length;
const shallowFirst = (a: string, b: string) => depth(a) - depth(b) || a.localeCompare(b);
const deepestFirst = (a: string, b: string) => depth(b) - depth(a) || a.localeCompare(b);

/** Access removals one pass may make without the server vouching for them. */
const accessRemovalLimit = (baselineSize: number) => Math.max(20, Math.ceil(0.5 * baselineSize));
/** Server deletions one pass takes without an access check. */
const serverDeleteLimit = (baselineSize: number) => Math.max(5, Math.ceil(0.2 * baselineSize));
/** Folder access removals one pass may make without the server vouching for them. */
const folderRemovalLimit = (unkeptFolderIds: number) => Math.max(20, Math.ceil(0.5 * unkeptFolderIds));

/** Plans what the inbound pass does to disk. */
export function inboundPlan(
  registry: PlanRegistry,
  disk: DiskCensus,
  server: ServerListing,
  options: PlanOptions,
): InboundPlan {
  const plan: InboundPlan = {
    createFolders: [],
    removeFolders: [],
    pictureMoves: [],
    pictureRemovals: [],
    renames: [],
    trash: [],
    retire: [],
    retireFolders: [],
    suppress: [],
    stubs: [],
    needsAccessCheck: [],
    rejected: [],
  };
  const inputs = { registry, disk, server, options };
  planFolders(plan, inputs);
  planNotes(plan, inputs);
  return plan;
}

interface Inputs {
  registry: PlanRegistry;
  disk: DiskCensus;
  server: ServerListing;
  options: PlanOptions;
}

const keySet = (paths: Iterable<string>) => {
  const keys = new Set<string>();
  for (const path of paths) keys.add(pathKey(path));
  return keys;
};
/** Whether two paths name one file: the same text, or the same key. */
// Paths one in their Unicode form: a name whose letter case alone changed is another path (a rename).
const samePath = (a: string, b: string) => a === b || a.normalize("NFC") === b.normalize("NFC");

function planFolders(plan: InboundPlan, { registry, disk, server, options }: Inputs): void {
  const onDisk = keySet(disk.folders);
  const listed = keySet(server.folders.values());
  const agreed = keySet(registry.folderBaseline);
  const localIdAt = new Map([...registry.folders].map(([path, id]) => [pathKey(path), id]));
  const deadFolders = server.tombstones?.folders ?? new Set<string>();

  for (const [id, path] of [...server.folders].sort((a, b) => shallowFirst(a[1], b[1]))) {
    if (onDisk.has(pathKey(path))) continue;
    const localId = localIdAt.get(pathKey(path));
    if (options.honourClosedDeletes && agreed.has(pathKey(path)) && localId === id && !deadFolders.has(id))
      plan.retireFolders.push(path);
    else if (isSafePath(path)) plan.createFolders.push(path);
    else plan.rejected.push({ kind: "folder", path, reason: "unsafe folder path from server" });
  }

  const revoked: string[] = [];
  const keptRevoked = keySet(registry.revokedFolders.keys());
  for (const [path, id] of registry.folders) {
    if (!onDisk.has(pathKey(path)) || listed.has(pathKey(path))) continue;
    const serverPath = server.folders.get(id);
    if (serverPath !== undefined) {
      if (!isSafePath(path)) continue;
      plan.removeFolders.push(path);
      if (isSafePath(serverPath)) plan.pictureMoves.push({ from: path, to: serverPath });
      continue;
    }
    if (!isSafePath(path)) {
      plan.rejected.push({ kind: "folder", path, reason: "unsafe local folder path" });
      continue;
    }
    if (deadFolders.has(id) || keptRevoked.has(pathKey(path))) {
      plan.removeFolders.push(path);
    } else revoked.push(path);
  }
  const limit = folderRemovalLimit(registry.folders.size - registry.revokedFolders.size);
  if (revoked.length > limit && !server.vouchesRemovals) {
    for (const path of revoked)
      plan.rejected.push({
        kind: "folder",
        path,
        reason: `refused: ${revoked.length} folder access removals in one pass exceeds the ${limit} safety limit`,
      });
  } else plan.removeFolders.push(...revoked);

  plan.removeFolders.sort(deepestFirst);
  const moved = keySet(plan.pictureMoves.map((m) => m.from));
  plan.pictureRemovals = plan.removeFolders.filter((path) => !moved.has(pathKey(path)));
}

function planNotes(plan: InboundPlan, { registry, disk, server, options }: Inputs): void {
  const onDisk = keySet(disk.notes);
  const mappedAt = new Map<string, string>();
  for (const [path, docId] of registry.notes) if (onDisk.has(pathKey(path))) mappedAt.set(docId, path);
  const dead = server.tombstones?.notes ?? new Set<string>();
  const ids = new Set(registry.baseline.keys());
  for (const docId of server.notes.keys()) ids.add(docId);
  for (const docId of dead) if (mappedAt.has(docId)) ids.add(docId);

  const trash = (docId: string, path: string, reason: TrashItem["reason"], recoverable: boolean) => {
    plan.suppress.push(path);
    if (isSafeNotePath(path, options.fileTypes)) plan.trash.push({ docId, path, reason, recoverable });
    else plan.rejected.push({ kind: "note", path, docId, reason: "unsafe local path" });
  };

  for (const docId of ids) {
    const b = registry.baseline.get(docId);
    const s = server.notes.get(docId);
    const d = mappedAt.get(docId);
    if (s !== undefined && d === undefined) {
      if (
        options.honourClosedDeletes &&
        b !== undefined &&
        !dead.has(docId) &&
        isSafeNotePath(b, options.fileTypes) &&
        !onDisk.has(pathKey(b))
      ) {
        plan.retire.push({ docId, path: b });
        plan.suppress.push(b);
      }
    } else if (s !== undefined && d !== undefined) {
      if (samePath(d, s) || b === undefined || samePath(s, b)) continue;
      if (!isSafeNotePath(s, options.fileTypes))
        plan.rejected.push({ kind: "note", path: d, docId, reason: "unsafe path from server" });
      else if (onDisk.has(pathKey(s)) && pathKey(s) !== pathKey(d))
        plan.rejected.push({
          kind: "note",
          path: d,
          docId,
          reason: `the server moved this note to ${s}, but another note already occupies that path; left at ${d}`,
        });
      else plan.renames.push({ docId, from: d, to: s });
    } else if (b === undefined) {
      if (dead.has(docId) && d !== undefined) trash(docId, d, "deleted", true);
    } else if (dead.has(docId)) {
      if (d !== undefined) trash(docId, d, "deleted", true);
      // The file of a note deleted here, still to go on disk, is on its way out: no note to keep.
      else if (onDisk.has(pathKey(b)) && !(registry.leaving?.(docId, b) ?? false)) {
        plan.suppress.push(b);
        plan.stubs.push(b);
      }
    } else if (d !== undefined) {
      plan.suppress.push(d);
      if (server.tombstones !== null) trash(docId, d, "revoked", registry.authored.has(docId));
    }
  }

  plan.trash.sort((x, y) => deepestFirst(x.path, y.path));
  const n = registry.baseline.size;
  const removals = plan.trash.filter((t) => t.reason === "revoked");
  const limit = accessRemovalLimit(n);
  if (removals.length > limit) {
    if (!server.vouchesRemovals) {
      plan.trash = plan.trash.filter((t) => t.reason !== "revoked");
      for (const t of removals)
        plan.rejected.push({
          kind: "note",
          path: t.path,
          docId: t.docId,
          reason: `refused: ${removals.length} access removals in one pass exceeds the ${limit} safety limit`,
        });
    } else plan.needsAccessCheck.push(...removals.map((t) => t.docId));
  }
  const deletions = plan.trash.filter((t) => t.reason === "deleted");
  if (deletions.length > serverDeleteLimit(n)) plan.needsAccessCheck.push(...deletions.map((t) => t.docId));
}
