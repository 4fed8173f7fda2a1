/**
 * What the file tree does on disk and in the channel, apart from its view: which files open, new
 * folders, renames, moves through the channel's registry, exports, deletes that keep a copy of
 * every note's text in the channel's trash first, counting a folder, and where a dragged item
 * would land.
 */
import {
  createFolder,
  deletePath,
  exportPath,
  listChildren,
  pickFolder,
  readNote,
  renamePath,
  saveFile,
  writeTrashCopy,
} from "../../native/commands";
import { DEFAULT_FILE_TYPES, fileKindOf, type FileTypeList } from "../../native/fileTypes";
import { sha256Hex } from "../../native/sha256Hex";
import type { VaultGuard } from "../../native/guard";
import { nameProblem } from "../../rules/nameProblem";
import type { TreeNode } from "../../rules/treeOrder";
import { paneDrawn } from "../../store/paneDrawing";
import type { ChannelRegistry } from "../../store/syncParts";
import { paneNotes } from "../pane/paneNotes";
import { previewKind } from "../pane/paneRoute";

export const parentOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));
export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const joinPath = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);
export const isAtOrBelow = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);
const NOTE_EXTENSION = /\.(md|html?)$/i;

/** A file's shown name: without ".md", ".htm" or ".html". */
export const shownName = (node: { name: string; isDir: boolean }) =>
  node.isDir ? node.name : node.name.replace(NOTE_EXTENSION, "");

/**
 * Whether activating a file in the tree opens it: a note or an HTML page, a picture or a PDF, or
 * a file the channel's file types treat as text (a `.base` among them), never a `.canvas` file.
 */
export function opensFromTree(path: string, types: FileTypeList): boolean {
  if (/\.canvas$/i.test(path)) return false;
  if (NOTE_EXTENSION.test(path) || previewKind(path) !== null) return true;
  return fileKindOf(types, path) === "text";
}

/**
 * Exports a file to the place the save dialog answers (its own name suggested), or a folder into
 * the folder the folder dialog answers. Answers whether anything was exported: false when the
 * dialog was cancelled.
 */
export async function exportItem(node: { path: string; name: string; isDir: boolean }, guard: VaultGuard) {
  const dest = node.isDir ? await pickFolder() : await saveFile(node.name);
  if (dest === null || dest === undefined || String(dest) === "") return false;
  await exportPath(node.path, String(dest), guard);
  return true;
}

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

/** The first failing segment of a path by the name rules, as a message; none when all pass. */
export function pathProblem(path: string): string | undefined {
  for (const segment of path.split("/").filter((s) => s !== "")) {
    const problem = nameProblem(segment);
    if (problem !== undefined) return problem;
  }
  return undefined;
}

/** Makes "New Folder", else "New Folder 1", "New Folder 2" … (50 tries); answers its path or null. */
export async function makeNewFolder(parent: string, guard: VaultGuard): Promise<string | null> {
  for (let n = 0; n < 50; n++) {
    const name = n === 0 ? "New Folder" : `New Folder ${n}`;
    try {
      return String(await createFolder(parent, name, guard));
    } catch {
      // Taken, or refused: the next name.
    }
  }
  return null;
}

/** The name a rename lands on: a file keeps its extension; none when nothing is to change. */
export function renamedName(node: { name: string; isDir: boolean }, typed: string): string | null {
  const text = typed.trim();
  if (text === "" || text === shownName(node) || text === node.name) return null;
  if (node.isDir) return text;
  const dot = node.name.lastIndexOf(".");
  const extension = dot > 0 ? node.name.slice(dot) : "";
  return extension === "" || text.toLowerCase().endsWith(extension.toLowerCase()) ? text : text + extension;
}

/** What the move runner answers: the moves that landed and the first notice. */
export interface MoveOutcome {
  landed: { from: string; to: string }[];
  refused: { from: string; to: string }[];
  notice?: string;
}

/**
 * Writes the open note's waiting save when it is at or under `path`, before its file moves: written
 * after, the save finds the file gone from the path it has, and the keys typed last go to the trash
 * rather than with the note (whose editor the next note opened may have taken meanwhile).
 */
async function writeOpenNoteUnder(path: string): Promise<void> {
  const at = paneNotes.currentPath();
  const open = at !== null && isAtOrBelow(at, path) ? paneNotes.currentBridge() : null;
  if (open === null || open.isDestroyed) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // A save that hangs does not hold the move up for good.
  const late = new Promise<void>((done) => (timer = setTimeout(done, SAVE_BEFORE_MOVE_MS)));
  const saved = open
    .flushEgest()
    .catch((error: unknown) => console.warn("[tree] the open note's save before a move failed", error));
  await Promise.race([saved, late]).finally(() => clearTimeout(timer));
}

/** How long a move waits at most for the open note's save (see `writeOpenNoteUnder`). */
const SAVE_BEFORE_MOVE_MS = 3_000;

/** Moves each item through the registry when sync is on (else on disk only). */
export async function runMoves(
  moves: { from: string; to: string }[],
  registry: ChannelRegistry | null,
  guard: VaultGuard,
): Promise<MoveOutcome> {
  const outcome: MoveOutcome = { landed: [], refused: [] };
  for (const move of moves) {
    const disk = async (from: string, to: string) => {
      await renamePath(from, to, guard);
    };
    // Before the move takes its turn, whose lanes the save must not wait on.
    await writeOpenNoteUnder(move.from);
    try {
      if (registry?.moveInApp !== undefined) {
        const answer = await registry.moveInApp(move.from, move.to, disk);
        // A refused move that could not be put back stays where it was moved to on disk.
        if (answer.kind === "refused" && answer.back) outcome.refused.push(move);
        else outcome.landed.push(move);
        if (answer.kind === "refused") outcome.notice ??= answer.words;
      } else {
        await disk(move.from, move.to);
        outcome.landed.push(move);
      }
    } catch (error) {
      console.warn("move failed", error);
      outcome.refused.push(move);
      const verb = parentOf(move.from) === parentOf(move.to) ? "rename" : "move";
      outcome.notice ??= `Couldn't ${verb} ${move.from}: ${messageOf(error)}`;
    }
  }
  return outcome;
}

/** What a folder holds, counted breadth-first: notes (".md"), other files and subfolders. */
export interface FolderCount {
  notes: string[];
  files: number;
  folders: number;
}

export async function countFolder(folder: string, guard: VaultGuard): Promise<FolderCount> {
  const { files, folders } = await walkFolder(folder, guard);
  const notes = files.filter((path) => /\.md$/i.test(path));
  return { notes, files: files.length - notes.length, folders };
}

/**
 * Every file under a folder, breadth-first, and how many subfolders it holds. Links are neither:
 * the folder's delete removes them as they are, and what they point at is not the folder's.
 */
async function walkFolder(folder: string, guard: VaultGuard): Promise<{ files: string[]; folders: number }> {
  const walked = { files: [] as string[], folders: 0 };
  const queue = [folder];
  while (queue.length > 0) {
    const next = queue.shift()!;
    for (const child of (await listChildren(next, guard)) as unknown as TreeNode[]) {
      if (child.isLink === true) continue;
      if (child.isDir) {
        walked.folders += 1;
        queue.push(child.path);
      } else walked.files.push(child.path);
    }
  }
  return walked;
}

const counted = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

/** "It holds 2 notes, 1 picture or other file and 3 subfolders." */
export const holdsText = (count: FolderCount) =>
  `It holds ${counted(count.notes.length, "note", "notes")}, ${counted(count.files, "picture or other file", "pictures and other files")} and ${counted(count.folders, "subfolder", "subfolders")}.`;

/** A trash stamp for a delete made now. */
export const deleteStamp = (now = Date.now()) => `deleted-${now}`;

/**
 * Deletes one item: first a copy of each note's text goes to the channel's trash (a failure to
 * keep it stops the delete), then the registry lets go of the path, then the disk deletes it. In a
 * synced channel each note's delete expects the text its copy holds: a note a teammate changed
 * meanwhile stays for everyone, here too, with its folder, and the delete fails with the
 * registry's words once the notes that did go are deleted on disk. A link goes as itself, with no
 * copy and no word to the sync: it holds no text of its own, is never synced, and what it points
 * at stays.
 */
export async function deleteItem(
  node: { path: string; isDir: boolean; isLink?: boolean },
  registry: Pick<ChannelRegistry, "deletePath" | "deleteInApp" | "fileTypes"> | null,
  guard: VaultGuard,
  stamp = deleteStamp(),
  onCopied?: (copied: number, total: number) => void,
): Promise<void> {
  if (node.isLink === true) {
    await deletePath(node.path, guard);
    return;
  }
  // A folder's notes are every file the channel syncs as text (".txt", ".canvas", ".base" too).
  const types = registry?.fileTypes ?? DEFAULT_FILE_TYPES;
  const notes = node.isDir
    ? (await walkFolder(node.path, guard)).files.filter((path) => fileKindOf(types, path) === "text")
    : [node.path].filter(isTextNote);
  const revisions = await keepCopies(notes, stamp, guard, onCopied);
  if (registry?.deleteInApp === undefined) {
    await registry?.deletePath?.(node.path);
    await deletePath(node.path, guard);
    return;
  }
  const outcome = await registry.deleteInApp(node.path, revisions);
  if (outcome.words === undefined) {
    await deletePath(node.path, guard);
    return;
  }
  for (const path of outcome.deleted) await deletePath(path, guard);
  throw new Error(outcome.words);
}

/** How many trash copies are written at once: a folder of thousands would take minutes one by one. */
const COPIES_AT_ONCE = 8;

/**
 * Writes each note's trash copy, several at once; answers each note's text hash. The first copy
 * that can't be kept fails it, and no further copy is started.
 */
async function keepCopies(
  notes: readonly string[],
  stamp: string,
  guard: VaultGuard,
  onCopied?: (copied: number, total: number) => void,
): Promise<Map<string, string>> {
  const revisions = new Map<string, string>();
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (next < notes.length && !failed) {
      const note = notes[next++]!;
      try {
        const text = await textForCopy(note, guard);
        await writeTrashCopy(note, stamp, text, guard);
        revisions.set(note, await sha256Hex(text));
      } catch (error) {
        failed = true;
        throw error;
      }
      onCopied?.(revisions.size, notes.length);
    }
  };
  await Promise.all(Array.from({ length: Math.min(COPIES_AT_ONCE, notes.length) }, worker));
  return revisions;
}

/** How long a delete waits at most for the note it deletes to open again at its new name. */
const REOPEN_WAIT_MS = 5_000;

/**
 * The text a note's trash copy keeps: its file, after the open note's last save is written, so the
 * keys typed in the last moment are in it; the editor's text when that write fails. A note opening
 * again (renamed or moved a moment ago) is taken once it is open at its new name, and its save is
 * a final one, as its closing would make: until then the keys its history holds may not be in its
 * file there yet (its old editor's last save found the file gone from its old name).
 */
async function textForCopy(note: string, guard: VaultGuard): Promise<string> {
  await paneDrawn(note, REOPEN_WAIT_MS);
  await paneNotes.settled();
  const open = paneNotes.currentPath() === note ? paneNotes.currentBridge() : null;
  if (open === null || open.isDestroyed) return readNote(note, guard);
  const written = await open.flushEgest({ final: true }).then(
    () => open.pendingWriteFailures === 0,
    () => false,
  );
  return written ? readNote(note, guard) : open.serialize();
}

/** Notes and other plain text keep a copy; pictures and PDFs are recovered from checkpoints. */
const isTextNote = (path: string) => !/\.(png|jpe?g|gif|webp|svg|avif|bmp|ico|pdf|heic|heif|tiff?)$/i.test(path);

/** One row's place on screen, for finding the drop target. */
export interface RowBox {
  path: string;
  isDir: boolean;
  top: number;
  height: number;
}

export type DropTarget =
  | { kind: "into"; folder: string }
  | { kind: "line"; folder: string; before: string | null; after: string | null; lineTop: number; depth: number }
  | null;

/**
 * Where a drop at (x, y) lands. `rows` are the shown rows top to bottom; `tree` is the tree's box;
 * `dragged` the paths being dragged; `current` the target shown now (a folder already "into"
 * keeps that until the pointer is nearer its edge).
 */
export function dropTargetAt(
  x: number,
  y: number,
  rows: RowBox[],
  tree: { left: number; right: number; top: number },
  dragged: string[],
  current: DropTarget,
): DropTarget {
  if (x < tree.left || x > tree.right || y < tree.top) return null;
  const inside = (folder: string) => dragged.some((d) => isAtOrBelow(folder, d));
  const line = (folder: string, before: string | null, after: string | null, lineTop: number, path: string) => {
    if (inside(folder)) return null;
    const depth = path === "" ? 0 : path.split("/").length - 1;
    return { kind: "line" as const, folder, before, after, lineTop, depth };
  };
  if (rows.length === 0) return line("", null, null, tree.top, "");
  const last = rows[rows.length - 1];
  if (y >= last.top + last.height) return line("", null, null, last.top + last.height, "");
  let row = rows.find((r) => y >= r.top && y < r.top + r.height);
  if (row === undefined) {
    row = rows.reduce((best, r) =>
      Math.abs(r.top + r.height / 2 - y) < Math.abs(best.top + best.height / 2 - y) ? r : best,
    );
  }
  const f = Math.min(1, Math.max(0, (y - row.top) / row.height));
  if (row.isDir) {
    const y0 = current?.kind === "into" && current.folder === row.path ? 0.18 : 0.28;
    if (f > y0 && f < 1 - y0) return inside(row.path) ? null : { kind: "into", folder: row.path };
  }
  const folder = parentOf(row.path);
  return f < 0.5
    ? line(folder, row.path, null, row.top, row.path)
    : line(folder, null, row.path, row.top + row.height, row.path);
}
