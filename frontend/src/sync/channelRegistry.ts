/**
 * This computer's copy of a channel's server registry: which file on disk is which server note and
 * folder. It registers new notes and folders, carries moves and deletes made in the program to the
 * server (holding moves while the server is unreachable, putting them back when it refuses), keeps
 * what was agreed in the channel's sync record and records failures. Single-threaded; a registry
 * bound to a channel scope that is no longer current answers null, false or nothing.
 */
import { DEFAULT_FILE_TYPES, fileKindOf, fileTypeOf, type FileTypeList } from "../native/fileTypes";
import { createFolder, createNote, deleteFolder, deleteNote, updateFolder, updateNote } from "../server/endpoints";
import { ApiError, type ServerClient } from "../server/serverClient";
import {
  ackTypedRanges,
  addTypedRange,
  emptyTypedRanges,
  hasNoTypedRanges,
  readTypedRanges,
  writeTypedRanges,
  type TypedRanges,
} from "../bridge/typedRanges";
import { accessCheck } from "../server/endpoints";
import { CheckpointBatcher } from "./checkpointBatcher";
import type { PlanRegistry } from "./inboundPlan";
import { pathKey, rebasePath } from "./pathKey";
import { runPool } from "./runPool";
import { readSyncRecord, RecordPart, syncRecordText, type HeldMove, type SyncRecord } from "./syncRecord";
import { withRetry } from "./withRetry";

// How long a new note's title may take its name before passes register the note where it is.
const NAMING_HOLD_MS = 30_000;
const OWN_WINDOW_MS = 120_000;
const SETTLE_MS = 15_000;
// How long an empty file the pass made stands for its note's text still to come.
const PLACEHOLDER_MS = 60_000;
const STILL_ADDING = "it is still being added to the server. Try again in a moment.";
// Past this many paths changed at once, the page is told the whole map again.
const MAP_CHANGES_KEPT = 1_000;
/** Notes a delete made in the program asks the server to delete at once. */
const DELETES_AT_ONCE = 8;

export interface Mapping {
  vaultId: string;
  docId: string;
}

export interface RegistryFailure {
  kind: "note" | "folder" | "inbound" | "orphan" | "materialize";
  path: string;
  docId?: string;
  reason: string;
  code?: string;
}

/** What the registry needs of this computer: the record's file, the disk and the note lanes. */
export interface RegistryHost {
  readConfig(): Promise<string | null>;
  writeConfig(text: string): Promise<unknown>;
  /** Moves a file or folder on disk (channel-relative paths). */
  movePath(from: string, to: string): Promise<unknown>;
  /** Runs `work` while no bridge writes these notes. */
  holdDocWhile?<T>(docIds: string[], work: () => Promise<T>): Promise<T>;
  /**
   * Runs a move made in the program while the sync judges no removal from disk and no file new to
   * it: it judges them by their paths, which the move changes.
   */
  whileMoving?<T>(work: () => Promise<T>): Promise<T>;
  /** Runs a delete made in the program in its turn of the channel's structural operations. */
  inTurn?<T>(work: () => Promise<T>): Promise<T>;
  rebindNoteId?(path: string, docId: string): Promise<boolean>;
  /** The picture ids the client believes are under a folder (for a folder delete's `expect`). */
  picturesUnder?(path: string): Promise<string[]>;
  tooLargeForSync?(path: string): boolean;
  /**
   * A script registered under another id than this computer offered: compares it with the server's
   * script and sets it aside as a conflict copy when they differ; true when it was set aside.
   */
  scriptClash?(path: string, docId: string): Promise<boolean>;
  /**
   * Resolves once the file at `path` no longer waits to be told whether it is a note renamed on
   * disk, whose removal at its old name the sync still judges (at once when it does not).
   */
  renameMatchJudged?(path: string): Promise<void>;
  /** The page itself made the file at `path` (a new note): it is no note renamed on disk. */
  madeHere?(path: string): void;
  /** False once the channel was closed or switched. */
  current(): boolean;
  signedInUserId?(): string | null;
  serverUrl?(): string | null;
  /**
   * Whether the server's state of a note holds nothing this computer's stored history has not
   * seen, with the SHA-256 of the server's text (`revision`) and of the history's (`held`); null
   * when either cannot be read. The note's file is taken into its history first, so that an edit
   * made there outside the program and not yet sent counts as this computer's own.
   */
  deleteCheck?(docId: string): Promise<{ unchanged: boolean; revision: string; held: string } | null>;
  /**
   * Whether a file or folder is on disk under this exact spelling, each part of `path` from the
   * `from`th on as written (letter case and Unicode form too); the parts before are taken as there.
   * Rejects when a folder on the way cannot be listed: only a listing says a spelling is absent.
   */
  spelledOnDisk?(path: string, from: number): Promise<boolean>;
}

/** The synced note or folder a path of this disk is the own file or folder of (see `syncedItemOf`). */
export type SyncedItem = { kind: "folder"; path: string; id: string } | { kind: "note"; path: string; docId: string };

/**
 * What a delete made in the program came to: the notes deleted for everyone and those kept as
 * they changed on the server; `words` tells why not all of it went, when it did not.
 */
export interface InAppDelete {
  kept: string[];
  deleted: string[];
  words?: string;
}

/** "a.md, b.md, c.md and 2 more": the first three paths and how many others. */
export function somePaths(paths: string[]): string {
  const named = paths.slice(0, 3).join(", ");
  return paths.length > 3 ? `${named} and ${paths.length - 3} more` : named;
}

/** Why a delete made in the program left notes for everyone (`kept`: changed on the server meanwhile). */
function keptWords(folder: boolean, kept: string[], deleted: number): string {
  const again = "Delete again if you still mean to.";
  if (!folder) return `it was changed in the channel meanwhile, so it was kept for everyone. ${again}`;
  const which =
    kept.length === 1
      ? `1 note in it was changed in the channel meanwhile, so it and the folder were kept: ${kept[0]}.`
      : `${kept.length} notes in it were changed in the channel meanwhile, so they and the folder were kept: ${somePaths(kept)}.`;
  return deleted === 0
    ? `${which} Nothing was deleted. ${again}`
    : `${which} Its other notes were deleted for everyone. ${again}`;
}

/** True for the server's refusal of a delete because the note changed there since the revision sent. */
export const changedOnServer = (error: unknown): boolean => error instanceof ApiError && error.status === 409;

export type MoveAnswer = { kind: "moved" } | { kind: "pending" } | { kind: "refused"; words: string; back: boolean };

/** What sending a move came to. */
type SendAnswer =
  | { kind: "sent" }
  | { kind: "nothing" }
  | { kind: "transient"; retryAfterMs: number | null; reason: string }
  | { kind: "refused"; words: string; reason: string; code?: string };

const RECORD_UNREADABLE =
  "This channel's sync record (.context/config.json) couldn't be read, so sync stopped before it touched anything. Check the folder is available and readable, then try again.";
const OTHER_ACCOUNT =
  "This folder is synced as another account on this computer, so it was not synced as this one. Switch to that account to work in it.";

const REFUSAL_WORDS: Record<string, string> = {
  folder_changed: "a teammate changed that folder a moment ago",
  root_frozen: "this channel's top level is locked, so it has to go inside a folder",
  root_not_writable: "only someone who can edit the whole channel can put things at its top",
  move_lifts_block: "it is under a block or lock you cannot lift",
  path_taken: "something with that name is already there",
};

const bodyOf = (error: unknown): Record<string, unknown> =>
  error instanceof ApiError && typeof error.body === "object" && error.body !== null
    ? (error.body as Record<string, unknown>)
    : {};
const codeOf = (error: unknown): string | undefined =>
  typeof bodyOf(error).code === "string" ? (bodyOf(error).code as string) : undefined;
const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));
/** A server note left off disk because another has its name but for letter case or Unicode form (`of`). */
export interface Twin {
  docId: string;
  path: string;
  of: string;
  /** A file is at `path` as written too (a disk that tells letter case apart): it is left as it is. */
  fileHere?: boolean;
}

/** "<status>: <message>" for an HTTP error, else the message. */
export const failureReason = (error: unknown): string =>
  error instanceof ApiError && error.status > 0 ? `${error.status}: ${error.message}` : messageOf(error);

/** The code a refused registration is recorded with: the body's, or "doc_id_conflict" for a 409 without one. */
const registrationCode = (error: unknown): string | undefined =>
  codeOf(error) ?? (error instanceof ApiError && error.status === 409 ? "doc_id_conflict" : undefined);

/** A registration from disk is tried again after anything but an HTTP 4xx. */
const isFinal = (error: unknown): boolean => error instanceof ApiError && error.status >= 400 && error.status < 500;

const SCRIPT_ID_NOT_KEPT = "not sent: its id could not be kept on this computer; it is tried again";
const STORAGE_USED_UP = "not sent: this workspace's storage is used up";

/** A note registered: its mapping and how its id was chosen. */
export interface Registration {
  mapping: Mapping;
  how: string;
}

/** A refusal is a 4xx other than 401, 408 and 429. */
const isRefusal = (error: unknown): boolean =>
  error instanceof ApiError && error.status >= 400 && error.status < 500 && ![401, 408, 429].includes(error.status);

/** The words a refused move is told with. */
export function refusalWords(error: unknown): string {
  const code = codeOf(error);
  if (code !== undefined && REFUSAL_WORDS[code]) return REFUSAL_WORDS[code];
  const said =
    typeof bodyOf(error).error === "string" && bodyOf(error).error ? (bodyOf(error).error as string) : messageOf(error);
  const trimmed = said.replace(/[.\s]+$/, "");
  return trimmed ? trimmed[0].toLowerCase() + trimmed.slice(1) : "the server refused it";
}

/** The words of a move the server did not take now. */
function retryWords(error: unknown): string {
  if (!(error instanceof ApiError) || error.status === 0)
    return "The server could not be reached; the move is tried again";
  if (error.status === 401) return "Sign in again to finish moving this";
  if (error.status === 429) return "The server asked to wait; the move is tried again";
  if (error.status === 408) return "The server took too long; the move is tried again";
  if (error.status >= 500) return "The server had a problem; the move is tried again";
  return `${error.status}: ${error.message}; the move is tried again`;
}

const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/**
 * A path beside a synced item of another spelling, whose folder could not be listed: it is not
 * known whether it is that item or a file of its own, so nothing is sent or deleted for it.
 */
class SpellingUnknown extends Error {
  readonly words: string;
  constructor(path: string, mapped: string) {
    const words = `whether it is the synced "${nameOf(mapped)}" could not be told, as its folder could not be read`;
    super(`"${nameOf(path)}": ${words}.`);
    this.words = words;
  }
}
const atOrUnder = (path: string, top: string) => rebasePath(path, top, top) !== null;

function docIdMap(byPath: Map<string, Mapping>): Map<string, string> {
  const notes = new Map<string, string>();
  byPath.forEach((m, path) => notes.set(path, m.docId));
  return notes;
}

export class ChannelRegistry {
  /** Channel-relative path → its mapping. */
  readonly byPath = new Map<string, Mapping>();
  readonly byDocId = new Map<string, string>();
  readonly folderByPath = new Map<string, string>();
  readonly pushed = new Set<string>();
  baselineDocs = new Map<string, string>();
  folderBaseline = new Set<string>();
  readonly executableBase = new Map<string, boolean>();
  readonly scriptIds = new Map<string, string>();
  readonly heldViewOnly = new Set<string>();
  readonly revokedFolders = new Map<string, string>();
  readonly deadFoldersHeld = new Map<string, string>();
  readonly deletesToConfirm = new Set<string>();
  /** Path key of the source → the held move. */
  readonly movesToSend = new Map<string, HeldMove>();
  readonly ownDeletes = new Map<string, number>();
  readonly ownMovesFrom = new Map<string, { from: string; to: string; waiting: boolean; until: number }>();
  /**
   * Path key of a move's target → its window and the path keys of what it moved there (the notes,
   * folders and registrations in flight at or under its source as it began, at their new paths).
   */
  readonly ownMovesTo = new Map<string, { count: number; until: number; moved: Set<string> }>();
  readonly aliasPaths = new Set<string>();
  // New notes made here whose title is still taking their name (path key → until when): a pass
  // leaves them unregistered, for the rename to register them once, at their name.
  private readonly beingNamed = new Map<string, number>();
  /** The notes deleted in the program here this session: their ids are never offered again. */
  readonly deletedNoteIds = new Set<string>();
  private readonly registrations = new Map<Promise<unknown>, string | null>();
  /** The moves begun here, in the app or told from disk (see `movesMark`). */
  private movesBegun = 0;
  /** The notes registered here so far, and by note id the count when each was (see `registrationsMark`). */
  private registered = 0;
  private readonly registeredAt = new Map<string, number>();
  private failed: RegistryFailure[] = [];
  private authored: { userId: string; docIds: string[] } | undefined;
  private unsent = new Map<string, TypedRanges>();
  /** The note paths whose mapping changed since `takeMapChanges`, or "all" past MAP_CHANGES_KEPT. */
  private mapChanges: Set<string> | "all" = new Set();
  /** Paths the registry wrote itself: path key → SHA-256 of each text it wrote there since. */
  private readonly materialized = new Map<string, string[]>();
  /** Failures were let go since the listener was last told. */
  private failuresCleared = false;
  /** The server notes this pass left unmapped as twins of another's name (see `setTwins`). */
  private twinIds = new Set<string>();
  /** docId → the path its file could not be written at here (see `noteNotWritten`). */
  private readonly notWritten = new Map<string, string>();
  /** docId → the path a pass mapped the note at before its file was ever here (see `awaitsFile`). */
  private readonly fileToCome = new Map<string, string>();
  private readonly toldRootFrozen = new Set<string>();
  private toldStorageFull = false;
  /** New notes are not synced: the workspace's storage is full. */
  storageFull = false;
  private rejoin: SyncRecord["rejoin"];
  /** The record's large parts as last written (a channel's every note each), made again only when changed. */
  private readonly written = { docs: new RecordPart(), pushed: new RecordPart(), baseline: new RecordPart() };
  private extras: Pick<SyncRecord, "broughtIn" | "lastLive" | "gitHead" | "accountUserId"> = {};
  /** Path key → the first mapped path of that key, with how many mapped paths have each key; built when first asked. */
  private ciIndex: Map<string, string> | null = null;
  private readonly ciCounts = new Map<string, number>();
  private batcher: CheckpointBatcher | null = null;
  private lastWrite: Promise<unknown> = Promise.resolve();
  serverVaultId: string | null = null;
  organizationId: string | null = null;
  /** The workspace and channel the local record was last adopted for, joined by a line feed. */
  private primedFor: string | null = null;
  /** The record `primeLocal` adopted, kept for the start's pass that follows; taken once. */
  private primedRecord: ReturnType<typeof readSyncRecord> | null = null;
  fileTypes: FileTypeList = DEFAULT_FILE_TYPES;
  fileTypesLoaded = false;
  /** Called after the mappings changed. */
  onMapChanged: () => void = () => {};
  /** Called with how long until a move held for a passing failure is due to be sent again. */
  onMoveHeld: (waitMs: number) => void = () => {};
  /** Called once a move made in the program has moved the item on disk from `from` to `to` for good. */
  onMovedHere: (from: string, to: string) => void = () => {};
  /** Called with each recorded failure, and with null when failures were cleared. */
  onFailure: (failure: RegistryFailure | null) => void = () => {};
  /** Shows a notice (a background channel's begin with its label). */
  onNotice: (text: string, tone: "error" | "neutral") => void = () => {};

  /**
   * `placeholders`: the notes a pass made again empty without their text, which it did not have
   * yet: by path, the time the mark lapses. The folder's sessions share them, as the session that
   * made a file may stop (its channel handed between the background and the screen) before the
   * text comes to the next one.
   */
  constructor(
    private readonly host: RegistryHost,
    private readonly client: ServerClient,
    private readonly now: () => number = Date.now,
    private readonly placeholders = new Map<string, number>(),
  ) {}

  // ---- queries ----

  get vaultId(): string | null {
    return this.serverVaultId;
  }
  private stopped = false;
  get stopRun(): boolean {
    return this.stopped || !this.host.current();
  }
  getMapping(path: string): Mapping | undefined {
    return this.byPath.get(path);
  }
  getMappingCi(path: string): Mapping | undefined {
    const exact = this.byPath.get(path);
    if (exact) return exact;
    const found = this.caseIndex().get(pathKey(path));
    return found === undefined ? undefined : this.byPath.get(found);
  }
  canonicalNotePath(path: string): string | undefined {
    return this.byPath.has(path) ? path : this.caseIndex().get(pathKey(path));
  }
  canonicalFolderPath(path: string): string | undefined {
    if (this.folderByPath.has(path)) return path;
    const key = pathKey(path);
    return [...this.folderByPath.keys()].find((p) => pathKey(p) === key);
  }
  pathForDocId(docId: string): string | undefined {
    return this.byDocId.get(docId);
  }
  /**
   * The synced folder or note whose own folder or file on disk `path` is, as the person moves or
   * deletes it in the program: the one mapped at `path` as written; else the one mapped under
   * another spelling of its name (letter case, Unicode form) when that spelling is not on disk, as
   * its name's case changed since the last pass. Where that spelling is on disk too (a disk that
   * tells them apart), `path` is a file or folder of its own, no synced item's.
   */
  async syncedItemOf(path: string): Promise<SyncedItem | undefined> {
    const folder = this.canonicalFolderPath(path);
    const note = folder === undefined ? this.canonicalNotePath(path) : undefined;
    const mapped = folder ?? note;
    if (mapped === undefined) return undefined;
    if (mapped !== path && this.host.spelledOnDisk) {
      const asked = path.split("/");
      const from = mapped.split("/").findIndex((part, i) => part !== asked[i]);
      const spelled = await this.host.spelledOnDisk(mapped, from).catch((error: unknown) => {
        console.warn("[registry] a folder could not be listed to tell a case twin apart", error);
        throw new SpellingUnknown(path, mapped);
      });
      if (spelled) return undefined;
    }
    // Looked up again: a pass may have remapped it during the listing, and then `path` is no
    // longer that item's, so it moves or goes on disk only and the next pass reads what it is.
    const id = folder === undefined ? undefined : this.folderByPath.get(folder);
    const docId = note === undefined ? undefined : this.byPath.get(note)?.docId;
    if (id !== undefined) return { kind: "folder", path: mapped, id };
    return docId === undefined ? undefined : { kind: "note", path: mapped, docId };
  }
  /**
   * The mapping of the note whose file is at `path` now, through the moves made here that the
   * server has not taken yet: a note renamed while the server was out of reach stays mapped at its
   * old path until its move is sent, and opens under its new name as the same note.
   */
  noteAt(path: string): Mapping | undefined {
    const at = (mapped: string) => {
      const mapping = this.byPath.get(mapped);
      return mapping !== undefined && this.pathForDocWrite(mapping.docId) === path ? mapping : undefined;
    };
    const here = at(path);
    if (here !== undefined || (this.movesToSend.size === 0 && this.ownMovesFrom.size === 0)) return here;
    for (const move of this.pendingMoves()) {
      const before = rebasePath(path, move.to, move.from);
      const found = before === null ? undefined : at(before);
      if (found !== undefined) return found;
    }
    return undefined;
  }
  /** The moves made here the server has not taken: held to be sent again, or waiting for its answer. */
  private pendingMoves(): { from: string; to: string }[] {
    const now = this.now();
    const waiting = [...this.ownMovesFrom.values()].filter((m) => m.waiting && m.until > now);
    return [...this.heldMovesInOrder((m) => m.from), ...waiting];
  }
  /**
   * The held moves, those of deeper paths (by `by`) first, else as made: an item moved out of a
   * folder whose own move is held goes from under that folder's old path, before the folder.
   */
  private heldMovesInOrder(by: (move: HeldMove) => string): HeldMove[] {
    const depth = (move: HeldMove) => by(move).split("/").length;
    return [...this.movesToSend.values()].sort((a, b) => depth(b) - depth(a));
  }
  /** The path a write of the note must use: through a held or waiting move that covers it. */
  pathForDocWrite(docId: string): string | undefined {
    const path = this.byDocId.get(docId);
    if (path === undefined) return undefined;
    for (const move of this.pendingMoves()) {
      const moved = rebasePath(path, move.from, move.to);
      if (moved !== null) return moved;
    }
    return path;
  }
  /** Baseline notes no longer mapped whose path is not a text note. */
  dormantDocIds(): string[] {
    return [...this.baselineDocs]
      .filter(([id, path]) => !this.byDocId.has(id) && fileKindOf(this.fileTypes, path) !== "text")
      .map(([id]) => id);
  }
  /** The notes whose edits made under view-only access are held; changes persist. */
  get heldEdits() {
    return {
      has: (docId: string) => this.heldViewOnly.has(docId),
      add: (docId: string) => void (this.heldViewOnly.has(docId) || (this.heldViewOnly.add(docId), this.persist())),
      delete: (docId: string) => void (this.heldViewOnly.delete(docId) && this.persist()),
    };
  }
  lastLiveMark(): number | undefined {
    return this.extras.lastLive;
  }
  gitHeadAgreed(): string | undefined {
    return this.extras.gitHead;
  }
  /** The rejoin in force (a channel joined again after it was detached), if any. */
  rejoinRecord(): SyncRecord["rejoin"] {
    return this.rejoin;
  }
  /** Agrees the channel's git head (read with the disk signature); null forgets it. */
  agreeGitHead(head: string | null): void {
    if ((head ?? undefined) === this.extras.gitHead) return;
    this.extras = { ...this.extras, gitHead: head ?? undefined };
    this.persist();
  }
  allDocIds(): string[] {
    return [...this.byDocId.keys()];
  }
  mappedNotes(): { docId: string; relPath: string }[] {
    const notes: { docId: string; relPath: string }[] = [];
    this.byPath.forEach((m, relPath) => notes.push({ docId: m.docId, relPath }));
    return notes;
  }
  getFolderId(path: string): string | undefined {
    return this.folderByPath.get(path);
  }
  getFolderIdAnyCase(path: string): string | undefined {
    const canonical = this.canonicalFolderPath(path);
    return canonical === undefined ? undefined : this.folderByPath.get(canonical);
  }
  isPushed(docId: string): boolean {
    return this.pushed.has(docId);
  }
  failures(): RegistryFailure[] {
    return [...this.failed];
  }
  hasFailures(): boolean {
    return this.failed.length > 0;
  }
  /** Whether registering the note at `path` failed, or the server holds its file as another note's. */
  registrationFailed(path: string): boolean {
    return this.aliasPaths.has(path) || this.failed.some((f) => f.kind === "note" && f.path === path);
  }
  checkpointWrites(): number {
    return this.batcher?.writes ?? 0;
  }
  /** The promise of the last record write, a pending batch written first; the quit flow waits on it. */
  configWritesSettled(): Promise<unknown> {
    return this.batcher ? this.batcher.flush() : this.lastWrite;
  }
  /** The notes authored on this computer by the signed-in account. */
  authoredIds(): Set<string> {
    return new Set(this.authored?.docIds ?? []);
  }
  /** True while the path (or an ancestor) is the source of a move made here in the last two minutes. */
  isOwnMoveSource(path: string): boolean {
    const now = this.now();
    return [...this.ownMovesFrom.values()].some((m) => m.until > now && atOrUnder(path, m.from));
  }
  /** What the inbound plan reads of this registry. */
  planRegistry(): PlanRegistry {
    return {
      // A note this computer could not write is missing from disk through no act of the person.
      baseline:
        this.notWritten.size === 0
          ? this.baselineDocs
          : new Map([...this.baselineDocs].filter(([docId]) => !this.notWritten.has(docId))),
      folderBaseline: this.folderBaseline,
      notes: docIdMap(this.byPath),
      folders: this.folderByPath,
      revokedFolders: this.revokedFolders,
      authored: this.authoredIds(),
      leaving: (docId, path) => this.leavingFor(path, docId) > 0,
    };
  }
  /** True while the path (or an ancestor) was deleted here in the last two minutes. */
  isOwnDelete(path: string): boolean {
    const now = this.now();
    return [...this.ownDeletes].some(([key, until]) => until > now && atOrUnder(path, key));
  }
  /**
   * How long, in ms, the file at `path` whose index id is `localId` is still the file of a note
   * deleted here, on its way out (the delete on disk comes once the server's deletes are done): 0
   * when it is not, or once the delete's window has passed (a delete on disk that failed left it).
   */
  leavingFor(path: string, localId: string | undefined): number {
    if (localId === undefined || !this.deletedNoteIds.has(localId)) return 0;
    const now = this.now();
    let until = now;
    for (const [key, end] of this.ownDeletes) if (atOrUnder(path, key)) until = Math.max(until, end);
    return until - now;
  }

  private caseIndex(): Map<string, string> {
    if (this.ciIndex === null) {
      this.ciIndex = new Map();
      this.ciCounts.clear();
      for (const path of this.byPath.keys()) this.indexPath(path);
    }
    return this.ciIndex;
  }

  /** Counts a newly mapped path into the case index, when it is built. */
  private indexPath(path: string): void {
    if (this.ciIndex === null) return;
    const key = pathKey(path);
    this.ciCounts.set(key, (this.ciCounts.get(key) ?? 0) + 1);
    if (!this.ciIndex.has(key)) this.ciIndex.set(key, path);
  }

  /** Takes a path no longer mapped out of the case index; a key another path still has is found again when asked. */
  private unindexPath(path: string): void {
    if (this.ciIndex === null) return;
    const key = pathKey(path);
    const left = (this.ciCounts.get(key) ?? 1) - 1;
    if (left > 0) {
      this.ciCounts.set(key, left);
      if (this.ciIndex.get(key) === path) this.ciIndex = null;
    } else {
      this.ciCounts.delete(key);
      this.ciIndex.delete(key);
    }
  }

  /** Maps `path`, keeping the case index and the map's changes. */
  private setPath(path: string, mapping: Mapping): void {
    const had = this.byPath.get(path);
    this.byPath.set(path, mapping);
    if (had === undefined) this.indexPath(path);
    this.pathChanged(path, had?.docId !== mapping.docId);
  }

  /** Lets `path`'s mapping go, keeping the case index and the map's changes; false when it had none. */
  private dropPath(path: string): boolean {
    if (!this.byPath.delete(path)) return false;
    this.unindexPath(path);
    this.pathChanged(path, true);
    return true;
  }

  // ---- changes ----

  /** Maps a path to a note, one-to-one: the note's old path and the path's old note are let go. */
  setMapping(path: string, mapping: Mapping): void {
    this.putMapping(path, mapping);
    this.mappingChanged();
  }
  /** `setMapping` without telling of the change: for many at once, told once after. */
  private putMapping(path: string, mapping: Mapping): void {
    const oldPath = this.byDocId.get(mapping.docId);
    if (oldPath !== undefined) this.dropPath(oldPath);
    const oldDoc = this.byPath.get(path);
    if (oldDoc !== undefined) this.byDocId.delete(oldDoc.docId);
    this.setPath(path, mapping);
    this.byDocId.set(mapping.docId, path);
    this.dropRegistrationFailures(path);
  }
  /** A note now mapped is on the server: a failed registration of its path (a 409 lost to a teammate's create of it) is over. */
  private dropRegistrationFailures(path: string): void {
    if (this.failed.length === 0) return;
    const key = pathKey(path);
    const kept = this.failed.filter((f) => !(f.kind === "note" && pathKey(f.path) === key));
    if (kept.length === this.failed.length) return;
    this.failed = kept;
    this.failuresCleared = true;
  }
  forgetPathOf(docId: string, path: string): void {
    if (this.byDocId.get(docId) !== path) return;
    this.byDocId.delete(docId);
    this.dropPath(path);
    this.mappingChanged();
  }
  /** Moves a note's mapping (a move the server already knows). */
  movePathOf(docId: string, from: string, to: string, vaultId: string): void {
    if (this.byDocId.get(docId) !== from) return;
    this.setMapping(to, { vaultId, docId });
    this.persist();
  }
  /** Lets a note go entirely: its mapping, baseline, authorship, pushed mark and unsent edits. */
  forgetNote(docId: string): void {
    const path = this.byDocId.get(docId);
    if (path !== undefined) this.forgetPathOf(docId, path);
    this.baselineDocs.delete(docId);
    this.pushed.delete(docId);
    this.unsent.delete(docId);
    if (this.authored?.docIds.includes(docId))
      this.authored = { ...this.authored, docIds: this.authored.docIds.filter((id) => id !== docId) };
    this.persist();
  }
  /** Collects the notes the signed-in user created from the server's note list; another user starts the set again. */
  learnAuthorship(notes: { docId: string; createdBy?: string }[]): void {
    const user = this.host.signedInUserId?.() ?? null;
    if (user === null) return;
    const same = this.authored?.userId === user;
    const ids = new Set(same ? this.authored!.docIds : []);
    const before = ids.size;
    for (const note of notes) if (note.createdBy === user) ids.add(note.docId);
    if (same && ids.size === before) return;
    this.authored = { userId: user, docIds: [...ids] };
    this.persist();
  }
  /** Drops a note's baseline entry (it registers again as a new note). */
  dropBaseline(docId: string): void {
    if (this.baselineDocs.delete(docId)) this.persist();
  }
  /** Sets a folder's or a note's colour on the server; false for an unknown path. */
  async setColor(path: string, color: string | null): Promise<boolean> {
    const folderId = this.getFolderIdAnyCase(path);
    if (folderId !== undefined) return (await updateFolder(this.client, folderId, { color }), true);
    const note = this.getMappingCi(path);
    if (note !== undefined) return (await updateNote(this.client, note.docId, { color }), true);
    return false;
  }
  /**
   * Remembers a path the registry is writing on disk, with the hash of the text it writes; a path
   * written again before its change was reported keeps the hashes of both writes.
   */
  markMaterialized(path: string, hash: string): void {
    const key = pathKey(path);
    const held = this.materialized.get(key);
    if (held) {
      if (!held.includes(hash)) held.push(hash);
      return;
    }
    if (this.materialized.size >= 20_000) this.materialized.clear();
    this.materialized.set(key, [hash]);
  }
  /**
   * Takes back the mark of a path the registry wrote: the hashes of the texts it wrote there, one
   * of which the file must still hold for a change reported of it to be the registry's own;
   * undefined when the path is not marked.
   */
  consumeMaterialized(path: string): string[] | undefined {
    const key = pathKey(path);
    const hashes = this.materialized.get(key);
    this.materialized.delete(key);
    return hashes;
  }
  /**
   * Marks a note the pass made again as an empty file without filling it (its text was not known
   * yet), for `ms`: an empty file found there meanwhile is the pass's own, not a note cleared.
   */
  markPlaceholder(path: string, ms = PLACEHOLDER_MS): void {
    if (this.placeholders.size >= 20_000) this.placeholders.clear();
    this.placeholders.set(pathKey(path), Date.now() + ms);
  }
  /** Whether the path holds an empty file the pass made (see `markPlaceholder`), leaving the mark. */
  isPlaceholder(path: string): boolean {
    const until = this.placeholders.get(pathKey(path));
    return until !== undefined && Date.now() <= until;
  }
  /** Whether the path holds an empty file the pass made (see `markPlaceholder`); takes the mark. */
  takePlaceholder(path: string): boolean {
    const key = pathKey(path);
    const until = this.placeholders.get(key);
    this.placeholders.delete(key);
    return until !== undefined && Date.now() <= until;
  }
  /** Records a range this computer typed in a note. */
  recordTypedRange(docId: string, client: number, from: number, to: number): void {
    const ranges = this.unsent.get(docId) ?? emptyTypedRanges();
    if (!addTypedRange(ranges, client, from, to)) return;
    this.unsent.set(docId, ranges);
    this.persist();
  }
  /** Records what the server acknowledged; a note with nothing left unacknowledged is let go. */
  recordAck(docId: string, clocks: Map<number, number>): void {
    const ranges = this.unsent.get(docId);
    if (ranges === undefined || !ackTypedRanges(ranges, clocks)) return;
    if (hasNoTypedRanges(ranges)) this.unsent.delete(docId);
    this.persist();
  }
  /** Takes the unsent edits of another record (only when it is for the same channel). */
  adoptUnsent(record: SyncRecord["unsent"], sameChannel: boolean): void {
    if (!sameChannel || record === undefined) return;
    for (const [docId, value] of Object.entries(record)) {
      const ranges = readTypedRanges(value);
      if (ranges !== null) this.unsent.set(docId, ranges);
    }
    this.persist();
  }
  /** The typed ranges not yet acknowledged of a note. */
  unsentOf(docId: string): TypedRanges | undefined {
    return this.unsent.get(docId);
  }
  /** Forgets everything; the registry stops. */
  reset(): void {
    this.batcher?.dispose();
    this.batcher = null;
    this.stopped = true;
    for (const held of [
      this.byPath,
      this.byDocId,
      this.folderByPath,
      this.movesToSend,
      this.ownDeletes,
      this.ownMovesFrom,
      this.ownMovesTo,
      this.unsent,
    ])
      held.clear();
    for (const held of [this.pushed, this.heldViewOnly, this.aliasPaths, this.deletedNoteIds, this.materialized])
      held.clear();
    this.fileToCome.clear();
    this.baselineDocs = new Map();
    this.folderBaseline = new Set();
    this.failed = [];
    this.serverVaultId = null;
    this.primedFor = null;
    this.primedRecord = null;
    this.ciIndex = null;
    this.mapChanges = "all";
  }
  /** The ids of `docIds` the user can no longer read; asks once more after a 429. */
  async accessCheck(docIds: string[]): Promise<string[]> {
    const vaultId = this.serverVaultId;
    if (vaultId === null) return [];
    try {
      return await accessCheck(this.client, vaultId, docIds);
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 429) || this.stopRun) throw error;
      await new Promise((r) => setTimeout(r, Math.min(error.retryAfterMs ?? 1_000, 60_000)));
      if (this.stopRun) return [];
      return accessCheck(this.client, vaultId, docIds);
    }
  }

  markPushed(docId: string): void {
    this.pushed.add(docId);
    this.persist();
  }
  unmarkPushed(docId: string): void {
    if (this.pushed.delete(docId)) this.persist();
  }
  /** Writes the record now when a batch is pending. */
  flushCheckpoint(): Promise<void> {
    return this.batcher?.flush() ?? Promise.resolve();
  }
  /** Writes the record now (a pass's own checkpoint). */
  saveRecord(): Promise<void> {
    return this.writeRecord();
  }
  /** Carries the folder's brought-in mark for this channel into the record, and writes it now;
   * a mark for another channel is not this registry's to keep. */
  markBroughtIn(vaultId: string): Promise<void> {
    if (this.serverVaultId !== vaultId) return Promise.resolve();
    this.extras.broughtIn = vaultId;
    return this.writeRecord();
  }
  /** Sets the last-live mark: the time up to which this computer's edits were seen live. */
  markLastLive(ms: number): void {
    this.extras.lastLive = ms;
  }

  /**
   * The note paths whose mapping changed since this was last asked, for the page to follow them
   * one by one; "all" when too many changed at once (the whole map is the cheaper news). Takes them.
   */
  takeMapChanges(): readonly string[] | "all" {
    const changes = this.mapChanges;
    this.mapChanges = new Set();
    return changes === "all" ? changes : [...changes];
  }

  /** Notes `path` among the map's changes when `changed`. */
  private pathChanged(path: string, changed: boolean): void {
    if (!changed || this.mapChanges === "all") return;
    this.mapChanges.add(path);
    if (this.mapChanges.size > MAP_CHANGES_KEPT) this.mapChanges = "all";
  }

  private mappingChanged(): void {
    this.batcher?.tune(this.byPath.size);
    this.onMapChanged();
    if (this.failuresCleared) {
      this.failuresCleared = false;
      this.onFailure(null);
    }
  }

  /** Counts one change of the record, only while a channel id is set and the scope is current. */
  private persist(): void {
    if (this.serverVaultId === null || this.stopRun) return;
    if (this.batcher === null) this.batcher = new CheckpointBatcher({ write: () => this.writeRecord() });
    this.batcher.touch();
  }

  private record(): SyncRecord {
    const user = this.host.signedInUserId?.() ?? null;
    const record: SyncRecord = {
      organizationId: this.organizationId ?? "",
      serverVaultId: this.serverVaultId ?? "",
      accountUserId: user ?? this.extras.accountUserId,
      server: user ? (this.host.serverUrl?.() ?? undefined) : undefined,
      // The large parts go in as the text `written` keeps of them (see `writeRecord`).
      docs: {},
      folders: Object.fromEntries(this.folderByPath),
      pushed: [],
      baseline: {},
      executable: Object.fromEntries(this.executableBase),
      scriptIds: Object.fromEntries(this.scriptIds),
      authored: this.authored,
      rejoin: this.rejoin,
      broughtIn: this.extras.broughtIn,
      lastLive: this.extras.lastLive,
      gitHead: this.extras.gitHead,
      folderBaseline: [...this.folderBaseline],
      unsent: Object.fromEntries([...this.unsent].map(([id, r]) => [id, writeTypedRanges(r)])),
      heldViewOnly: [...this.heldViewOnly],
      revokedFolders: Object.fromEntries(this.revokedFolders),
      deadFoldersHeld: Object.fromEntries(this.deadFoldersHeld),
      deletesToConfirm: [...this.deletesToConfirm],
      movesToSend: [...this.movesToSend.values()],
    };
    return record;
  }

  private async writeRecord(): Promise<void> {
    if (this.stopRun) return;
    // A write while typing changes the typed ranges alone: the notes' ids are not written out again.
    const text = syncRecordText(this.record(), {
      docs: this.written.docs.ofMap(this.byPath, (m) => m.docId),
      pushed: this.written.pushed.ofSet(this.pushed),
      baseline: this.written.baseline.ofMap(this.baselineDocs, (path) => path),
    });
    const write = this.host.writeConfig(text);
    this.lastWrite = write.catch(() => {});
    await write;
  }

  // ---- the record ----

  /** Reads the record; answers the failure's words, or null when it read (an absent file reads empty). */
  async loadRecord(): Promise<{ record: ReturnType<typeof readSyncRecord> } | { error: string }> {
    let text: string | null;
    try {
      text = await this.host.readConfig();
    } catch (error) {
      if (!this.stopRun) console.warn("[registry] config.json could not be read", error);
      return { error: RECORD_UNREADABLE };
    }
    let record: ReturnType<typeof readSyncRecord>;
    try {
      record = readSyncRecord(text);
    } catch {
      console.warn("[registry] config.json is not valid JSON");
      return { error: RECORD_UNREADABLE };
    }
    const user = this.host.signedInUserId?.() ?? null;
    if (record.accountUserId !== undefined && user !== null && record.accountUserId !== user)
      return { error: OTHER_ACCOUNT };
    return { record };
  }

  /** Adopts the local record for this workspace (and channel, when given); false when it does not fit. */
  async primeLocal(orgId: string, vaultId?: string): Promise<boolean> {
    const loaded = await this.loadRecord();
    if ("error" in loaded || this.stopRun) return false;
    const r = loaded.record;
    // A folder brought in before its channel's first record keeps its mark for that channel.
    if (vaultId !== undefined && r.broughtIn === vaultId) this.extras.broughtIn = r.broughtIn;
    if (r.organizationId !== orgId || r.serverVaultId === undefined) return false;
    if (vaultId !== undefined && r.serverVaultId !== vaultId) return false;
    this.organizationId = orgId;
    this.serverVaultId = r.serverVaultId;
    const vault = r.serverVaultId;
    for (const path in r.docs) this.putMapping(path, { vaultId: vault, docId: r.docs[path] });
    this.mappingChanged();
    for (const [path, id] of Object.entries(r.folders)) this.folderByPath.set(path, id);
    for (const [path, id] of Object.entries(r.revokedFolders ?? {})) this.revokedFolders.set(path, id);
    for (const [path, id] of Object.entries(r.deadFoldersHeld ?? {})) this.deadFoldersHeld.set(path, id);
    for (const id of r.deletesToConfirm ?? []) this.deletesToConfirm.add(id);
    for (const move of r.movesToSend ?? []) this.movesToSend.set(pathKey(move.from), move);
    for (const id of r.pushed) this.pushed.add(id);
    for (const id of r.heldViewOnly ?? []) this.heldViewOnly.add(id);
    for (const [id, bit] of Object.entries(r.executable ?? {})) this.executableBase.set(id, bit);
    for (const [path, id] of Object.entries(r.scriptIds ?? {})) this.scriptIds.set(path, id);
    this.unsent = new Map();
    for (const [id, value] of Object.entries(r.unsent ?? {})) {
      const ranges = readTypedRanges(value);
      if (ranges !== null) this.unsent.set(id, ranges);
    }
    this.rejoin = r.rejoin;
    this.extras = { broughtIn: r.broughtIn, lastLive: r.lastLive, gitHead: r.gitHead, accountUserId: r.accountUserId };
    this.folderBaseline = new Set(r.folderBaseline ?? []);
    this.baselineDocs = new Map();
    for (const docId in r.baseline) this.baselineDocs.set(docId, r.baseline[docId]);
    const user = this.host.signedInUserId?.() ?? null;
    if (r.authored && r.authored.userId === user) this.authored = r.authored;
    this.batcher?.dispose();
    this.batcher = new CheckpointBatcher({ write: () => this.writeRecord() });
    this.batcher.tune(this.byPath.size);
    this.primedFor = `${orgId}\n${r.serverVaultId}`;
    this.primedRecord = r;
    return true;
  }

  /** The record for a start's pass: the one this registry was just primed from (once), else read anew. */
  startRecord(): Promise<{ record: ReturnType<typeof readSyncRecord> } | { error: string }> {
    const primed = this.primedFor !== null ? this.primedRecord : null;
    this.primedRecord = null;
    return primed !== null ? Promise.resolve({ record: primed }) : this.loadRecord();
  }

  /** Whether this registry holds the local record of this channel, adopted by `primeLocal` since the last reset. */
  isPrimedFor(orgId: string, vaultId: string): boolean {
    return this.primedFor === `${orgId}\n${vaultId}`;
  }

  /** Binds a channel the server named (a fresh registry without a local record). */
  adoptChannel(orgId: string, vaultId: string): void {
    this.organizationId = orgId;
    this.serverVaultId = vaultId;
    this.primedFor = null;
    this.primedRecord = null;
  }

  // ---- failures ----

  recordFailure(failure: RegistryFailure): void {
    this.failed.push(failure);
    if (failure.code === "plan_storage_limit") {
      this.storageFull = true;
      if (!this.toldStorageFull) {
        this.toldStorageFull = true;
        this.onNotice(`New notes on this computer are not synced. ${failure.reason.replace(/^\d+: /, "")}`, "error");
      }
    }
    if (failure.code === "root_frozen" && !this.toldRootFrozen.has(failure.path)) {
      this.toldRootFrozen.add(failure.path);
      this.onNotice(
        `"${failure.path}" can't sync: this channel's top level is locked. Move it into a folder to sync it.`,
        "error",
      );
    }
    try {
      this.onFailure(failure);
    } catch (error) {
      console.warn("[registry] failure listener threw", error);
    }
    console.warn(`[registry] ${failure.kind} "${failure.path}" failed: ${failure.reason}`);
  }

  /**
   * Records that the note's file could not be written at `path` here (a name this computer refuses,
   * a disk that refuses): its absence from disk is never taken as a delete, and it is listed as
   * not written into the channel folder, once, until it is written or let go.
   */
  noteNotWritten(docId: string, path: string, reason: string): void {
    this.notWritten.set(docId, path);
    if (!this.failed.some((f) => f.kind === "materialize" && f.docId === docId && f.path === path))
      this.recordFailure({ kind: "materialize", path, docId, reason });
  }
  /**
   * Takes this pass's twins (server notes left unmapped because another note has their name but for
   * letter case or Unicode form): each is listed as not written here; one no longer a twin is let go.
   */
  setTwins(twins: readonly Twin[]): void {
    const now = new Set(twins.map((t) => t.docId));
    for (const docId of this.twinIds) if (!now.has(docId)) this.noteWritten(docId);
    this.twinIds = now;
    for (const t of twins) {
      const reason =
        `Its name differs from ${t.of} only in letter case or accents, and a channel folder holds one file for both names (Windows and macOS take them for one); ${t.of} is the one on this computer.` +
        (t.fileHere ? ` The file ${t.path} here is not synced.` : "");
      // A row whose words no longer hold (the twin's file came or went) is told again.
      if (this.failed.some((f) => f.kind === "materialize" && f.docId === t.docId && f.reason !== reason))
        this.noteWritten(t.docId);
      this.noteNotWritten(t.docId, t.path, reason);
    }
  }
  /** The note's file was written here: it is no longer listed as not written. */
  noteWritten(docId: string): void {
    if (!this.notWritten.delete(docId)) return;
    this.failed = this.failed.filter((f) => !(f.kind === "materialize" && f.docId === docId));
    this.onFailure(null);
  }
  /**
   * Records that a pass mapped a note the server listed at `path` while no file of it was there: a
   * teammate's note whose file this computer has yet to make. Until a file is seen there
   * (`fileSeen`), its absence is nobody's delete.
   */
  noteFileToCome(docId: string, path: string): void {
    this.fileToCome.set(docId, path);
  }
  /** The note's file was seen here (or made here): its absence is judged as any note's from now on. */
  fileSeen(docId: string): void {
    this.fileToCome.delete(docId);
  }
  /** Whether the note is mapped where a pass mapped it before its file was ever here, and still no file was seen. */
  awaitsFile(docId: string): boolean {
    const path = this.fileToCome.get(docId);
    return path !== undefined && this.byDocId.get(docId) === path;
  }
  /** Whether the note is mapped at a path this computer could not write its file at. */
  notWrittenHere(docId: string): boolean {
    const path = this.notWritten.get(docId);
    return path !== undefined && this.byDocId.get(docId) === path;
  }

  /** Starts a new pass's list of failures. */
  clearFailures(): void {
    this.failed = [];
  }

  // ---- registration ----

  private track<T>(path: string | null, work: Promise<T>): Promise<T> {
    const settled = work.finally(() => this.registrations.delete(settled));
    this.registrations.set(settled, path);
    return settled;
  }

  /** True when a registration in flight may be for this path. */
  mayBeRegistering(path: string): boolean {
    for (const target of this.registrations.values()) {
      if (target === null) {
        if (fileKindOf(this.fileTypes, path) === "text") return true;
        const name = nameOf(path);
        if (!name.slice(1).includes(".") && fileTypeOf(this.fileTypes, path) === undefined) return true;
      } else if (atOrUnder(path, target)) return true;
    }
    return false;
  }

  /** Waits for the registrations in flight, at most 15 s; true when it gave up waiting. */
  async settleRegistrations(): Promise<boolean> {
    if (this.registrations.size === 0) return false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<true>((done) => (timer = setTimeout(() => done(true), SETTLE_MS)));
    const all = Promise.allSettled([...this.registrations.keys()]).then(() => false);
    try {
      return await Promise.race([all, late]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** Keeps passes from registering the new note at `path` while its title names it, at most `ms`. */
  holdWhileNamed(path: string, ms = NAMING_HOLD_MS): void {
    this.beingNamed.set(pathKey(path), Date.now() + ms);
  }

  /** Ends the hold of `holdWhileNamed`. */
  namedNow(path: string): void {
    this.beingNamed.delete(pathKey(path));
  }

  /** Whether the new note at `path` is being named here (see `holdWhileNamed`). */
  isBeingNamed(path: string): boolean {
    const until = this.beingNamed.get(pathKey(path));
    if (until === undefined) return false;
    if (Date.now() < until) return true;
    this.beingNamed.delete(pathKey(path));
    return false;
  }

  /** The page itself just made the file at `path` (a new note): it is no note renamed on disk. */
  noteMadeHere(path: string): void {
    this.host.madeHere?.(path);
  }

  /**
   * Registers the note at `path` with the server; its mapping, or null (the failure is recorded).
   * `madeHere`: the page itself just made the file, so it is no note renamed on disk. `stillThere`,
   * asked just before a new note is made on the server, answers false when no file is at `path`.
   */
  registerNote(
    path: string,
    title: string | null,
    localDocId?: string,
    options: { madeHere?: boolean; stillThere?: () => Promise<boolean> } = {},
  ): Promise<Mapping | null> {
    // A new file that may be a note renamed on disk (a note opened at its new name before the sync
    // has told) is that note once told, not a new one.
    if (options.madeHere) this.noteMadeHere(path);
    const judged = options.madeHere
      ? Promise.resolve()
      : (this.host.renameMatchJudged?.(path).catch(() => undefined) ?? Promise.resolve());
    const registering = judged
      .then(() => this.registerNoteNow(path, title, localDocId, false, options.stillThere))
      .then((done) => {
        if (done && done.how !== "")
          console.info(`[registry] registered ${path} as ${done.mapping.docId} (${done.how}) on demand`);
        return done?.mapping ?? null;
      });
    return this.track(path, registering);
  }

  /**
   * Registers a note a pass found new on disk, offering its local index id: tried again after
   * anything but an HTTP 4xx, and not sent once the workspace's storage is used up. The caller
   * names it in the log. `stillThere`, asked once the registration is in flight (so that a move
   * begun after it waits for it), answers null when the file has left `path` since it was seen.
   */
  registerFromDisk(
    path: string,
    title: string | null,
    localDocId?: string,
    stillThere?: () => Promise<boolean>,
  ): Promise<Registration | null> {
    const registering = (async () => {
      if (stillThere !== undefined && !(await stillThere())) return null;
      return this.registerNoteNow(path, title, localDocId, true);
    })();
    return this.track(path, registering);
  }

  private async registerNoteNow(
    path: string,
    title: string | null,
    localDocId: string | undefined,
    fromDisk: boolean,
    stillThere?: () => Promise<boolean>,
  ): Promise<Registration | null> {
    const vaultId = this.serverVaultId;
    if (this.stopRun || vaultId === null || this.host.tooLargeForSync?.(path)) return null;
    // Looked up through the moves made here the server has not taken: a renamed note's file at its
    // new name is that note; a file made at the name it left is not, and the server still has the
    // note there, so that file waits until the move is sent (a later pass registers it).
    const moved = this.noteAt(path);
    if (moved !== undefined) return { mapping: moved, how: "" };
    // The file of a note just deleted here, not yet deleted on disk, is no new note.
    if (this.leavingFor(path, localDocId) > 0) return null;
    const known = this.getMappingCi(path);
    if (known && pathKey(this.pathForDocWrite(known.docId) ?? path) !== pathKey(this.byDocId.get(known.docId) ?? path))
      return null;
    if (known) {
      // A file whose name differs from a synced note's only in letter case, both on disk, is no
      // note's: it is not synced, and never takes that note's id.
      // A spelling that cannot be checked is no note's this time either.
      const item = this.byPath.get(path) === known ? known : await this.syncedItemOf(path).catch(() => undefined);
      if (item !== undefined) return { mapping: known, how: "" };
      return null;
    }
    // A path whose file has gone (a tab opened at a folder's old name as its rename lands) is no note.
    if (stillThere !== undefined && !(await stillThere())) return null;
    const script = fileTypeOf(this.fileTypes, path)?.group === "scripts";
    let offered = localDocId && !this.deletedNoteIds.has(localDocId) ? localDocId : undefined;
    if (script && offered === undefined) offered = await this.keptScriptId(path);
    if (script && offered === undefined) {
      if (fromDisk) this.recordFailure({ kind: "note", path, reason: SCRIPT_ID_NOT_KEPT });
      return null;
    }
    if (fromDisk && this.storageFull) {
      this.recordFailure({
        kind: "note",
        path,
        docId: localDocId,
        reason: STORAGE_USED_UP,
        code: "plan_storage_limit",
      });
      return null;
    }
    const parent = parentOf(path);
    const folderId = parent === "" ? null : (this.getFolderIdAnyCase(parent) ?? null);
    const create = () => createNote(this.client, { vaultId, relPath: path, title, folderId, docId: offered ?? null });
    const sent = fromDisk
      ? await withRetry(create, { isTerminal: isFinal, shouldStop: () => this.stopRun })
      : await create().then(
          (value) => ({ ok: true as const, value }),
          (error: unknown) => ({ ok: false as const, error }),
        );
    if (!sent.ok) {
      const code = registrationCode(sent.error);
      if (code === "path_folder_mismatch" && parent !== "") {
        // The server keeps that folder under another id: the mapping is dropped and learned again.
        const folder = this.canonicalFolderPath(parent);
        if (folder !== undefined) {
          this.folderByPath.delete(folder);
          this.persist();
        }
      }
      this.recordFailure({ kind: "note", path, docId: localDocId, reason: failureReason(sent.error), code });
      return null;
    }
    const answer: Record<string, unknown> & { created: boolean } = sent.value;
    if (this.stopRun) return null;
    const docId = typeof answer.docId === "string" ? answer.docId : null;
    if (docId === null) {
      this.recordFailure({ kind: "note", path, reason: "the server answered no note id" });
      return null;
    }
    const serverPath = typeof answer.relPath === "string" ? answer.relPath : path;
    if (pathKey(serverPath) !== pathKey(path)) {
      this.aliasPaths.add(path);
      this.recordFailure({
        kind: "note",
        path,
        docId,
        reason: `already registered at ${serverPath}; left on disk, not synced`,
      });
      return null;
    }
    if (script && docId !== offered && this.host.scriptClash && (await this.host.scriptClash(path, docId))) return null;
    const how: string =
      offered !== undefined && docId === offered
        ? "adopted the local id"
        : offered !== undefined
          ? "server id, ours refused"
          : localDocId !== undefined
            ? "new id, the local id names a deleted note"
            : "new id";
    const mapping = { vaultId, docId };
    this.registeredAt.set(docId, ++this.registered);
    this.setMapping(path, mapping);
    this.persist();
    if (localDocId !== undefined && localDocId !== docId && this.host.rebindNoteId) {
      const rebound = await this.host.rebindNoteId(path, docId).catch(() => false);
      if (!rebound) console.warn(`[registry] couldn't rebind ${path} to ${docId} (id taken?)`);
    }
    return { mapping, how };
  }

  /** A stable id for a script note: kept in the record, and only once a record write holding it succeeded. */
  private async keptScriptId(path: string): Promise<string | undefined> {
    const kept = this.scriptIds.get(path);
    if (kept !== undefined) return kept;
    const id = crypto.randomUUID();
    this.scriptIds.set(path, id);
    try {
      await this.writeRecord();
      return id;
    } catch {
      this.scriptIds.delete(path);
      console.warn("[registry] 1 script id(s) could not be kept on this computer; not sent this pass");
      return undefined;
    }
  }

  /**
   * Registers a folder; its id, or null (the failure is recorded). `retry`: a pass's folder found
   * new on disk, tried again after anything but an HTTP 4xx.
   */
  registerFolder(path: string, name: string, retry = false): Promise<string | null> {
    return this.track(
      path,
      this.registerFolderNow(path, name, retry).then((a) => ("id" in a ? a.id : null)),
    );
  }

  private async registerFolderNow(
    path: string,
    name: string,
    retry = false,
  ): Promise<{ id: string } | { error: string }> {
    const vaultId = this.serverVaultId;
    if (this.stopRun || vaultId === null) return { error: "the destination folder could not be added" };
    const known = this.getFolderIdAnyCase(path);
    if (known !== undefined) return { id: known };
    const parent = parentOf(path);
    try {
      const parentId = parent === "" ? null : (this.getFolderIdAnyCase(parent) ?? null);
      const create = () => createFolder(this.client, { vaultId, name, path, parentId });
      let answer: Awaited<ReturnType<typeof create>>;
      if (retry) {
        const sent = await withRetry(create, { isTerminal: isFinal, shouldStop: () => this.stopRun });
        if (!sent.ok) throw sent.error;
        answer = sent.value;
      } else answer = await create();
      if (this.stopRun) return { error: "the destination folder could not be added" };
      this.folderByPath.set(typeof answer.path === "string" && answer.path ? answer.path : path, answer.id);
      this.persist();
      return { id: answer.id };
    } catch (error) {
      const reason = failureReason(error);
      this.recordFailure({ kind: "folder", path, reason, code: codeOf(error) });
      return { error: reason };
    }
  }

  /** Makes sure every folder of `path` is registered, from the top; the first failure's words. */
  async folderChainFor(path: string): Promise<{ id: string | null } | { error: string }> {
    const segments = path === "" ? [] : path.split("/");
    let id: string | null = null;
    for (let i = 1; i <= segments.length; i += 1) {
      const at = segments.slice(0, i).join("/");
      const answer = await this.track(at, this.registerFolderNow(at, segments[i - 1]));
      if ("error" in answer) return { error: answer.error || "the destination folder could not be added" };
      id = answer.id;
    }
    return { id };
  }

  // ---- deletes ----

  /**
   * Deletes a mapped note or folder on the server; throws the server's refusal. A note's delete
   * with `expectedRevision` is refused (409) when the note changed on the server since then, unless
   * only this computer's own unsent edits explain the difference (see `deleteExpecting`).
   */
  async deletePath(
    path: string,
    options: { batch?: { waited: boolean }; expectedRevision?: string } = {},
  ): Promise<void> {
    const { batch } = options;
    if (this.serverVaultId === null || this.stopRun) return;
    let waited = false;
    if (!this.isMapped(path) && this.mayBeRegistering(path)) {
      if (!batch?.waited) await this.settleRegistrations();
      if (batch) batch.waited = true;
      waited = true;
      if (!this.isMapped(path) && this.mayBeRegistering(path)) throw new Error(STILL_ADDING);
    }
    const item = await this.syncedItemOf(path);
    if (item?.kind === "folder") {
      const { path: folderPath, id } = item;
      const under = (p: string) => p.startsWith(`${folderPath}/`);
      const expect = {
        notes: [...this.byPath].filter(([p]) => under(p)).map(([, m]) => m.docId),
        folders: [...this.folderByPath].filter(([p, f]) => under(p) && f !== id).map(([, f]) => f),
        pictures: (await this.host.picturesUnder?.(folderPath)) ?? [],
      };
      await this.ignoreGone(deleteFolder(this.client, id, expect));
      this.ownDeletes.set(pathKey(folderPath), this.now() + OWN_WINDOW_MS);
      this.folderByPath.delete(folderPath);
      for (const p of [...this.folderByPath.keys()]) if (under(p)) this.folderByPath.delete(p);
      for (const [p, m] of [...this.byPath]) if (under(p)) this.unmap(p, m.docId);
    } else if (item?.kind === "note") {
      await this.deleteExpecting(item.docId, options.expectedRevision);
      this.ownDeletes.set(pathKey(item.path), this.now() + OWN_WINDOW_MS);
      this.unmap(item.path, item.docId);
      this.pushed.delete(item.docId);
    } else {
      if (waited) this.ownDeletes.set(pathKey(path), this.now() + OWN_WINDOW_MS);
      return;
    }
    this.mappingChanged();
    this.persist();
  }

  /**
   * Deletes a note or folder the person deleted in the program. `revisions` gives, by exact path,
   * the SHA-256 of the text each note's trash copy holds, and each note under the path is deleted
   * expecting it: one that changed on the server since (409), or that has no copy, is kept for
   * everyone, and a folder holding one stays with it, its other notes deleted. A note whose
   * refusal only this computer's own unsent edits explain (the host's check finds the server
   * holding nothing its history has not seen, and the copy holding the history's text) is deleted
   * expecting the server's text.
   * Throws the first other refusal while nothing went; after some notes went, answers it in `words`.
   */
  deleteInApp(path: string, revisions: ReadonlyMap<string, string>): Promise<InAppDelete> {
    const work = () => this.deleteInAppNow(path, revisions);
    return this.host.inTurn ? this.host.inTurn(work) : work();
  }

  private async deleteInAppNow(path: string, revisions: ReadonlyMap<string, string>): Promise<InAppDelete> {
    const outcome: InAppDelete = { kept: [], deleted: [] };
    if (this.serverVaultId === null || this.stopRun) return outcome;
    // Registrations still running are waited for once, as a batch's delete waits.
    const batch = { waited: false };
    if (!this.isMapped(path) && this.mayBeRegistering(path)) {
      await this.settleRegistrations();
      batch.waited = true;
    }
    // The path is what the person deleted on disk: a case twin made here of a synced note or
    // folder (both on disk) is not that note or folder, and a folder holds the notes on disk in it.
    const item = await this.syncedItemOf(path);
    const folder = item?.kind === "folder" ? item.path : undefined;
    const notes: { relPath: string; docId: string; diskPath: string }[] = [];
    if (item?.kind === "note") notes.push({ relPath: item.path, docId: item.docId, diskPath: path });
    else
      this.byPath.forEach(({ docId }, relPath) => {
        if (relPath.startsWith(`${path}/`)) notes.push({ relPath, docId, diskPath: relPath });
        else if (folder !== undefined && folder !== path && relPath.startsWith(`${folder}/`))
          notes.push({ relPath, docId, diskPath: path + relPath.slice(folder.length) });
      });
    if (notes.length === 0) {
      await this.deletePath(path, { batch });
      return outcome;
    }
    let failure: unknown;
    await runPool(
      notes,
      async ({ relPath, docId, diskPath }) => {
        // A mapped note whose text the caller did not copy (not on disk here yet, a teammate's new
        // note still coming) is never deleted unchecked: it is kept, and its folder with it.
        const expected = revisions.get(diskPath);
        if (expected === undefined) {
          outcome.kept.push(diskPath);
          return;
        }
        try {
          // A passing failure (the server busy or unreachable a moment) is tried again.
          const sent = await withRetry(() => this.deleteExpecting(docId, expected), {
            isTerminal: (error) => isFinal(error) && (error as ApiError).status !== 429,
            shouldStop: () => this.stopRun,
          });
          if (!sent.ok) throw sent.error;
        } catch (error) {
          if (changedOnServer(error)) outcome.kept.push(diskPath);
          else failure ??= error;
          return;
        }
        this.ownDeletes.set(pathKey(relPath), this.now() + OWN_WINDOW_MS);
        this.deletedNoteIds.add(docId);
        this.unmap(relPath, docId);
        this.pushed.delete(docId);
        outcome.deleted.push(diskPath);
      },
      { concurrency: DELETES_AT_ONCE, shouldStop: () => failure !== undefined || this.stopRun },
    );
    if (outcome.deleted.length > 0) {
      this.mappingChanged();
      this.persist();
    }
    // Stopped part-way (the channel closing): what was not asked about stays.
    if (failure === undefined && outcome.deleted.length + outcome.kept.length < notes.length)
      failure = new Error("sync stopped before all of it was deleted");
    if (failure !== undefined) {
      if (outcome.deleted.length === 0) throw failure;
      const words = `only ${outcome.deleted.length} of its notes were deleted for everyone (then: ${refusalWords(failure)}). Delete again to delete the rest.`;
      return { ...outcome, words };
    }
    if (outcome.kept.length > 0)
      return { ...outcome, words: keptWords(item?.kind !== "note", outcome.kept.sort(), outcome.deleted.length) };
    // Every note went: the folder goes with what is left in it (its folders and pictures). Its
    // notes gone, a refusal of the folder leaves it here too, as it stays on the server.
    if (folder !== undefined)
      try {
        await this.deletePath(folder, { batch });
      } catch (error) {
        const words = `its notes were deleted for everyone, but the folder was kept (${refusalWords(error)}). Delete again to delete the rest.`;
        return { ...outcome, words };
      }
    return outcome;
  }

  /** Deletes one note expecting `revision`; a 409 the host finds only this computer's edits behind is tried again. */
  private async deleteExpecting(docId: string, revision: string | undefined): Promise<void> {
    try {
      await this.ignoreGone(deleteNote(this.client, docId, { expectedRevision: revision }));
    } catch (error) {
      if (!changedOnServer(error) || !this.host.deleteCheck) throw error;
      // Only a copy holding the history's text holds all the server has: a teammate's edit in the
      // history but not yet in the file would be missing from it.
      const check = await this.host.deleteCheck(docId).catch(() => null);
      if (!check?.unchanged || check.held !== revision || check.revision === revision) throw error;
      await this.ignoreGone(deleteNote(this.client, docId, { expectedRevision: check.revision }));
    }
  }

  /** A batch's delete: waits for registrations at most once for the whole batch. */
  deleteBatch(): { deletePath: (path: string) => Promise<void> } {
    const batch = { waited: false };
    return { deletePath: (path) => this.deletePath(path, { batch }) };
  }

  private isMapped(path: string): boolean {
    return this.canonicalFolderPath(path) !== undefined || this.canonicalNotePath(path) !== undefined;
  }

  private unmap(path: string, docId: string): void {
    this.dropPath(path);
    this.byDocId.delete(docId);
    if (!this.baselineDocs.has(docId)) this.pushed.delete(docId);
  }

  private async ignoreGone(request: Promise<unknown>): Promise<void> {
    try {
      await request;
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 404)) throw error;
    }
  }

  // ---- moves ----

  /** The notes whose file is at or under `path` on disk: mapped there, or moved there by a move not yet sent. */
  private docIdsUnder(path: string): string[] {
    const pending = this.pendingMoves().length > 0;
    return [...this.byPath]
      .filter(([p, m]) => atOrUnder(p, path) || (pending && atOrUnder(this.pathForDocWrite(m.docId) ?? p, path)))
      .map(([, m]) => m.docId);
  }

  private underLanes<T>(path: string, work: () => Promise<T>): Promise<T> {
    return this.host.holdDocWhile ? this.host.holdDocWhile(this.docIdsUnder(path), work) : work();
  }

  private beginOwnMove(from: string, to: string): void {
    const until = this.now() + OWN_WINDOW_MS;
    this.ownMovesFrom.set(pathKey(from), { from, to, waiting: true, until });
    const target = this.ownMovesTo.get(pathKey(to));
    const moved = target?.moved ?? new Set<string>();
    for (const path of this.pathsUnder(from)) {
      const there = rebasePath(path, from, to);
      if (there !== null) moved.add(pathKey(there));
    }
    this.ownMovesTo.set(pathKey(to), { count: (target?.count ?? 0) + 1, until, moved });
  }

  /** The paths at or under `path` that a move of it carries: mapped notes and folders, and registrations in flight. */
  private pathsUnder(path: string): string[] {
    const notes = [...this.byPath].flatMap(([p, m]) => [p, this.pathForDocWrite(m.docId) ?? p]);
    const registering = [...this.registrations.values()].filter((p): p is string => p !== null);
    return [path, ...notes, ...this.folderByPath.keys(), ...registering].filter((p) => atOrUnder(p, path));
  }

  private endOwnMove(from: string, to: string, how: "made" | "undone" | "pending"): void {
    const key = pathKey(from);
    if (how === "made") this.ownMovesFrom.set(key, { from, to, waiting: false, until: this.now() + OWN_WINDOW_MS });
    else if (how === "pending") {
      // Held to be sent again: the held move tells where its file is from now on, and once it is
      // let go (sent, or refused and put back) nothing is left to say the file is still moved.
      const own = this.ownMovesFrom.get(key);
      if (own) own.waiting = false;
    } else if (how === "undone") {
      this.ownMovesFrom.delete(key);
      const target = this.ownMovesTo.get(pathKey(to));
      if (target && target.count <= 1) this.ownMovesTo.delete(pathKey(to));
      else if (target) target.count -= 1;
    }
  }

  /**
   * Moves on disk, then on the server; moved back on disk when the server refuses. What it leaves
   * moved on disk is told to `onMovedHere`.
   */
  async moveInApp(
    from: string,
    to: string,
    moveOnDisk: (from: string, to: string) => Promise<unknown>,
  ): Promise<MoveAnswer> {
    let onDisk = from;
    const move = async () => {
      try {
        return await this.moveInAppNow(from, to, async (f, t) => {
          await moveOnDisk(f, t);
          onDisk = t;
        });
      } finally {
        if (onDisk !== from) this.onMovedHere(from, to);
      }
    };
    return this.host.whileMoving ? this.host.whileMoving(move) : move();
  }

  private async moveInAppNow(
    from: string,
    to: string,
    moveOnDisk: (from: string, to: string) => Promise<unknown>,
  ): Promise<MoveAnswer> {
    this.movesBegun += 1;
    if (this.serverVaultId === null) {
      await moveOnDisk(from, to);
      return { kind: "moved" };
    }
    // The server still has an item moved here by a held move at the path it had before that move:
    // moved again, it is sent (or held) from there, so a note renamed twice stays the same note.
    let serverFrom = from;
    const heldByTarget = this.heldMovesInOrder((m) => m.to);
    for (const held of heldByTarget) {
      const before = rebasePath(from, held.to, held.from);
      if (before === null) continue;
      if (pathKey(to) === pathKey(before)) {
        // Moved back where the server has it: its held move is let go, and the held moves of
        // what is inside it are sent to where their files are now.
        const undone = pathKey(from) === pathKey(held.to);
        await this.underLanes(from, () => moveOnDisk(from, to));
        if (undone) this.letGoHeldMove(held.from);
        this.rebaseHeld(from, to, "to");
        this.persist();
        return { kind: "moved" };
      }
      serverFrom = before;
      break;
    }
    // Moved into a folder whose own move is held: on the server it goes into that folder at the
    // path the server has it at, and the folder's move carries it on, so no second folder is made.
    const serverTo =
      heldByTarget
        .map((held) => (pathKey(held.to) === pathKey(to) ? null : rebasePath(to, held.to, held.from)))
        .find((path) => path !== null) ?? to;
    this.beginOwnMove(from, to);
    try {
      await this.underLanes(from, () => moveOnDisk(from, to));
    } catch (error) {
      this.endOwnMove(from, to, "undone");
      throw error;
    }
    this.rebaseHeld(from, to, "to");
    let sent: SendAnswer;
    try {
      sent = await this.renamePathNow(serverFrom, serverTo, false);
    } catch (error) {
      this.endOwnMove(from, to, "undone");
      throw error;
    }
    if (sent.kind === "sent" || sent.kind === "nothing") {
      this.endOwnMove(from, to, sent.kind === "sent" ? "made" : "undone");
      if (this.movesToSend.has(pathKey(serverFrom))) this.letGoHeldMove(serverFrom);
      return { kind: "moved" };
    }
    if (sent.kind === "transient") {
      this.endOwnMove(from, to, "pending");
      this.holdMove(serverFrom, to, sent.retryAfterMs, sent.reason);
      return { kind: "pending" };
    }
    try {
      await this.underLanes(to, () => moveOnDisk(to, from));
      this.rebaseHeld(to, from, "to");
      this.endOwnMove(from, to, "undone");
      return { kind: "refused", words: sent.words, back: true };
    } catch {
      this.endOwnMove(from, to, "pending");
      console.warn("[registry] a refused move could not be put back");
      const reason = `${sent.reason || "refused by the server"}; it could not be put back where it was, so it is not synced: move it back to sync it`;
      this.movesToSend.set(pathKey(serverFrom), {
        from: serverFrom,
        to,
        attempts: 1,
        nextAt: null,
        stuck: true,
        reason,
        code: sent.code,
      });
      this.persist();
      this.recordFailure({
        kind: this.canonicalFolderPath(from) ? "folder" : "note",
        path: to,
        reason,
        code: sent.code,
      });
      return { kind: "refused", words: sent.words, back: false };
    }
  }

  /**
   * Sends the held moves again (at the start of a pass) against the server's listings and the tree
   * read for it since `readSince` (a `movesMark`); answers the moves that did not land, for the notice.
   */
  async sendHeldMoves(
    server: {
      notes: { docId: string; relPath: string }[];
      folders: { id: string; path: string }[];
      tombstones: string[] | null;
    },
    onDisk: (path: string) => Promise<boolean>,
    moveOnDisk: (from: string, to: string) => Promise<unknown>,
    readSince = this.movesBegun,
  ): Promise<RefusedMove[]> {
    const told: RefusedMove[] = [];
    const drop = (move: HeldMove) => this.letGoHeldMove(move.from);
    // A move made inside a folder whose own later move is held goes after that folder's, from
    // where the folder's move puts it on the server; while the folder's is held, it waits too.
    const rides = (move: HeldMove) =>
      [...this.movesToSend.values()].some(
        (c) =>
          c !== move &&
          pathKey(c.from) !== pathKey(move.from) &&
          atOrUnder(move.from, c.from) &&
          atOrUnder(move.to, c.to),
      );
    const ordered = this.heldMovesInOrder((m) => m.from);
    const riders = ordered.filter(rides).reverse();
    // The server's listings were read before this pass: an item under a move sent in it is there now.
    const landed: { from: string; to: string }[] = [];
    const putBack: string[] = [];
    const throughLanded = (path: string | undefined) =>
      landed.reduce((p, l) => (p === undefined ? p : (rebasePath(p, l.from, l.to) ?? p)), path);
    for (const move of [...ordered.filter((m) => !riders.includes(m)), ...riders]) {
      if (this.stopRun) break;
      // A move begun since the reads may have moved what they tell of: the rest go in the next pass.
      if (this.movesBegun !== readSince) {
        this.onMoveHeld(0);
        break;
      }
      if (this.movesToSend.get(pathKey(move.from)) !== move || rides(move)) continue;
      // Inside what was put back on disk in this pass: the tree read before it no longer tells
      // where its file is, so it is sent in the next pass.
      if (putBack.some((path) => atOrUnder(move.to, path))) {
        this.onMoveHeld(0);
        continue;
      }
      // A move whose item cannot be told now stays held for the next pass.
      const item = await this.syncedItemOf(move.from).catch((error: unknown) => {
        if (error instanceof SpellingUnknown) return null;
        throw error;
      });
      if (item === null) continue;
      const folderId = item?.kind === "folder" ? item.id : undefined;
      const docId =
        folderId === undefined ? (move.docId ?? (item?.kind === "note" ? item.docId : undefined)) : undefined;
      if (!(await onDisk(move.to)) || (folderId === undefined && docId === undefined)) {
        drop(move);
        continue;
      }
      const serverPath = throughLanded(
        folderId !== undefined
          ? server.folders.find((f) => f.id === folderId)?.path
          : server.notes.find((n) => n.docId === docId)?.relPath,
      );
      if (serverPath === undefined) {
        if (server.tombstones === null) continue;
        drop(move);
        const words = server.tombstones.includes(folderId ?? docId!)
          ? "a teammate deleted it first"
          : "it is no longer in this channel for you";
        told.push({ from: move.from, to: move.to, words, back: false });
        continue;
      }
      if (pathKey(serverPath) === pathKey(move.to)) {
        this.rebaseMappings(item?.path ?? move.from, move.to);
        // The moves made inside it are sent from under its new path.
        this.rebaseHeld(item?.path ?? move.from, move.to, "from");
        drop(move);
        continue;
      }
      if (pathKey(serverPath) !== pathKey(move.from)) {
        drop(move);
        told.push({ from: move.from, to: move.to, words: "a teammate moved it first", back: false });
        continue;
      }
      if (move.stuck) {
        this.recordFailure({
          kind: folderId !== undefined ? "folder" : "note",
          path: move.to,
          reason: move.reason ?? "",
          code: move.code,
        });
        continue;
      }
      if (move.nextAt !== null && move.nextAt > this.now()) {
        // Not due yet: a pass is asked for when it is, as nothing else may run one.
        this.onMoveHeld(move.nextAt - this.now());
        continue;
      }
      const sent = await this.renamePathNow(move.from, move.to, false);
      if (sent.kind === "sent" || sent.kind === "nothing") {
        if (sent.kind === "sent") landed.push({ from: serverPath, to: move.to });
        drop(move);
        this.ownMovesFrom.set(pathKey(move.from), {
          from: move.from,
          to: move.to,
          waiting: false,
          until: this.now() + OWN_WINDOW_MS,
        });
        console.info(`[registry] ${move.from} → ${move.to}: a move made in the app, sent again, taken`);
      } else if (sent.kind === "transient") {
        this.holdMove(move.from, move.to, sent.retryAfterMs, sent.reason);
      } else {
        try {
          await this.underLanes(move.to, () => moveOnDisk(move.to, move.from));
          drop(move);
          // The moves made inside it are aimed where their files went back to.
          this.rebaseHeld(move.to, move.from, "to");
          putBack.push(move.from);
          told.push({ from: move.from, to: move.to, words: sent.words, back: true });
        } catch {
          const reason = `${sent.reason}; it could not be put back where it was, so it is not synced: move it back to sync it`;
          this.movesToSend.set(pathKey(move.from), { ...move, stuck: true, nextAt: null, reason, code: sent.code });
          this.persist();
          this.recordFailure({
            kind: folderId !== undefined ? "folder" : "note",
            path: move.to,
            reason,
            code: sent.code,
          });
          told.push({ from: move.from, to: move.to, words: sent.words, back: false });
        }
      }
    }
    return told;
  }

  /**
   * Lets a held move go (sent, taken by the server, or no longer to be made): the failure its last
   * try recorded at its source is over, and the listener is told so the channel's state is decided again.
   */
  private letGoHeldMove(from: string): void {
    this.movesToSend.delete(pathKey(from));
    this.persist();
    const key = pathKey(from);
    this.failed = this.failed.filter((f) => !((f.kind === "note" || f.kind === "folder") && pathKey(f.path) === key));
    try {
      this.onFailure(null);
    } catch (error) {
      console.warn("[registry] failure listener threw", error);
    }
  }

  private holdMove(from: string, to: string, retryAfterMs: number | null, reason: string): void {
    const key = pathKey(from);
    const old = this.movesToSend.get(key);
    const attempts = old && pathKey(old.to) === pathKey(to) ? old.attempts + 1 : 1;
    const wait = Math.max(Math.min(300_000, 10_000 * 2 ** (attempts - 1)), retryAfterMs ?? 0);
    this.movesToSend.set(key, { from, to, attempts, nextAt: this.now() + wait, stuck: false, reason });
    this.persist();
    this.onMoveHeld(wait);
  }

  /**
   * A mark of the moves begun so far: held moves are sent against a tree and listings read after
   * it, as a move begun since may have moved what they tell of.
   */
  movesMark(): number {
    return this.movesBegun;
  }

  /**
   * A mark of the notes registered so far: listings read after it hold them, and a note registered
   * since (on demand, as its editor opens) may be missing from them without having gone.
   */
  registrationsMark(): number {
    return this.registered;
  }

  /** Whether note `docId` was registered here after `mark` (a `registrationsMark`). */
  registeredSince(docId: string, mark: number): boolean {
    return (this.registeredAt.get(docId) ?? 0) > mark;
  }

  /** Whether a move made here waits to be sent again (held after a passing failure, not stuck). */
  movesWaitingToSend(): boolean {
    for (const move of this.movesToSend.values()) if (!move.stuck) return true;
    return false;
  }

  /** Renames on the server what was moved on disk (the registry's own moves); true when done. */
  async renamePath(from: string, to: string): Promise<boolean> {
    this.movesBegun += 1;
    const sent = await this.renamePathNow(from, to, true);
    return sent.kind === "sent" || sent.kind === "nothing";
  }

  private async renamePathNow(from: string, to: string, ownMove: boolean): Promise<SendAnswer> {
    if (this.serverVaultId === null) return { kind: "nothing" };
    // A note still being registered (one just made, named as the sync adds it) is moved once the
    // server has it, where it moved on disk only and stayed at its first name on the server.
    if (!this.isMapped(from) && this.mayBeRegistering(from)) await this.settleRegistrations();
    // A file or folder that is no synced item's (a case twin made here) moves on disk only; one
    // that cannot be told from a synced item is refused, so a move made on disk is put back.
    let item: SyncedItem | undefined;
    try {
      item = await this.syncedItemOf(from);
    } catch (error) {
      if (!(error instanceof SpellingUnknown)) throw error;
      return { kind: "refused", words: error.words, reason: error.words };
    }
    if (item === undefined) return this.moveNotesUnder(from, to, ownMove);
    const operation = item.kind === "folder" ? "updateFolder" : "updateNote";
    const path = item.path;
    try {
      const chain = await this.folderChainFor(parentOf(to));
      if ("error" in chain) throw new Error(chain.error);
      if (item.kind === "folder") {
        await updateFolder(this.client, item.id, { name: nameOf(to), path: to, parentId: chain.id });
      } else {
        await updateNote(this.client, item.docId, { relPath: to, folderId: chain.id });
      }
    } catch (error) {
      console.warn(`[registry] ${operation} failed`, error);
      const refused = isRefusal(error);
      const reason = refused ? failureReason(error) : retryWords(error);
      if (ownMove || !refused) {
        this.recordFailure({
          kind: item.kind,
          path: from,
          reason,
          code: codeOf(error),
        });
      }
      if (refused) return { kind: "refused", words: refusalWords(error), reason, code: codeOf(error) };
      return { kind: "transient", retryAfterMs: error instanceof ApiError ? error.retryAfterMs : null, reason };
    }
    this.rebaseMappings(path, to);
    this.rebaseHeld(path, to, "from");
    this.persist();
    this.onMapChanged();
    return { kind: "sent" };
  }

  /**
   * Moves, one by one, the notes mapped under a folder the server does not have yet (one a pass
   * has not registered, such as a folder a download just made): each keeps its id at its new path,
   * where the folder moved on disk only and its notes went as deletes and new notes. Only the notes
   * under `from` as spelled are moved, so a case twin's folder beside it carries none. Once some
   * have moved, a failure of the rest is held to be sent again, as the files stay where they are.
   */
  private async moveNotesUnder(from: string, to: string, ownMove: boolean): Promise<SendAnswer> {
    const notes = [...this.byPath]
      .filter(([p]) => p.startsWith(`${from}/`))
      .map(([p, m]) => ({ path: p, docId: m.docId, target: `${to}${p.slice(from.length)}` }));
    let moved = 0;
    for (const note of notes) {
      try {
        const chain = await this.folderChainFor(parentOf(note.target));
        if ("error" in chain) throw new Error(chain.error);
        await updateNote(this.client, note.docId, { relPath: note.target, folderId: chain.id });
      } catch (error) {
        console.warn("[registry] updateNote failed", error);
        const refused = isRefusal(error) && moved === 0;
        const reason = isRefusal(error) ? failureReason(error) : retryWords(error);
        if (ownMove || !refused) this.recordFailure({ kind: "note", path: note.path, reason, code: codeOf(error) });
        if (refused) return { kind: "refused", words: refusalWords(error), reason, code: codeOf(error) };
        if (moved > 0) this.persist();
        return { kind: "transient", retryAfterMs: error instanceof ApiError ? error.retryAfterMs : null, reason };
      }
      this.rebaseMappings(note.path, note.target);
      moved += 1;
    }
    if (moved === 0) return { kind: "nothing" };
    this.persist();
    this.onMapChanged();
    return { kind: "sent" };
  }

  /**
   * Carries the held moves under `from` along with its move to `to`: their targets when it is made
   * on disk ("to"), their sources once the server has taken it ("from"), so each is still sent from
   * where the server has its item to where its file is. The move of `from` itself is left as it is.
   */
  private rebaseHeld(from: string, to: string, side: "from" | "to"): void {
    let changed = false;
    for (const [key, move] of [...this.movesToSend]) {
      if (side === "to") {
        const target = rebasePath(move.to, from, to);
        if (target === null) continue;
        move.to = target;
      } else {
        const source = key === pathKey(from) ? null : rebasePath(move.from, from, to);
        if (source === null) continue;
        this.movesToSend.delete(key);
        // The failure its last try recorded at its source is let go when it is sent from the new one.
        this.failed = this.failed.map((f) =>
          (f.kind === "note" || f.kind === "folder") && pathKey(f.path) === key ? { ...f, path: source } : f,
        );
        move.from = source;
        this.movesToSend.set(pathKey(source), move);
      }
      changed = true;
    }
    if (changed) this.persist();
  }

  /** Moves the mappings at or under `from` as spelled: a case twin's beside it are another item's. */
  private rebaseMappings(from: string, to: string): void {
    const rebaseExact = (path: string) =>
      path === from ? to : path.startsWith(`${from}/`) ? `${to}${path.slice(from.length)}` : null;
    for (const [p, id] of [...this.folderByPath]) {
      const moved = rebaseExact(p);
      if (moved !== null) {
        this.folderByPath.delete(p);
        this.folderByPath.set(moved, id);
      }
    }
    for (const [p, m] of [...this.byPath]) {
      const moved = rebaseExact(p);
      if (moved === null) continue;
      this.setMapping(moved, m);
      // An empty file made for a note whose text has not come is still that, under its new name.
      const until = this.placeholders.get(pathKey(p));
      if (until === undefined) continue;
      this.placeholders.delete(pathKey(p));
      this.placeholders.set(pathKey(moved), until);
    }
  }
}

/** One refused item of a move of several. */
export interface RefusedMove {
  from: string;
  to: string;
  words: string;
  back: boolean;
}

/** The notice for refused moves; "renamed" when every move kept its parent folder. */
export function refusedMovesNotice(refused: RefusedMove[]): string {
  if (refused.length === 0) return "";
  const verb = refused.every((m) => pathKey(parentOf(m.from)) === pathKey(parentOf(m.to))) ? "renamed" : "moved";
  const suffix = refused.some((m) => !m.back)
    ? " It could not be put back where it was, so it is not synced; move it back to sync it."
    : "";
  const first = refused[0];
  if (refused.length === 1) return `"${nameOf(first.from)}" was not ${verb}: ${first.words}.${suffix}`;
  if (refused.every((m) => m.words === first.words)) {
    return `${refused.length} items were not ${verb}: ${first.words}.${suffix}`;
  }
  return `${refused.length} items were not ${verb}. "${nameOf(first.from)}": ${first.words}; the others for other reasons.${suffix}`;
}
