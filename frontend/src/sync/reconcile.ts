/**
 * The reconcile pass of one channel: brings the disk, the channel registry and the server's
 * registries into agreement. It reads the whole tree and both listings once, applies what changed
 * on the server and while the program was closed (through the inbound step the engine gives),
 * maps every server folder and note, registers what is new on disk, recreates mapped notes missing
 * from disk, and makes the result the new baseline. What it sends and writes beyond that fixed set
 * (the tree, both listings, the record) is one call per change.
 */
import type { TreeEntry, WriteAnswer } from "../native/commands";
import { fileKindOf, fileTypeOf, isExecutableNote, type FileTypeList } from "../native/fileTypes";
import { reportUnlessCutOff } from "../native/pageLeaving";
import {
  accessCheck,
  listFolderRegistry,
  listNoteRegistry,
  listOrganisationVaults,
  listVaults,
  noteTextHashes,
  updateNote,
} from "../server/endpoints";
import { createdByOf, docIdOf, lastEditOf, relPathOf } from "../server/records";
import { ApiError, MAX_IDS_PER_REQUEST, type ServerClient } from "../server/serverClient";
import { failureReason, type ChannelRegistry, type RefusedMove, type Twin } from "./channelRegistry";
import { pathKey } from "./pathKey";
import { conflictCopyPath, isConflictCopyName } from "./conflictCopyName";
import type { DiskCensus, ServerListing } from "./inboundPlan";
import { bootMark } from "./bootMarks";
import { runPool } from "./runPool";
import { sha256Hex } from "../bridge/bridgeIo";

const AT_ONCE = 6;
const HASHES_PER_REQUEST = 500;
const NAMED_REGISTRATIONS = 20;
/** How long a note gone from disk since a pass saw it waits for the host's report of its removal. */
const GONE_WAIT_MS = 10_000;
/** How long it waits on while the host's index still holds its path (the host is behind). */
const GONE_CEILING_MS = 120_000;
/** How soon a pass looks again at a note that waits on for the host. */
const BEHIND_RECHECK_MS = 5_000;

/** The counts `rebind_note_ids` answers. */
export interface RebindCounts {
  rekeyed: number;
  alreadyCorrect: number;
  idTaken: number;
  noRow: number;
}

/** The channel's tree as one pass reads it. */
export interface PassTree {
  /** Folder paths, shallow first. */
  folders: string[];
  /** Text notes that may sync. */
  notes: string[];
  /** Text notes held back (not text, unknown or too large): never registered. */
  held: Set<string>;
  /** Last write of each text note (ms since 1970). */
  modified: Map<string, number>;
}

/** A note of the server's registry. */
interface ListedNote {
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

/** What the pass needs of the host and the engine. */
export interface ReconcileDeps {
  registry: ChannelRegistry;
  client: ServerClient;
  isCurrent(): boolean;
  fileTypes(): FileTypeList;
  listTree(): Promise<TreeEntry | TreeEntry[]>;
  writeNoteIfMissing(path: string): Promise<boolean>;
  /** Whether a note's file is on disk now. */
  noteExists(path: string): Promise<boolean>;
  /** Whether a removal of this note, reported from disk, waits for the delete drain. */
  isRemovalQueued?(path: string): boolean;
  /** Whether a file new here may be a note renamed on disk, which the delete drain pairs: not registered meanwhile. */
  awaitsRenameMatch?(path: string): boolean;
  /** Asks for a pass `ms` from now: new files a pass held back may register then. */
  passAfter?(ms: number): void;
  /**
   * Which of these notes the system marks executable here (path → mark, missing files left out);
   * null on a system without such marks.
   */
  executableStates?(paths: string[]): Promise<Record<string, boolean> | null>;
  /** Gives a note's file the executable mark, or takes it away. */
  setExecutable?(path: string, executable: boolean): Promise<unknown>;
  /** The index's id and title of a note, or null when the index has no row for it. */
  indexEntry?(path: string): Promise<{ id: string | null; title: string | null } | null>;
  /** The text of a file on disk (a script compared with the server's). */
  readNoteText(path: string): Promise<string>;
  /** Told of a script here that differs from the server's, set aside as `copy`. */
  onConflictCopy?(copy: { path: string; copy: string }): void;
  /** Moves a file or folder on disk (a held move the server refused is put back with it). */
  movePath(from: string, to: string): Promise<unknown>;
  rebindNoteIds(pairs: [string, string][]): Promise<RebindCounts>;
  setFormerPaths(pairs: [string, string[]][]): Promise<unknown>;
  /** The text of a note's stored document; null or empty when it has none. */
  storedText(docId: string, path: string): Promise<string | null>;
  /** Writes a note unless its file's hash is no longer `expectedHash` ("changed"). */
  writeNote(path: string, text: string, expectedHash: string): Promise<WriteAnswer>;
  /** The disk's git head now (null without git). */
  gitHead(): Promise<string | null>;
  /**
   * Applies the inbound plan (server changes, removals and deletes made while closed, leaving out
   * the removals `liveRemoval` names); answers whether it changed the disk or the server.
   */
  applyInbound?(
    tree: PassTree,
    listings: PassListings,
    liveRemoval: (docId: string, path: string) => boolean,
  ): Promise<boolean>;
  /** Writes the starter notes into an empty channel. */
  seed?(): Promise<void>;
  now?(): number;
  /** Told the held moves that did not land when sent again (for the refused-moves notice). */
  onMovesRefused?(moves: RefusedMove[]): void;
  /** Told on every pass, per note path: the last edit (who and when) and the creation time (ms). */
  onNoteMeta?(edited: Record<string, LastEdit>, added: Record<string, number>): void;
  /** Told on every pass: path → colour of the folders and notes that have one. */
  onColors?(colors: Record<string, string>): void;
  /** Hands the channel's note list to the account's channel listing on this computer. */
  holdListing?(vaultId: string, notes: ListedNote[]): void;
  /** Removes this computer's copies of notes whose access went (trashed when authored here). */
  removeAccessLost?(notes: { docId: string; path: string }[]): Promise<void>;
}

/** Which channel a start asks for. */
export interface ReconcileRequest {
  organizationId: string;
  vaultId?: string;
  vaultName: string;
  seedIfEmpty: boolean;
}

/** A start that could not connect the folder; the message is the one to show. */
class ReconcileError extends Error {
  override name = "ReconcileError";
}

export const OTHER_CHANNEL = "This folder syncs with another channel, so it was not connected to this one.";
export const NO_LONGER_SHARED = "The channel this folder syncs with is no longer shared with you.";
export const NOT_SHARED = "This channel is not shared with you.";
export const NOTHING_SHARED = "Nothing in this workspace is shared with you yet.";

/** The pass stopped on a tree that was not read whole. */
export class PartialTreeError extends Error {
  override name = "PartialTreeError";
}

const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const depth = (path: string) => path.split("/").length;
const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
/** A time the server gives as ms or as an ISO text, in ms. */
const ms = (v: unknown): number | undefined => {
  const at = typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) : NaN;
  return Number.isFinite(at) ? at : undefined;
};

/** Each read tree's notes by key (the last of a key's spellings), made once: a pass asks for them several times. */
const keysOfTrees = new WeakMap<PassTree, { byKey: ReadonlyMap<string, string>; exact: ReadonlySet<string> }>();
const treeKeys = (tree: PassTree) => {
  let keys = keysOfTrees.get(tree);
  if (keys === undefined) {
    const byKey = new Map<string, string>();
    for (const path of tree.notes) byKey.set(pathKey(path), path);
    keysOfTrees.set(tree, (keys = { byKey, exact: new Set(tree.notes) }));
  }
  return keys;
};
const noteKeysOf = (tree: PassTree): ReadonlyMap<string, string> => treeKeys(tree).byKey;
/**
 * The disk's file of a server path: the path itself when a file is there as written, else the
 * file of its key. A disk that tells letter case apart can hold both `Case.md` and `case.md`,
 * and each is the file of its own name only.
 */
const diskPathOf = (tree: PassTree, relPath: string): string | undefined => spelledAs(treeKeys(tree), relPath);
const spelledAs = (
  disk: { byKey: ReadonlyMap<string, string>; exact: ReadonlySet<string> },
  path: string,
): string | undefined => (disk.exact.has(path) ? path : disk.byKey.get(pathKey(path)));

/** The pass's view of `list_tree`'s answer: folders shallow first, text notes and held notes. */
export function passTree(answer: TreeEntry | TreeEntry[], fileTypes: FileTypeList): PassTree {
  const root: TreeEntry = Array.isArray(answer) ? { name: "", path: "", children: answer } : answer;
  const held = new Set((root.held as string[] | undefined) ?? []);
  const tree: PassTree = { folders: [], notes: [], held, modified: new Map() };
  const stack = [...((root.children as TreeEntry[] | undefined) ?? [])];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.isDir === true) {
      if (node.childrenLoaded === false) {
        throw new PartialTreeError(`[registry] partial tree at "${node.path}"; refusing to reconcile`);
      }
      tree.folders.push(node.path);
      stack.push(...(node.children ?? []));
    } else if (fileKindOf(fileTypes, node.path) === "text") {
      if (node.textState === "unknown" || node.textState === "tooLarge") tree.held.add(node.path);
      tree.notes.push(node.path);
      tree.modified.set(node.path, typeof node.modified === "number" ? node.modified : 0);
    }
  }
  tree.folders.sort((a, b) => depth(a) - depth(b) || (a < b ? -1 : 1));
  return tree;
}

/** The listings read into the pass's shape; notes that are not text notes are left out. */
function passListings(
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
    const createdAt = ms(n.createdAt);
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

/** True when the workspace lists the channel, or its list cannot be read; a 403 lists none. */
async function listedInWorkspace(client: ServerClient, orgId: string, vaultId: string): Promise<boolean> {
  try {
    return (await listOrganisationVaults(client, orgId)).some((v) => v.id === vaultId);
  } catch (error) {
    return !(error instanceof ApiError && error.status === 403);
  }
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

/** Reconcile passes of one channel, one after another. */
export class ChannelReconcile {
  private chain: Promise<unknown> = Promise.resolve();
  /** The start's tree and when it was read. */
  private launchRead: { at: number; tree: PassTree } | null = null;
  private editsAsked = false;
  /** Both listings fetched at the start while the record's channel was being confirmed. */
  private prefetched: {
    vaultId: string;
    listings: Promise<PassListings>;
    movesMark: number;
    registrationsMark: number;
  } | null = null;
  private starts = 0;
  /** The ids of the mapped notes the last pass saw on disk. */
  private seenOnDisk: { vaultId: string; ids: Set<string> } | null = null;
  /** When each of those mapped notes was first found gone from disk, by id. */
  private goneSince: { vaultId: string; at: Map<string, number> } | null = null;

  constructor(private readonly deps: ReconcileDeps) {}

  /**
   * Whether a pass saw the mapped note `docId` of channel `vaultId` on disk here: the last pass,
   * or one before it when a later pass found it gone since.
   */
  sawOnDisk(vaultId: string, docId: string): boolean {
    if (this.seenOnDisk?.vaultId === vaultId && this.seenOnDisk.ids.has(docId)) return true;
    return this.goneSince?.vaultId === vaultId && this.goneSince.at.has(docId);
  }

  /**
   * The mapped notes edited while the program was closed, asked once after the start: those
   * written after the last-live mark, or all of them when there is no mark or it is after the start's read.
   */
  editedWhileClosed(): { docId: string; path: string }[] {
    const launch = this.launchRead;
    if (launch === null || this.editsAsked) return [];
    this.editsAsked = true;
    const mark = this.deps.registry.lastLiveMark();
    const all = mark === undefined || mark > launch.at;
    return this.deps.registry
      .mappedNotes()
      .filter(({ relPath }) => launch.tree.modified.has(relPath))
      .filter(({ relPath }) => all || launch.tree.modified.get(relPath)! > mark)
      .map(({ docId, relPath }) => ({ docId, path: relPath }));
  }

  /** Sets the last-live mark to 5 s before the start's read and writes the record. */
  async stampLive(): Promise<void> {
    if (this.launchRead === null) return;
    this.deps.registry.markLastLive(this.launchRead.at - 5_000);
    await this.deps.registry.saveRecord();
  }

  /**
   * One pass: reads the tree and both listings and brings everything into agreement; answers
   * whether anything changed, false without a channel. A tree not read whole throws
   * `PartialTreeError` and changes nothing.
   */
  pull(): Promise<boolean> {
    const run = this.chain.then(() => this.pass());
    this.chain = run.catch(() => undefined);
    return run;
  }

  /**
   * A channel's start: chooses the server channel the folder syncs with (the one asked for, else
   * the record's, else the workspace's first), adopts the record for it, seeds an empty channel
   * when asked, and runs a pass. Throws `ReconcileError` when the folder cannot be connected.
   * The tree is read while `ready` (the document store loading its manifest) settles; nothing
   * else of the start begins before it has.
   */
  reconcile(request: ReconcileRequest, ready?: Promise<unknown>): Promise<{ seeded: boolean }> {
    const run = this.chain.then(() => this.start(request, ready));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async start(request: ReconcileRequest, ready?: Promise<unknown>): Promise<{ seeded: boolean }> {
    const d = this.deps;
    const registry = d.registry;
    registry.clearFailures();
    registry.storageFull = false;
    // The tree, the record, the channels shared with the user and the recorded channel's listings
    // are read at once, while the store loads.
    const movesMark = registry.movesMark();
    const registrationsMark = registry.registrationsMark();
    const read = this.readTree().then((tree) => ({ at: d.now?.() ?? Date.now(), tree }));
    const loading = registry.startRecord();
    const sharing = listVaults(d.client);
    this.prefetched = null;
    // A start that failed before its record came must not leave its listings to the next start.
    const token = ++this.starts;
    const listingsOf = loading.then((loaded) => {
      const recorded = "error" in loaded ? undefined : loaded.record.serverVaultId || undefined;
      if (recorded === undefined || token !== this.starts) return;
      const listings = this.readListings(recorded);
      listings.catch(() => undefined);
      this.prefetched = { vaultId: recorded, listings, movesMark, registrationsMark };
    });
    // Each failure is the start's error when the start comes to it, also when another fails first.
    for (const step of [read, loading, sharing, listingsOf]) step.catch(() => undefined);
    await ready;
    const launch = await read;
    let tree = launch.tree;
    this.launchRead = launch;
    this.editsAsked = false;
    const loaded = await loading;
    if ("error" in loaded) throw new ReconcileError(loaded.error);
    await listingsOf;
    const record = loaded.record;
    const recorded = record.serverVaultId || undefined;
    const org = request.organizationId;
    const shared = (await sharing).filter((v) => v.organizationId === org).map((v) => String(v.id));
    let chosen: string;
    if (request.vaultId !== undefined) {
      if (recorded !== undefined && recorded !== request.vaultId) throw new ReconcileError(OTHER_CHANNEL);
      if (!shared.includes(request.vaultId)) {
        if (recorded === request.vaultId) {
          await this.removeLostCopies(recorded, record.baseline, tree);
          throw new ReconcileError(NO_LONGER_SHARED);
        }
        throw new ReconcileError(NOT_SHARED);
      }
      chosen = request.vaultId;
    } else {
      if (recorded !== undefined && !shared.includes(recorded)) {
        const lost =
          record.organizationId === org ||
          (!record.organizationId && (await listedInWorkspace(d.client, org, recorded)));
        if (lost) {
          await this.removeLostCopies(recorded, record.baseline, tree);
          throw new ReconcileError(NO_LONGER_SHARED);
        }
      }
      const first = recorded !== undefined && shared.includes(recorded) ? recorded : shared[0];
      if (first === undefined) throw new ReconcileError(NOTHING_SHARED);
      chosen = first;
    }
    // A registry the session primed from this channel's record at its start holds it already.
    if (!registry.isPrimedFor(org, chosen) && !(await registry.primeLocal(org, chosen)))
      registry.adoptChannel(org, chosen);
    let seeded = false;
    if (request.seedIfEmpty && d.seed && tree.notes.length === 0 && tree.folders.length === 0) {
      const listed = await listNoteRegistry(d.client, chosen);
      if (listed.notes.length === 0) {
        await d.seed();
        tree = await this.readTree();
        seeded = true;
      }
    }
    await this.pass(tree, movesMark);
    return { seeded };
  }

  /** Removes the notes of a channel no longer shared that the server says the user can no longer read. */
  private async removeLostCopies(vaultId: string, baseline: Record<string, string>, tree: PassTree): Promise<void> {
    const onDisk = new Set(tree.notes.map(pathKey));
    const notes = Object.entries(baseline)
      .filter(([, path]) => onDisk.has(pathKey(path)))
      .map(([docId, path]) => ({ docId, path }));
    const gone = new Set<string>();
    try {
      for (let i = 0; i < notes.length; i += MAX_IDS_PER_REQUEST) {
        const ids = notes.slice(i, i + MAX_IDS_PER_REQUEST).map((n) => n.docId);
        for (const id of await accessCheck(this.deps.client, vaultId, ids)) gone.add(id);
      }
    } catch (error) {
      console.warn(`[registry] lost vault: no answer from access-check, nothing removed (${String(error)})`);
      return;
    }
    const removed = notes.filter((n) => gone.has(n.docId));
    if (removed.length > 0) await this.deps.removeAccessLost?.(removed);
  }

  private async readTree(): Promise<PassTree> {
    return passTree(await this.deps.listTree(), this.deps.fileTypes());
  }

  private async readListings(vaultId: string): Promise<PassListings> {
    const { client } = this.deps;
    const [notes, folders] = await Promise.all([
      listNoteRegistry(client, vaultId),
      listFolderRegistry(client, vaultId),
    ]);
    return passListings(notes, folders, this.deps.fileTypes());
  }

  /**
   * The notes of `gone` whose wait has ended while the host's index still holds their path: the
   * host takes a removed file out of its index before it reports the removal, so it has not taken
   * this one in yet (its index is busy) and its report, which may name the file the note was
   * renamed to, is still to come. They wait on, up to `GONE_CEILING_MS` from when they were found gone.
   */
  private async hostBehindOn(gone: Map<string, number>, startedAt: number): Promise<Set<string>> {
    const d = this.deps;
    const behind = new Set<string>();
    const waited = [...gone].filter(([, at]) => startedAt - at >= GONE_WAIT_MS && startedAt - at < GONE_CEILING_MS);
    if (d.indexEntry === undefined || waited.length === 0) return behind;
    await runPool(
      waited,
      async ([docId]) => {
        const path = d.registry.pathForDocId(docId);
        if (path !== undefined && (await d.indexEntry!(path).catch(() => null)) !== null) behind.add(docId);
      },
      { concurrency: AT_ONCE },
    );
    if (behind.size > 0)
      console.info(
        `[registry] ${behind.size} note(s) gone from disk wait on: the host has not reported their removal yet`,
      );
    return behind;
  }

  /** A pass over the tree read now, or `read` (read since the moves mark `readMark`). */
  private async pass(read?: PassTree, readMark?: number): Promise<boolean> {
    const d = this.deps;
    const registry = d.registry;
    const vaultId = registry.vaultId;
    if (vaultId === null || !d.isCurrent()) return false;
    let movesMark = readMark ?? registry.movesMark();
    const types = d.fileTypes();
    const prefetched = this.prefetched;
    this.prefetched = null;
    // The notes registered on demand once the listings were asked for are not in them.
    let registrationsMark = registry.registrationsMark();
    if (prefetched?.vaultId === vaultId) {
      movesMark = Math.min(movesMark, prefetched.movesMark);
      registrationsMark = Math.min(registrationsMark, prefetched.registrationsMark);
    }
    const listed =
      prefetched?.vaultId === vaultId
        ? prefetched.listings.catch(() => this.readListings(vaultId))
        : this.readListings(vaultId);
    // The notes a read of this pass or of the one before saw on disk under their mapped path (or
    // made there). One of them missing now was removed or renamed here since, and the host's report
    // of it may still be on its way: the delete drain carries it to the server, so for 10 s from
    // when a pass first found it gone, the pass neither takes it for a delete made while closed nor
    // makes it again, and registers no new file, which may be that note renamed. A note still
    // missing after that is handled as before.
    const seen = new Set<string>();
    const seenBefore = this.seenOnDisk?.vaultId === vaultId ? this.seenOnDisk.ids : new Set<string>();
    const gone = this.goneSince?.vaultId === vaultId ? this.goneSince.at : new Map<string, number>();
    this.goneSince = { vaultId, at: gone };
    const startedAt = d.now?.() ?? Date.now();
    let behind = new Set<string>();
    const recentlyGone = (docId: string) =>
      startedAt - (gone.get(docId) ?? -Infinity) < GONE_WAIT_MS || behind.has(docId);
    const see = (t: PassTree) => {
      for (const path of t.notes) {
        const mapping = registry.getMappingCi(path);
        if (!mapping) continue;
        seen.add(mapping.docId);
        registry.fileSeen(mapping.docId);
      }
      return t;
    };
    const readAgain = () => this.readTree().then(see);
    const treeRead = read === undefined ? this.readTree() : Promise.resolve(read);
    let tree: PassTree;
    let listings: PassListings;
    try {
      [tree, listings] = await Promise.all([treeRead.then(see), listed]);
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 404)) throw error;
      // The server no longer knows the channel: this computer's copies of what the user can no
      // longer read go, as for a channel no longer shared.
      await registry.saveRecord();
      await this.removeLostCopies(vaultId, Object.fromEntries(registry.baselineDocs), await treeRead);
      throw new ReconcileError(NO_LONGER_SHARED);
    }
    if (d.fileTypes() !== types || !d.isCurrent()) return false;
    behind = await this.hostBehindOn(gone, startedAt);
    // The channel may have changed while the host's index was asked.
    if (!d.isCurrent()) return false;
    await this.mirrorFormerPaths(listings);
    d.holdListing?.(vaultId, listings.notes);

    let changed = false;
    if (registry.movesToSend.size > 0 && (await this.sendHeldMoves(tree, listings, movesMark))) {
      changed = true;
      [tree, listings] = await Promise.all([readAgain(), this.readListings(vaultId)]);
    }
    if (!d.isCurrent()) return changed;
    const suppressed = new Set<string>();
    registry.learnAuthorship(listings.notes);
    // Removed since the last pass saw it, or reported removed: the delete drain's, not a delete
    // made while the program was closed.
    const liveRemoval = (docId: string, path: string) =>
      seenBefore.has(docId) || recentlyGone(docId) || (d.isRemovalQueued?.(path) ?? false);
    if (d.applyInbound && (await d.applyInbound(tree, listings, liveRemoval))) {
      changed = true;
      [tree, listings] = await Promise.all([readAgain(), this.readListings(vaultId)]);
      const listed = new Set(listings.notes.map((n) => n.docId));
      for (const path of tree.notes) {
        const mapped = registry.getMappingCi(path);
        if (mapped && !listed.has(mapped.docId)) suppressed.add(pathKey(path));
      }
    }
    if (!d.isCurrent()) return changed;

    const apart = new Set<string>();
    if (await this.setScriptsAside(tree, listings, apart)) {
      changed = true;
      tree = await readAgain();
    }
    if (!d.isCurrent()) return changed;

    this.publishMeta(listings);
    const otherChannel: [string, string][] = [];
    registry.byPath.forEach((m, relPath) => m.vaultId !== vaultId && otherChannel.push([m.docId, relPath]));
    for (const [docId, relPath] of otherChannel) registry.forgetPathOf(docId, relPath);
    changed = otherChannel.length > 0 || changed;
    changed = this.mapFolders(tree, listings) || changed;
    const { confirmed, confirmedDocs, rebinds } = this.mapNotes(tree, listings, vaultId, apart);
    changed = rebinds.length > 0 || changed;
    if (rebinds.length > 0) await this.rebind(rebinds);
    if (!d.isCurrent()) return changed;

    for (const key of apart) suppressed.add(key);
    const notesNow = noteKeysOf(tree);
    const mappedIds = new Set<string>();
    // Gone and not yet judged by the delete drain (which moves or drops its mapping). A removal the
    // host has reported is no sign that the new files of a rename were reported with it: a folder
    // the start filled is reported as changed, which queues its notes' removals before any rename.
    // While one is, new files wait; `heldUntil` is when the first such note's 10 s end.
    let heldUntil: number | null = null;
    for (const { docId, relPath } of registry.mappedNotes()) {
      mappedIds.add(docId);
      if (notesNow.has(pathKey(relPath))) {
        gone.delete(docId);
        continue;
      }
      if ((seen.has(docId) || seenBefore.has(docId)) && !gone.has(docId)) gone.set(docId, startedAt);
      const own = registry.isOwnDelete(relPath) || registry.isOwnMoveSource(relPath);
      if (recentlyGone(docId) && !own && !registry.movesToSend.has(pathKey(relPath))) {
        const ends = behind.has(docId) ? startedAt + BEHIND_RECHECK_MS : gone.get(docId)! + GONE_WAIT_MS;
        heldUntil = Math.min(heldUntil ?? Infinity, ends);
      }
    }
    for (const docId of [...gone.keys()]) if (!mappedIds.has(docId)) gone.delete(docId);
    const registered = await this.registerNew(tree, suppressed, heldUntil);
    for (const path of registered) confirmed.add(path);
    changed = registered.length > 0 || changed;
    if (!d.isCurrent()) return changed;

    // A note on disk whose server note is not listed (deleted or taken away, perhaps after the
    // inbound step read the listing) stays mapped: the next pass's inbound step judges it from the
    // baseline, where dropping it here would have its file registered as a new note.
    const listedIds = new Set(listings.notes.map((n) => n.docId));
    const notesOnDisk = noteKeysOf(tree);
    const leftToInbound = (relPath: string, docId: string) =>
      d.applyInbound !== undefined && notesOnDisk.has(pathKey(relPath)) && !listedIds.has(docId);
    // A note mapped above that a move made here has carried on since stays mapped at its new path,
    // and one registered since the listings were asked for is left to the next pass: forgotten,
    // its open editor would take it for unsynced and send none of its keys.
    const registeredSince = (docId: string) => registry.registeredSince(docId, registrationsMark);
    for (const { relPath, docId } of registry.mappedNotes()) {
      if (
        !confirmed.has(relPath) &&
        !confirmedDocs.has(docId) &&
        !leftToInbound(relPath, docId) &&
        !registeredSince(docId)
      ) {
        registry.forgetPathOf(docId, relPath);
        changed = true;
      }
    }
    // A set's entries deleted while it is walked are not visited again.
    for (const id of registry.pushed) if (registry.pathForDocId(id) === undefined) registry.unmarkPushed(id);
    if (changed) await registry.saveRecord();

    // The notes this pass mapped (a first pass of a folder, or files it registered) were on disk
    // under their path too, though its read came before their mappings.
    if (seen.size < tree.notes.length) see(tree);
    this.seenOnDisk = { vaultId, ids: seen };
    const leftToDrain = (docId: string, path: string) => seen.has(docId) || liveRemoval(docId, path);
    // A note made here, or found made since the read, is on disk under its path as if this pass had seen it there.
    const there = (docId: string) => void (seen.add(docId), gone.delete(docId));
    changed = (await this.rematerialise(tree, leftToDrain, there)) || changed;
    if (!d.isCurrent()) return changed;

    await this.agreeExecutable(listings);
    if (!d.isCurrent()) return changed;
    const baseline = new Map<string, string>();
    // A note whose file could not be written here was never agreed on disk: its absence is no delete.
    registry.byPath.forEach((m, relPath) => registry.notWrittenHere(m.docId) || baseline.set(m.docId, relPath));
    registry.baselineDocs = baseline;
    const onDisk = new Set(tree.folders.map(pathKey));
    for (const path of registry.folderByPath.keys()) if (onDisk.has(pathKey(path))) registry.folderBaseline.add(path);
    registry.agreeGitHead(await d.gitHead().catch(() => null));
    for (const [path, id] of [...registry.scriptIds]) {
      if (registry.baselineDocs.get(id) === path) registry.scriptIds.delete(path);
    }
    await registry.saveRecord();
    bootMark("reconcile-done");
    return changed;
  }

  /**
   * Agrees the executable marks of the mapped notes whose type may be executable: a mark changed on
   * one side only goes to the other; changed on both, this computer's is sent. A copy set aside
   * here never keeps the mark. The agreed marks are kept for the next pass.
   */
  private async agreeExecutable(listings: PassListings): Promise<void> {
    const d = this.deps;
    const registry = d.registry;
    if (!d.executableStates || !d.setExecutable) return;
    const types = d.fileTypes();
    // A channel whose types mark nothing executable has no note to agree.
    if (!types.entries.some((e) => e.executable)) return;
    const server = new Map(
      listings.notes.flatMap((n) => (n.executable === undefined ? [] : [[n.docId, n.executable]])),
    );
    const notes = registry
      .mappedNotes()
      .filter(({ docId, relPath }) => server.has(docId) && isExecutableNote(types, relPath));
    if (notes.length === 0) return;
    let local: Record<string, boolean> | null;
    try {
      local = await d.executableStates(notes.map((n) => n.relPath));
    } catch {
      console.warn("[registry] could not read which scripts are executable");
      return;
    }
    if (local === null || typeof local !== "object") return;
    const marks = local;
    let changed = false;
    await runPool(
      notes,
      async ({ docId, relPath }) => {
        const here = marks[relPath];
        if (typeof here !== "boolean") return;
        const there = server.get(docId)!;
        const agreed = registry.executableBase.get(docId);
        let outcome = there;
        try {
          if (here !== there) {
            if (agreed === undefined && here && isConflictCopyName(relPath)) {
              await d.setExecutable!(relPath, false);
              outcome = false;
            } else if (agreed === undefined ? here : here !== agreed) {
              await updateNote(d.client, docId, { executable: here });
              outcome = here;
            } else {
              await d.setExecutable!(relPath, there);
            }
          }
        } catch {
          console.warn(`[registry] the executable bit of ${relPath} was not agreed this pass`);
          return;
        }
        if (agreed !== outcome) {
          registry.executableBase.set(docId, outcome);
          changed = true;
        }
      },
      { concurrency: AT_ONCE, shouldStop: () => !d.isCurrent() },
    );
    if (changed) await registry.saveRecord();
  }

  /**
   * Sends the moves made here that the server has not taken yet; answers whether any was taken,
   * dropped or put back (the tree and the listings are read again then).
   */
  private async sendHeldMoves(tree: PassTree, listings: PassListings, movesMark: number): Promise<boolean> {
    const registry = this.deps.registry;
    const before = JSON.stringify([...registry.movesToSend.values()]);
    const present = new Set([...tree.notes, ...tree.folders].map(pathKey));
    const tombstones =
      listings.noteTombstones === null && listings.folderTombstones === null
        ? null
        : [...(listings.noteTombstones ?? []), ...(listings.folderTombstones ?? [])];
    const refused = await registry.sendHeldMoves(
      { notes: listings.notes, folders: listings.folders, tombstones },
      async (path) => present.has(pathKey(path)),
      (from, to) => this.deps.movePath(from, to),
      movesMark,
    );
    if (refused.length > 0) {
      try {
        this.deps.onMovesRefused?.(refused);
      } catch (error) {
        console.warn("[registry] the refused-moves listener threw", error);
      }
    }
    return refused.length > 0 || JSON.stringify([...registry.movesToSend.values()]) !== before;
  }

  /**
   * Sets aside the scripts on disk at a server script's path that this computer never agreed and
   * whose text differs from the server's (line endings aside): each is renamed to a conflict copy,
   * which registers as a new note, and the server's keeps the name. A file that cannot be read is
   * kept apart this pass (added to `apart`). Answers whether any was moved.
   */
  private async setScriptsAside(tree: PassTree, listings: PassListings, apart: Set<string>): Promise<boolean> {
    const d = this.deps;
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

  /** Tells the engine each note's last edit (who and when), creation time and colour, by path here. */
  private publishMeta(listings: PassListings): void {
    const registry = this.deps.registry;
    const edited: Record<string, LastEdit> = {};
    const added: Record<string, number> = {};
    const colors: Record<string, string> = {};
    for (const folder of listings.folders) {
      if (folder.color !== undefined) colors[registry.canonicalFolderPath(folder.path) ?? folder.path] = folder.color;
    }
    for (const note of listings.notes) {
      const path = registry.pathForDocId(note.docId) ?? note.relPath;
      if (note.lastEdit !== undefined) edited[path] = note.lastEdit;
      if (note.createdAt !== undefined) added[path] = note.createdAt;
      if (note.color !== undefined) colors[path] = note.color;
    }
    try {
      this.deps.onNoteMeta?.(edited, added);
      this.deps.onColors?.(colors);
    } catch (error) {
      console.warn("[registry] a metadata listener threw", error);
    }
  }

  private async mirrorFormerPaths(listings: PassListings): Promise<void> {
    if (!listings.notes.some((n) => n.formerPaths !== undefined)) return;
    const pairs = listings.notes
      .filter((n) => (n.formerPaths?.length ?? 0) > 0)
      .map((n): [string, string[]] => [n.docId, n.formerPaths!]);
    try {
      await this.deps.setFormerPaths(pairs);
    } catch (error) {
      // Cut off as the page goes away, or the channel switched: the next pass mirrors them.
      if (String(error).includes("vault-mismatch")) return;
      reportUnlessCutOff(
        error,
        () => console.warn("[registry] former paths not mirrored", error),
        () => console.info("[registry] mirroring former paths was cut off as the page went away"),
      );
    }
  }

  /** Maps every server folder, in the disk's spelling when it differs only in case; answers whether mappings changed. */
  private mapFolders(tree: PassTree, listings: PassListings): boolean {
    const registry = this.deps.registry;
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
      if (serverIds.has(id) || tombstoned.has(id) || !diskByKey.has(pathKey(path)))
        registry.revokedFolders.delete(path);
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
  private mapNotes(tree: PassTree, listings: PassListings, vaultId: string, apart: Set<string>) {
    const registry = this.deps.registry;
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

  private async rebind(pairs: [string, string][]): Promise<void> {
    try {
      const c = await this.deps.rebindNoteIds(pairs);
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
   * True for a path at or under the target of a move made here that the server has not taken, or
   * one such a move carried there a moment ago. A file made under the target after the move is
   * none of them: it is registered as a new note at once.
   */
  private moveTargets(): (path: string) => boolean {
    const registry = this.deps.registry;
    const now = this.deps.now?.() ?? Date.now();
    const targets = [
      ...[...registry.movesToSend.values()].map((m) => pathKey(m.to)),
      ...[...registry.ownMovesFrom.values()].filter((m) => m.waiting && m.until > now).map((m) => pathKey(m.to)),
    ];
    const moved = new Set([...registry.ownMovesTo.values()].filter((t) => t.until > now).flatMap((t) => [...t.moved]));
    return (path) => {
      const key = pathKey(path);
      return moved.has(key) || targets.some((t) => key === t || key.startsWith(`${t}/`));
    };
  }

  /**
   * Registers new folders level by level, then new notes, 6 at a time (none before `heldUntil`,
   * when a pass is asked for); answers the notes registered.
   */
  private async registerNew(tree: PassTree, suppressed: Set<string>, heldUntil: number | null): Promise<string[]> {
    const d = this.deps;
    const registry = d.registry;
    const stop = () => !d.isCurrent();
    const deadFolders = new Set([...registry.deadFoldersHeld.keys()].map(pathKey));
    const moveTarget = this.moveTargets();
    const newFolders = tree.folders.filter(
      (p) => registry.getFolderIdAnyCase(p) === undefined && !deadFolders.has(pathKey(p)) && !moveTarget(p),
    );
    const newNotes = tree.notes.filter(
      (p) =>
        !tree.held.has(p) &&
        registry.getMappingCi(p) === undefined &&
        !suppressed.has(pathKey(p)) &&
        !registry.aliasPaths.has(p) &&
        !registry.isBeingNamed(p) &&
        !moveTarget(p) &&
        !(d.awaitsRenameMatch?.(p) ?? false),
    );
    if (heldUntil !== null && newNotes.length > 0) {
      console.info(
        `[registry] ${newNotes.length} new file(s) wait: notes seen on disk are gone since and may have been renamed to them`,
      );
      newNotes.length = 0;
      // The delete drain's verdict asks for the next pass, but one that leaves the mapping in place
      // (a removal held as an accident, or until the channel is live) does not: the wait's end does.
      d.passAfter?.(Math.max(0, heldUntil - (d.now?.() ?? Date.now())));
    }
    const levels = [...new Set(newFolders.map(depth))];
    for (const level of levels) {
      // Of folders whose names differ only in letter case (on a disk that tells them apart) the
      // first is registered: the server takes them for one, and the next pass finds the others in it.
      const these = new Map<string, string>();
      for (const p of newFolders)
        if (depth(p) === level && !deadFolders.has(pathKey(parentOf(p))) && !these.has(pathKey(p)))
          these.set(pathKey(p), p);
      await runPool([...these.values()], (path) => registry.registerFolder(path, nameOf(path), true), {
        concurrency: AT_ONCE,
        shouldStop: stop,
      });
    }
    const registered: string[] = [];
    await runPool(
      newNotes,
      async (path) => {
        // The index's id is offered, so that the note keeps the id its links and history know.
        const local = await d.indexEntry?.(path).catch(() => null);
        const title = local?.title || nameOf(path);
        // The tree may be seconds old: a file removed or moved since (by a person, a rename in the
        // app, or trashed for a delete from elsewhere) is not registered at the path it left. The
        // check runs as part of the registration, so a move made here meanwhile waits for it.
        const there = () => d.noteExists(path).catch(() => true);
        const done = await registry.registerFromDisk(path, title, local?.id ?? undefined, there);
        // A note deleted here whose file is still to go on disk: judged again once the delete's
        // window ends, should the file stay (its delete on disk failed).
        const leaving = done === null ? registry.leavingFor(path, local?.id ?? undefined) : 0;
        if (leaving > 0) d.passAfter?.(leaving);
        if (done === null || done.how === "") return;
        registered.push(path);
        if (registered.length <= NAMED_REGISTRATIONS) {
          console.info(`[registry] registered ${path} as ${done.mapping.docId} (${done.how}) from disk`);
        }
      },
      { concurrency: AT_ONCE, shouldStop: stop },
    );
    if (registered.length > NAMED_REGISTRATIONS) {
      console.info(
        `[registry] registered ${registered.length} notes from disk this pass (${registered.length - NAMED_REGISTRATIONS} more than the 20 named above)`,
      );
    }
    return registered;
  }

  /**
   * Recreates mapped notes missing from disk (empty, then filled from their stored documents),
   * except those `leftToDrain` (seen on disk by this pass or the one before, or reported removed),
   * telling `onDiskNow` of each made or found there since the tree was read; answers whether any was made.
   */
  private async rematerialise(
    tree: PassTree,
    leftToDrain: (docId: string, path: string) => boolean,
    onDiskNow?: (docId: string) => void,
  ): Promise<boolean> {
    const d = this.deps;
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
          await this.hydrate(relPath, docId, emptyHash);
        } catch {
          console.warn(`[registry] hydrating ${relPath} from local CRDT failed`);
        }
      },
      { concurrency: AT_ONCE, shouldStop: () => !d.isCurrent() },
    );
    return true;
  }

  /**
   * Fills a note the pass made again empty, from its document as it is now (the note's bridge found
   * the empty file after the document came); answers whether the file holds a text afterwards.
   */
  async fillMadeEmpty(path: string): Promise<boolean> {
    const docId = this.deps.registry.getMapping(path)?.docId;
    if (docId === undefined || !this.deps.isCurrent()) return false;
    return this.hydrate(path, docId, await sha256Hex(""));
  }

  /**
   * Fills a note made empty from its stored document, unless someone wrote the file meanwhile:
   * their text stays, and the mark is taken back so their change is handled as theirs. Answers
   * whether the file holds a text now (false: no text was known, the empty file waits for it).
   */
  private async hydrate(relPath: string, docId: string, emptyHash: string): Promise<boolean> {
    const d = this.deps;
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
