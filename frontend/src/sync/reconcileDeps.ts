/**
 * What a reconcile pass needs of the host and the sync engine (`ReconcileDeps`), the counts the
 * host's rebind answers, and how many calls a step of the pass runs at once. Types and one
 * constant only: each step of the pass takes these, none calls another step through them.
 */
import type { TreeEntry, WriteAnswer } from "../native/commands";
import type { FileTypeList } from "../native/fileTypes";
import type { ServerClient } from "../server/serverClient";
import type { ChannelRegistry, RefusedMove } from "./channelRegistry";
import type { LastEdit, ListedNote, PassListings } from "./reconcileListings";
import type { PassTree } from "./reconcileTree";

/** How many host or server calls a step of the pass runs at once. */
export const AT_ONCE = 6;
/** The counts `rebind_note_ids` answers. */
export interface RebindCounts {
  rekeyed: number;
  alreadyCorrect: number;
  idTaken: number;
  noRow: number;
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
