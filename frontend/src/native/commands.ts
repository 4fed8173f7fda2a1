/**
 * One operation for each native command the page calls, by the subsystem that owns the command.
 * Each passes a JSON object of camelCase arguments (the guard's keys spread in where it takes a
 * guard) and resolves with the command's answer. A refused command rejects with the host's error
 * value unchanged (its one-line text or an error value); bring-in copy failures alone are turned into a `CopyFailure`.
 * No retry, no time-out, no queue: calls run concurrently and callers order them when they must.
 *
 * This module exports operations only: a test calls each of them and compares the command names
 * they use with `commandNames.json`, which the host's tests compare with the host's table.
 */
import { invoke, transport } from "./transport";
import { guardArgs, type VaultGuard } from "./guard";
import { decodePictureList, decodeStateVectorList, decodeYjsState, encodeBinaryRequest } from "./frames";
import type { LoadedYjsState, StateVectorRow, YjsStateParts } from "./frames";
import type { FileTypeList } from "./fileTypes";
import { type ListedTitle, type TitleColumns, titlesFromColumns } from "./titleColumns";

/** A bring-in copy that failed part way: which file and why, when the host named one. */
export interface CopyFailure extends Error {
  copyFailure: { file: string; why: string } | null;
}

type Args = Record<string, unknown>;

function call<T>(name: string, args?: Args | Uint8Array): Promise<T> {
  return invoke(name, args) as Promise<T>;
}

function bytes(name: string, args: Args): Promise<Uint8Array> {
  return call<Uint8Array>(name, args);
}

const g = (guard: VaultGuard): Args => ({ ...guardArgs(guard) });

// ---- shapes the host answers with ----

export interface TreeEntry {
  name: string;
  path: string;
  children?: TreeEntry[];
  [key: string]: unknown;
}
export interface NoteHeld {
  held: boolean;
  reason: string | null;
}
/** "gone": a write told the note must be there found nothing at its path, and wrote nothing. */
export type WriteAnswer = "written" | "changed" | "gone";
export interface ChannelListingNote {
  id: string;
  path: string;
  title: string | null;
  former_paths: string[];
}
export interface ListedChannel {
  account_id: string;
  workspace_id: string;
  workspace_name: string;
  guest: boolean;
  channel_id: string;
  channel_name: string;
  former_names: string[];
  whole_channel: false;
  notes: ChannelListingNote[];
}
/** An answer whose shape the owning subsystem's module reads; the wrappers pass it on as it came. */
export type HostValue = unknown;

// ---- vaults ----

export const openVault = (path: string) => call<HostValue>("open_vault", { path });
export const getLastVault = () => call<string | null>("get_last_vault");
export const openBackgroundVault = (path: string) => call<HostValue>("open_background_vault", { path });
export const closeBackgroundVault = (vault: string) => call<HostValue>("close_background_vault", { vault });
export const clearLastVault = () => call<void>("clear_last_vault");
export const getRecentVaults = () => call<HostValue[]>("get_recent_vaults");
export const removeRecentVault = (path: string) => call<void>("remove_recent_vault", { path });
export function deleteVault(path: string, others?: string[], goAhead?: boolean): Promise<HostValue> {
  const args: Args = { path, others: others ?? [] };
  if (goAhead) args.goAhead = true;
  return call("delete_vault", args);
}
export const peekVaultsRoot = () => call<string | null>("peek_vaults_root");
export const setVaultsRoot = (path: string) => call<HostValue>("set_vaults_root", { path });
export const openVaultInRoot = (path: string, create = false, newFolder = false) =>
  call<HostValue>("open_vault_in_root", { path, create, newFolder });
export const folderExists = (path: string) => call<boolean>("folder_exists", { path });
export const binVaultContext = (path: string, vaultId: string) =>
  call<HostValue>("bin_vault_context", { path, vaultId });
export const removeCurrentLinks = (known: string[]) => call<HostValue>("remove_current_links", { known });
export const folderHoldsNothing = (path: string) => call<boolean>("folder_holds_nothing", { path });
export const folderPresence = (path: string) => call<HostValue>("folder_presence", { path });
export const peekVaultStamp = (path: string) => call<HostValue>("peek_vault_stamp", { path });
export const noteSession = (note: string | null, onScreen: boolean, seq: number) =>
  call<HostValue>("note_session", { note, onScreen, seq });
export const forgetVaultIdentity = (path: string, vaultId: string) =>
  call<HostValue>("forget_vault_identity", { path, vaultId });
/** Writes the folder's detach record (`detachedFrom`, an object) in place of its channel identity. */
export const detachVaultFolder = (path: string, vaultId: string, detachedFrom: object) =>
  call<HostValue>("detach_vault_folder", { path, vaultId, detachedFrom });
export const vaultBinRefusal = (path: string, others: string[]) =>
  call<string | null>("vault_bin_refusal", { path, others });
export const renameVaultFolder = (path: string, newPath: string, vaultId: string, others: string[]) =>
  call<HostValue>("rename_vault_folder", { path, newPath, vaultId, others });
export const moveVaultFolder = (path: string, newParent: string, vaultId: string, others: string[]) =>
  call<HostValue>("move_vault_folder", { path, newParent, vaultId, others });
export const moveVaultFolderCheck = (path: string, newParent: string, vaultId: string, others: string[]) =>
  call<HostValue>("move_vault_folder_check", { path, newParent, vaultId, others });
export function findMovedVaultFolder(request: {
  oldPath: string;
  vaultId: string;
  accountUserId?: string | null;
  bound?: string[];
  others?: string[];
}): Promise<string | null> {
  return call("find_moved_vault_folder", {
    oldPath: request.oldPath,
    vaultId: request.vaultId,
    accountUserId: request.accountUserId ?? null,
    bound: request.bound ?? [],
    others: request.others ?? [],
  });
}
export const discardNewVaultFolder = (path: string) => call<HostValue>("discard_new_vault_folder", { path });
export const listVaultsRootDirs = () => call<HostValue[]>("list_vaults_root_dirs");
export const getVaultConfig = (guard?: VaultGuard) => call<string | null>("get_vault_config", g(guard));
export const getVaultTypes = (guard?: VaultGuard) => call<string | null>("get_vault_types", g(guard));
export const getVaultStart = (guard?: VaultGuard) => call<string | null>("get_vault_start", g(guard));
export const setVaultConfig = (content: string, guard?: VaultGuard) =>
  call<void>("set_vault_config", { content, ...g(guard) });
export const setVaultTypes = (content: string, guard?: VaultGuard) =>
  call<void>("set_vault_types", { content, ...g(guard) });
export const setVaultStart = (content: string, guard?: VaultGuard) =>
  call<void>("set_vault_start", { content, ...g(guard) });

// ---- notes and files ----

export const pickFolder = (start?: string) =>
  call<string | null>("pick_folder", start === undefined ? undefined : { start });
export const pickFiles = () => call<string[] | null>("pick_files");
export const saveFile = (defaultName: string) => call<string | null>("save_file", { defaultName });

/** One folder as the page's own file chooser shows it: the places it may show, and what is in it. */
export interface ChooserListing {
  places: { label: string; path: string }[];
  path: string;
  /** The folder above, or null at a place. */
  parent: string | null;
  entries: { name: string; folder: boolean }[];
}
/** The folder `path` for the page's file chooser (the serve door's dialogs); none: the first place. */
export const listChooserFolder = (path?: string) =>
  call<ChooserListing>("list_chooser_folder", path === undefined ? undefined : { path });
/** The person's answer to the file dialog `id`: the chosen paths, or null when cancelled. */
export const answerFileDialog = (id: number, paths: string[] | null) => call<null>("answer_file_dialog", { id, paths });
export const listTree = (guard?: VaultGuard) => call<TreeEntry[]>("list_tree", g(guard));
/** With `fileTypes`, the host lists by that list rather than the one it holds for the channel. */
export const listChildren = (path: string, guard?: VaultGuard, fileTypes?: FileTypeList | null) =>
  call<TreeEntry[]>("list_children", { path, ...g(guard), ...(fileTypes ? { fileTypes } : {}) });
export const readNote = (path: string, guard?: VaultGuard) => call<string>("read_note", { path, ...g(guard) });
export const noteHeld = (path: string, guard?: VaultGuard) => call<NoteHeld>("note_held", { path, ...g(guard) });
export const noteExists = (path: string, guard?: VaultGuard) => call<boolean>("note_exists", { path, ...g(guard) });
/** The SHA-256 (lower-case hex) of each file's bytes now, in the order given; null where no file can be read. */
export const noteHashes = (paths: string[], guard?: VaultGuard) =>
  call<(string | null)[]>("note_hashes", { paths, ...g(guard) });
export const ensureFolder = (path: string, guard?: VaultGuard) => call<void>("ensure_folder", { path, ...g(guard) });
export const deletePath = (path: string, guard?: VaultGuard) => call<void>("delete_path", { path, ...g(guard) });
export const deleteFile = (path: string, guard?: VaultGuard) => call<void>("delete_file", { path, ...g(guard) });
export const deleteFolderIfEmpty = (path: string, guard?: VaultGuard) =>
  call<boolean>("delete_folder_if_empty", { path, ...g(guard) });
/** Writes `content` as a trash copy of `path`; `rewrite`, a copy's name an earlier call answered, writes it there again. */
export const writeTrashCopy = (path: string, stamp: string, content: string, guard?: VaultGuard, rewrite?: string) =>
  call<HostValue>("write_trash_copy", { path, stamp, content, ...g(guard), ...(rewrite ? { rewrite } : {}) });
/** Writes `content` into the trash of the settings folder, for text no open channel can take; answers the copy's full path. */
export const writeAppTrashCopy = (path: string, stamp: string, content: string) =>
  call<HostValue>("write_app_trash_copy", { path, stamp, content });
export function writeNote(
  path: string,
  content: string,
  guard?: VaultGuard,
  expectedHash?: string | null,
  durable?: boolean | null,
  mustExist?: boolean,
): Promise<WriteAnswer> {
  return call("write_note", {
    path,
    content,
    ...g(guard),
    expectedHash: expectedHash ?? null,
    durable: durable ?? null,
    ...(mustExist ? { mustExist: true } : {}),
  });
}
export const writeTemplateFiles = (files: { path: string; content: string }[], guard?: VaultGuard) =>
  call<HostValue>("write_template_files", { files, ...g(guard) });
export const templateFileExists = (folder: string, path: string) =>
  call<boolean>("template_file_exists", { folder, path });
/** True when the file was written; false when something was already at its path. */
export const addTemplateFile = (folder: string, file: { path: string; content: string }) =>
  call<boolean>("add_template_file", { folder, file });
export const writeNoteIfMissing = (path: string, content: string, guard?: VaultGuard) =>
  call<boolean>("write_note_if_missing", { path, content, ...g(guard) });
export const createNote = (parent: string, name: string, guard?: VaultGuard) =>
  call<string>("create_note", { parent, name, ...g(guard) });
export const createFolder = (parent: string, name: string, guard?: VaultGuard) =>
  call<string>("create_folder", { parent, name, ...g(guard) });
export const renamePath = (from: string, to: string, guard?: VaultGuard) =>
  call<HostValue>("rename_path", { from, to, ...g(guard) });
export const trashNote = (path: string, stamp: string, guard?: VaultGuard) =>
  call<HostValue>("trash_note", { path, stamp, ...g(guard) });
export const importPaths = (dest: string, sources: string[], guard?: VaultGuard) =>
  call<HostValue>("import_paths", { dest, sources, ...g(guard) });
export const exportPath = (rel: string, dest: string, guard?: VaultGuard) =>
  call<HostValue>("export_path", { rel, dest, ...g(guard) });
/** Answers the list's version once the host took it. */
export const setFileTypes = (list: FileTypeList, guard?: VaultGuard) =>
  call<number>("set_file_types", { list, ...g(guard) });
export const noteExecutableStates = (rels: string[], guard?: VaultGuard) =>
  call<Record<string, boolean>>("note_executable_states", { rels, ...g(guard) });
export const setNoteExecutable = (relPath: string, executable: boolean, guard?: VaultGuard) =>
  call<HostValue>("set_note_executable", { relPath, executable, ...g(guard) });
export const emptyTrash = (guard?: VaultGuard) => call<HostValue>("empty_trash", g(guard));
export const readExternalFile = (path: string) => bytes("read_external_file", { path });

// ---- index and search ----

export const rebindNoteId = (path: string, docId: string, guard?: VaultGuard) =>
  call<HostValue>("rebind_note_id", { path, docId, ...g(guard) });
export const rebindNoteIds = (pairs: [string, string][], guard?: VaultGuard) =>
  call<HostValue>("rebind_note_ids", { pairs, ...g(guard) });
export const searchNotes = (query: string) => call<HostValue[]>("search_notes", { query });
export const getBacklinks = (noteId: string) => call<HostValue[]>("get_backlinks", { noteId });
export const getNoteMeta = (path: string, guard?: VaultGuard) =>
  call<HostValue>("get_note_meta", guard === undefined ? { path } : { path, ...g(guard) });
export const setFormerPaths = (pairs: [string, string[]][], guard?: VaultGuard) =>
  call<HostValue>("set_former_paths", { pairs, ...g(guard) });
export const backlinksAcross = (accountId: string, vaultId: string, noteId: string) =>
  call<HostValue[]>("backlinks_across", { accountId, vaultId, noteId });
/** One note a wiki-link target reaches. */
export interface WikilinkHit {
  id: string;
  path: string;
}
/** What the channel's index answers for a wiki-link target: one note, several, or none. */
export type WikilinkResolution =
  { kind: "note"; value: WikilinkHit } | { kind: "ambiguous"; value: WikilinkHit[] } | { kind: "broken" };
export const resolveWikilink = (name: string) => call<WikilinkResolution>("resolve_wikilink", { name });
/**
 * Every note of the channel with its id and title, by title. Asked in columns, which on a large
 * channel take a little over half the bytes of a list of records: note i is at its folder (listed
 * once) and name, and a title of 0 is the name without its last extension. `guard` names a channel
 * open in the background (the foreground channel without it).
 */
export async function listNoteTitles(guard?: VaultGuard): Promise<ListedTitle[]> {
  return titlesFromColumns(await call<TitleColumns>("list_note_titles", { columns: true, ...g(guard) }));
}
export const rebuildIndex = () => call<HostValue>("rebuild_index");
export const listPropertyKeys = () => call<HostValue[]>("list_property_keys");
export const listBaseNotes = () => call<HostValue[]>("list_base_notes");
export const listTags = (guard?: VaultGuard) => call<HostValue[]>("list_tags", g(guard));
export const listPropertyValues = (key: string, guard?: VaultGuard) =>
  call<HostValue[]>("list_property_values", { key, ...g(guard) });

// ---- document store ----

export const appendYjsUpdate = (docId: string, update: Uint8Array, guard?: VaultGuard) =>
  call<void>("append_yjs_update", encodeBinaryRequest({ docId, ...g(guard) }, update));
/** `append_yjs_update` sent as the page goes away; false when it could not be sent. */
export const appendYjsUpdateOnUnload = (docId: string, update: Uint8Array, guard?: VaultGuard) =>
  transport().sendOnUnload("append_yjs_update", encodeBinaryRequest({ docId, ...g(guard) }, update));
/**
 * Stores the snapshot; the store drops the note's `updateRows` oldest update rows (those the
 * snapshot holds), or all of them when it is absent.
 */
export const saveYjsSnapshot = (
  docId: string,
  snapshot: Uint8Array,
  stateVector: Uint8Array,
  guard?: VaultGuard,
  updateRows?: number,
) =>
  call<void>(
    "save_yjs_snapshot",
    encodeBinaryRequest(
      { docId, ...g(guard), snapshotLen: snapshot.length, ...(updateRows === undefined ? {} : { updateRows }) },
      snapshot,
      stateVector,
    ),
  );
export const saveYjsDiskReplica = (docId: string, state: Uint8Array, guard?: VaultGuard) =>
  call<void>("save_yjs_disk_replica", encodeBinaryRequest({ docId, ...g(guard) }, state));
export const saveYjsDiskReplicaPending = (
  docId: string,
  fileHash: string,
  state: Uint8Array,
  guard?: VaultGuard,
  durable?: boolean | null,
) =>
  call<void>(
    "save_yjs_disk_replica_pending",
    encodeBinaryRequest({ docId, fileHash, durable: durable ?? null, ...g(guard) }, state),
  );
export function saveYjsStateVectors(vectors: StateVectorRow[], guard?: VaultGuard): Promise<void> {
  const entries = vectors.map((v) => [v.docId, v.stateVector.length]);
  return call(
    "save_yjs_state_vectors",
    encodeBinaryRequest({ ...g(guard), entries }, ...vectors.map((v) => v.stateVector)),
  );
}
/** A note's stored state; `parts` asks only its history (snapshot and updates) or only its disk replica. */
export const loadYjsState = async (docId: string, guard?: VaultGuard, parts?: YjsStateParts): Promise<LoadedYjsState> =>
  decodeYjsState(await bytes("load_yjs_state", { docId, ...g(guard), ...(parts === undefined ? {} : { parts }) }));
export const listYjsStateVectors = async (guard?: VaultGuard): Promise<StateVectorRow[]> =>
  decodeStateVectorList(await bytes("list_yjs_state_vectors", { ...g(guard) }));
export const clearYjsDoc = (docId: string, guard?: VaultGuard) => call<void>("clear_yjs_doc", { docId, ...g(guard) });
export const pruneYjsDocs = (live: string[], guard?: VaultGuard) =>
  call<HostValue>("prune_yjs_docs", { live, ...g(guard) });
export const getSyncMarker = (guard?: VaultGuard) => call<HostValue>("get_sync_marker", g(guard));
export const setSyncMarker = (marker: string | null, gen: number, guard?: VaultGuard) =>
  call<HostValue>("set_sync_marker", { marker, gen, ...g(guard) });
export const getNoteUiState = (docId: string, guard?: VaultGuard) =>
  call<HostValue>("get_note_ui_state", { docId, ...g(guard) });
export const setNoteUiState = (docId: string, uiState: unknown, guard?: VaultGuard) =>
  call<void>("set_note_ui_state", { docId, uiState, ...g(guard) });

// ---- workspaces and channels ----

export const homeDir = () => call<string>("home_dir");
export const getWorkspaceFolder = (key: string) => call<string | null>("get_workspace_folder", { key });
export const getWorkspaceFolderName = (key: string) => call<string | null>("get_workspace_folder_name", { key });
export const renameWorkspaceFolder = (key: string, newName: string) =>
  call<HostValue>("rename_workspace_folder", { key, newName });
export const listWorkspaceFolders = () => call<HostValue>("list_workspace_folders");
export const setWorkspaceFolder = (key: string, path: string) => call<HostValue>("set_workspace_folder", { key, path });
export const listLocalWorkspaces = () => call<HostValue[]>("list_local_workspaces");
export const createLocalWorkspace = (parent: string, name: string, channel: string) =>
  call<HostValue>("create_local_workspace", { parent, name, channel });
export const addLocalChannel = (workspace: string, name: string) =>
  call<HostValue>("add_local_channel", { workspace, name });
export const markLocalWorkspaceSyncing = (workspace: string, server: string, orgId: string) =>
  call<HostValue>("mark_local_workspace_syncing", { workspace, server, orgId });
export const clearLocalWorkspaceSyncing = (workspace: string) =>
  call<HostValue>("clear_local_workspace_syncing", { workspace });
export const releaseLocalWorkspace = (workspace: string) => call<HostValue>("release_local_workspace", { workspace });
export const channelKeptHere = (path: string) => call<boolean>("channel_kept_here", { path });
/** The server workspace that `key` names, as the host reads a workspace key. */
export interface WorkspaceKey {
  server: string;
  orgId: string;
  accountUserId: string;
  orgName?: string | null;
}
/** Keeps the folder of a workspace that ended on the server, with those of `channels` that are its, here. */
export const keepEndedWorkspace = (key: WorkspaceKey, workspace: string, channels: string[]) =>
  call<{ workspace: HostValue; left: string[] }>("keep_ended_workspace", { key, workspace, channels });
export const setChannelListing = (listing: ListedChannel, guard?: VaultGuard) =>
  call<void>("set_channel_listing", { listing, ...g(guard) });
export const dropChannelListing = (accountId: string, channelId: string) =>
  call<void>("drop_channel_listing", { accountId, channelId });
export const dropAccountListings = (accountId: string) => call<void>("drop_account_listings", { accountId });

// ---- atlas ----

export const atlasView = (focus: unknown, notes: unknown, scope: unknown, account: string) =>
  call<HostValue>("atlas_view", { focus, notes, scope, account });
export const atlasSnapshot = (notes: unknown, scope: unknown, account: string) =>
  call<HostValue>("atlas_snapshot", { notes, scope, account });
export const atlasOpen = (account: string) => call<HostValue>("atlas_open", { account });
export const atlasForget = (account: string) => call<HostValue>("atlas_forget", { account });
export const atlasClose = (account: string) => call<HostValue>("atlas_close", { account });
export const atlasSetContext = (account: string, context: unknown) =>
  call<HostValue>("atlas_set_context", { account, context });
export const atlasUnconfirmed = (account: string, scope: unknown, limit: number) =>
  call<HostValue>("atlas_unconfirmed", { account, scope, limit });
export const atlasConfirm = (account: string, answers: unknown) =>
  call<HostValue>("atlas_confirm", { account, answers });
export const atlasNotesChanged = (account: string, vault: string, paths: string[]) =>
  call<HostValue>("atlas_notes_changed", { account, vault, paths });

// ---- bring-in ----

export const broughtInState = (path: string) => call<HostValue>("brought_in_state", { path });
export function bringInCheck(path: string, known: string[], acceptVault?: string | null, list?: unknown) {
  const args: Args = { path, known, acceptVault: acceptVault ?? null };
  if (list !== undefined) args.list = list;
  return call<HostValue>("bring_in_check", args);
}
export const listSubfolders = (path: string) => call<HostValue[]>("list_subfolders", { path });

function copyFailureOf(error: unknown): unknown {
  // The serve door hands the host's error object on as its JSON text.
  if (typeof error === "string" && error.startsWith("{")) {
    try {
      return copyFailureOf(JSON.parse(error));
    } catch {
      return error;
    }
  }
  if (error === null || typeof error !== "object") return error;
  const value = error as Record<string, unknown>;
  if (typeof value.message !== "string") return error;
  const failure = new Error(value.message) as CopyFailure;
  failure.copyFailure =
    typeof value.file === "string" && value.file.length > 0
      ? { file: value.file, why: typeof value.why === "string" ? value.why : value.message }
      : null;
  return failure;
}

export async function bringInArrive(
  from: string,
  to: string,
  workspace: string,
  known: string[],
  leftOut?: string[],
): Promise<HostValue> {
  const args: Args = { from, to, workspace, known };
  if (leftOut !== undefined && leftOut.length > 0) args.leftOut = leftOut;
  try {
    return await call("bring_in_arrive", args);
  } catch (error) {
    throw copyFailureOf(error);
  }
}
export const bringInMoveBack = (from: string, to: string) => call<HostValue>("bring_in_move_back", { from, to });
export const freeSpace = (path: string) => call<number>("free_space", { path });
export const copySize = (path: string) => call<number>("copy_size", { path });
export const unsyncedFiles = (path: string) => call<HostValue[]>("unsynced_files", { path });
export const discardBroughtInContext = (path: string) => call<HostValue>("discard_brought_in_context", { path });
export const folderNoteHashes = (path: string, list?: unknown) =>
  call<HostValue>("folder_note_hashes", list === undefined ? { path } : { path, list });
export const clearBringInLeftovers = (path: string, known: string[]) =>
  call<HostValue>("clear_bring_in_leftovers", { path, known });
export const markBroughtIn = (path: string, vaultId: string) => call<HostValue>("mark_brought_in", { path, vaultId });

// ---- pictures, embeds and map tiles ----

export const pictureCensus = (
  known: { path: string; size: number; mtimeMs: number; sha256: string }[],
  guard?: VaultGuard,
) => call<HostValue>("picture_census", { known, ...g(guard) });
export const resolveEmbed = (target: string, guard?: VaultGuard) =>
  call<HostValue>("resolve_embed", { target, ...g(guard) });
export const resolveEmbeds = (targets: string[], guard?: VaultGuard) =>
  call<HostValue>("resolve_embeds", { targets, ...g(guard) });
/**
 * The page's addresses ("/files/<capability>", each good for five minutes) of up to 10,000 files
 * of the channel, in their order; null for a path the channel checks refuse.
 */
export const channelFileUrls = (relPaths: string[], guard?: VaultGuard) =>
  call<(string | null)[]>("channel_file_url", { relPaths, ...g(guard) });
export const pictureRead = (relPath: string, guard?: VaultGuard) => bytes("picture_read", { relPath, ...g(guard) });
export const pictureWrite = (relPath: string, expectedSha: string | null, picture: Uint8Array, guard?: VaultGuard) =>
  call<HostValue>("picture_write", encodeBinaryRequest({ relPath, expectedSha, ...g(guard) }, picture));
/** Up to 64 pictures in one call: each one's bytes, or the host's refusal of it, in order. */
export const pictureReadMany = async (relPaths: string[], guard?: VaultGuard) =>
  decodePictureList(await bytes("picture_read_many", { relPaths, ...g(guard) }));
/** Up to 64 pictures written in one call: each one's answer as `pictureWrite`'s, or its refusal, in order. */
export const pictureWriteMany = (
  pictures: { relPath: string; expectedSha: string | null; bytes: Uint8Array }[],
  guard?: VaultGuard,
) =>
  call<(string | { error: string })[]>(
    "picture_write_many",
    encodeBinaryRequest(
      {
        items: pictures.map((p) => ({ relPath: p.relPath, expectedSha: p.expectedSha, size: p.bytes.length })),
        ...g(guard),
      },
      ...pictures.map((p) => p.bytes),
    ),
  );
export const pictureTrash = (relPath: string, expectedSha: string | null, stamp: string, guard?: VaultGuard) =>
  call<HostValue>("picture_trash", { relPath, expectedSha, stamp, ...g(guard) });
export const pictureMove = (from: string, to: string, expectedSha: string | null, guard?: VaultGuard) =>
  call<HostValue>("picture_move", { from, to, expectedSha, ...g(guard) });
export const pictureDirExists = (dir: string, guard?: VaultGuard) =>
  call<boolean>("picture_dir_exists", { dir, ...g(guard) });
export const pictureRecordRead = (guard?: VaultGuard) => call<HostValue>("picture_record_read", g(guard));
export const pictureRecordWrite = (json: string, guard?: VaultGuard) =>
  call<HostValue>("picture_record_write", { json, ...g(guard) });
export const mapTile = (z: number, x: number, y: number) => bytes("map_tile", { z, x, y });

// ---- vault health ----

export const cloudSyncService = (path: string) => call<string | null>("cloud_sync_service", { path });
export const diskDeleteSignature = (paths: string[], guard?: VaultGuard) =>
  call<HostValue>("disk_delete_signature", { paths, ...g(guard) });
/** `liveDocs` is the channel's live documents as the host takes them: document id to note path. */
export const vaultStats = (liveDocs: Record<string, string>, todayStartMs?: number | null, guard?: VaultGuard) =>
  call<HostValue>("vault_stats", { liveDocs, todayStartMs: todayStartMs ?? null, ...g(guard) });
export const vaultChecks = (liveDocs: Record<string, string>, guard?: VaultGuard) =>
  call<HostValue>("vault_checks", { liveDocs, ...g(guard) });

// ---- accounts and sign-in ----

export const keychainSet = (serviceKey: string, value: string) => call<void>("keychain_set", { serviceKey, value });
export const keychainGet = (serviceKey: string) => call<string | null>("keychain_get", { serviceKey });
export const keychainDelete = (serviceKey: string) => call<void>("keychain_delete", { serviceKey });
export const googleOauthListen = () => call<HostValue>("google_oauth_listen");
export const googleOauthAwait = (provider: string) => call<HostValue>("google_oauth_await", { provider });
export const getServerUrl = () => call<string | null>("get_server_url");
export const setServerUrl = (url: string) => call<void>("set_server_url", { url });

// ---- desktop integration ----

export const computerName = () => call<string>("computer_name");
/** Writes `text` and `html` while the clipboard still holds `expected`; answers whether it wrote. */
export const clipboardWrite = (text: string, html: string | null, expected: string) =>
  call<HostValue>("clipboard_write", { text, html, expected });
/** Both answer the host's status: {supported, enabled, ask, tray}. */
export const getOpenAtLogin = () => call<unknown>("get_open_at_login");
export const setOpenAtLogin = (enabled: boolean) => call<unknown>("set_open_at_login", { enabled });
/** Shows the main window unless the launch is quiet; true when it was shown. */
export const revealOnLaunch = async () => (await call<unknown>("reveal_on_launch")) === true;
export const hideMainWindow = () => call<void>("hide_main_window");
/** Tells the host that the page has saved what it must and the program may exit. */
export const quitReady = async (): Promise<void> => {
  await call<unknown>("quit_ready");
};
export const setTrayStatus = (text: string) => call<void>("set_tray_status", { text });
export const noteUpdateRestart = () => call<void>("note_update_restart");
export const clearUpdateRestart = () => call<void>("clear_update_restart");
export const updateLaunchPlace = () => call<HostValue>("update_launch_place");
export const moveToApplications = () => call<HostValue>("move_to_applications");
