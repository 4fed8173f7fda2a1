/**
 * The server's two registries as a reconcile pass reads them: the note and folder listings made
 * into the pass's shape (text notes only, with their last edit, creation time, colour and marks),
 * and the pass's tree and listings as the inbound plan takes them. Calls the server's record
 * readers and the file types; reads nothing itself.
 */
import { fileKindOf, type FileTypeList } from "../native/fileTypes";
import { createdAtMs, createdByOf, docIdOf, lastEditOf, relPathOf } from "../server/records";
import type { DiskCensus, ServerListing } from "./inboundPlan";
import type { PassTree } from "./reconcileTree";

/** A note of the server's registry. */
export interface ListedNote {
  docId: string;
  relPath: string;
  folderId: string | null;
  formerPaths?: string[];
  title?: string;
  createdBy?: string;
  /** Ms since 1970, when the server gives them. */
  createdAt?: number;
  lastEdit?: LastEdit;
  color?: string;
  /** The note's executable mark as the server keeps it, when it gives one. */
  executable?: boolean;
}

/** Who last edited a note, as the server's registry says, and when (ms since 1970). */
export interface LastEdit {
  userId: string | null;
  name: string | null;
  at: number;
}

/** A folder of the server's registry. */
interface ListedFolder {
  id: string;
  path: string;
  color?: string;
}

/** Both listings of one pass. */
export interface PassListings {
  notes: ListedNote[];
  noteTombstones: string[] | null;
  folders: ListedFolder[];
  folderTombstones: string[] | null;
}

const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
/** A time the server gives as ms or as an ISO text, in ms. */
const ms = (v: unknown): number | undefined => {
  const at = typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) : NaN;
  return Number.isFinite(at) ? at : undefined;
};

/** The listings read into the pass's shape; notes that are not text notes are left out. */
export function passListings(
  notes: { notes: Record<string, unknown>[]; tombstones: unknown[] | null },
  folders: { folders: Record<string, unknown>[]; tombstones: unknown[] | null },
  fileTypes: FileTypeList,
): PassListings {
  const listed: ListedNote[] = [];
  for (const n of notes.notes) {
    const docId = str(docIdOf(n));
    const relPath = str(relPathOf(n));
    if (docId === undefined || relPath === undefined || fileKindOf(fileTypes, relPath) !== "text") continue;
    const note: ListedNote = { docId, relPath, folderId: str(n.folderId) ?? null };
    const title = str(n.title);
    const createdBy = str(createdByOf(n));
    const createdAt = createdAtMs(n) ?? undefined;
    // The record reader takes a time written as text; a server that sends ms is read too.
    const edit = lastEditOf(n);
    const editedAt = ms(edit?.at ?? n.lastEditedAt);
    const color = str(n.color);
    if (title !== undefined) note.title = title;
    if (createdBy !== undefined) note.createdBy = createdBy;
    if (createdAt !== undefined) note.createdAt = createdAt;
    if (editedAt !== undefined)
      note.lastEdit = { userId: edit?.userId ?? null, name: edit?.name ?? null, at: editedAt };
    if (color !== undefined) note.color = color;
    if (typeof n.executable === "boolean") note.executable = n.executable;
    if (Array.isArray(n.former_paths))
      note.formerPaths = n.former_paths.filter((p): p is string => typeof p === "string");
    listed.push(note);
  }
  const ids = (list: unknown[] | null) =>
    list === null ? null : list.filter((v): v is string => typeof v === "string");
  return {
    notes: listed,
    noteTombstones: ids(notes.tombstones),
    folders: folders.folders.flatMap((f) => {
      const id = str(f.id);
      const path = str(f.path);
      if (id === undefined || path === undefined) return [];
      const color = str(f.color);
      return [color === undefined ? { id, path } : { id, path, color }];
    }),
    folderTombstones: ids(folders.tombstones),
  };
}

/**
 * The pass's tree and listings as the inbound plan reads them. The listing does not vouch for
 * removals, so access removals beyond the plan's limit wait for the access check.
 */
export function inboundInputs(tree: PassTree, listings: PassListings): { disk: DiskCensus; server: ServerListing } {
  const tombstones =
    listings.noteTombstones === null && listings.folderTombstones === null
      ? null
      : { notes: new Set(listings.noteTombstones ?? []), folders: new Set(listings.folderTombstones ?? []) };
  const notes = new Map<string, string>();
  for (const n of listings.notes) notes.set(n.docId, n.relPath);
  return {
    disk: { notes: new Set(tree.notes), folders: new Set(tree.folders) },
    server: {
      notes,
      folders: new Map(listings.folders.map((f) => [f.id, f.path])),
      tombstones,
      vouchesRemovals: false,
    },
  };
}
