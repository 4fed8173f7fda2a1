/**
 * The note on screen of a channel kept on this computer, renamed on disk by another program (a file
 * manager), or its folder renamed: the host reports the note's path removed (or the folder above it
 * changed) and the file it became as a note that changed. A reported note holding what the open
 * note's file last held, or what its editor holds now, is where it went: its index row takes the
 * note's id, and the tabs, the open note and its editor follow it there, as a rename from the file
 * tree does. Reports within 2.5 s of the removal are looked at. A file holding what the index last
 * held for the note's file is where it went too: the editor may not have read an outside change
 * yet (its merge found the file already renamed, from its title or on disk). A synced channel's
 * sync judges its renames itself (its delete drain), and the open note follows that.
 */
import { getNoteMeta, noteExists, readNote, rebindNoteId } from "../../native/commands";
import type { FileChange } from "../../native/events";
import { isolateName } from "../../native/isolate";
import type { AppStoreApi } from "../../store/appStore";
import { afterPaneDraws } from "../../store/paneDrawing";
import { matchRename, matchUnwrittenEmpty } from "../../sync/renameMatch";
import { isAtOrBelow } from "../tree/fileTreeOps";

const LOOK_MS = 2_500;
/** The longest the open note's hash waits for the note to show. */
const NOTE_AFTER_OPENING_MS = 1_000;

/**
 * The texts of the open note's file as its editor knows them (last agreed, now): the note `docId`
 * at `path`, or where it was open last when its opening at `path` found no file; null when unknown.
 */
export type OpenNoteTexts = (path: string, docId: string) => string[] | null;

interface Left {
  /** The note's path, and the change above it that reported it gone (the path itself, or its folder). */
  path: string;
  by: string;
  docId: string;
  epoch: number;
  texts: string[];
  /** The index's hash of the note's file before it went, when known. */
  hash: string | null;
  until: number;
}

/** The index's hash of the open note's file, as last asked: when the note opened there and when it changed. */
interface Known {
  path: string;
  epoch: number;
  hash: string;
}

/** The hash a note's meta names: undefined without a row, null when it has none. */
async function hashOf(asked: Promise<unknown>): Promise<string | null | undefined> {
  const meta = (await asked) as { sha256?: unknown } | null;
  if (!meta) return undefined;
  return typeof meta.sha256 === "string" && meta.sha256 ? meta.sha256 : null;
}

/** The index's hash of the file at `path`; null when it has none (or no row, or the question failed). */
const indexHash = (path: string, epoch: number) => hashOf(getNoteMeta(path, epoch));

/** The follower of one page: hand it every `files-changed` batch of the channel on screen; `stop` ends it. */
export function followRenamesOnDisk(
  store: AppStoreApi,
  texts: OpenNoteTexts,
): ((changes: FileChange[]) => void) & { stop(): void } {
  let left: Left | null = null;
  let known: Known | null = null;
  let queue: Promise<void> = Promise.resolve();
  const run = (step: () => Promise<void>) => {
    queue = queue.then(step).catch((error) => console.warn("[pane] following a rename on disk failed", error));
  };

  /** How many change batches came: one since an opening makes its meta stale for the hash. */
  let batches = 0;

  /**
   * Asks the index's hash of the open note's file (in a channel kept here); `opened` is the meta
   * its opening had from the host, which answers for it when no change came since.
   */
  async function remember(opened: Promise<unknown> | null = null): Promise<void> {
    const { openNote: note, vault, openFolderIsSynced } = store.getState();
    if (note === null || vault === null || openFolderIsSynced !== false) return;
    const hash = await (opened === null ? indexHash(note.path, vault.epoch) : hashOf(opened)).catch(() => undefined);
    if (typeof hash === "string") known = { path: note.path, epoch: vault.epoch, hash };
  }
  // Taken once the note shows, from the meta its opening asked for at the click.
  const unsubscribe = store.subscribe((now, before) => {
    const opening = now.openNote?.path;
    if (opening === undefined || opening === before.openNote?.path || now.vault === null) return;
    const opened = now.openedMeta(opening, now.vault.epoch);
    const at = batches;
    void afterPaneDraws(opening, NOTE_AFTER_OPENING_MS).then(() => run(() => remember(at === batches ? opened : null)));
  });

  async function handle(changes: FileChange[]): Promise<void> {
    const state = store.getState();
    const note = state.openNote;
    const vault = state.vault;
    if (vault === null || note === null || state.openFolderIsSynced !== false) return;
    const hash = known?.path === note.path && known.epoch === vault.epoch ? known.hash : null;
    if (left !== null && (left.epoch !== vault.epoch || left.path !== note.path || Date.now() > left.until))
      left = null;
    if (left === null) {
      // Its own removal first: a folder above it is reported too when its other files changed.
      const by =
        changes.find((c) => c.kind === "removed" && c.path === note.path) ??
        changes.find((c) => c.kind === "tree" && (c.path === "" || isAtOrBelow(note.path, c.path)));
      if (by === undefined) {
        // Changed outside: the index holds its new text.
        if (changes.some((c) => c.kind === "modified" && c.path === note.path)) await remember();
        return;
      }
      if (!note.id || (await noteExists(note.path, vault.epoch).catch(() => true))) return;
      const held = texts(note.path, note.id);
      if (held === null && hash === null) return;
      left = {
        path: note.path,
        by: by.path,
        docId: note.id,
        epoch: vault.epoch,
        texts: held ?? [],
        hash,
        until: Date.now() + LOOK_MS,
      };
    }
    const from = left;
    const candidates = changes.filter((c) => c.kind === "modified" && c.path !== from.path).map((c) => c.path);
    if (candidates.length === 0) return;
    const lookup = {
      indexHash: (path: string) => indexHash(path, from.epoch),
      readNow: (path: string) => readNote(path, from.epoch),
    };
    for (const text of new Set(from.texts)) {
      const match = await matchRename(text, from.path, candidates, lookup);
      if (match === null || match === "ambiguous") continue;
      left = null;
      await follow(from, match.path);
      return;
    }
    // The one file holding what the index last held for the note's file.
    if (from.hash !== null) {
      const same: string[] = [];
      for (const path of candidates)
        if ((await lookup.indexHash(path).catch(() => undefined)) === from.hash) same.push(path);
      if (same.length === 1) {
        left = null;
        await follow(from, same[0]!);
        return;
      }
    }
    // Its file held nothing yet while its editor was typed in: it went to the one empty file.
    const [agreed, now] = from.texts;
    if (agreed !== "" || !now) return;
    const match = await matchUnwrittenEmpty(candidates, lookup);
    if (match === null || match === "ambiguous") return;
    left = null;
    await follow(from, match.path);
  }

  async function follow(from: Left, to: string): Promise<void> {
    // The host indexed the file as a note of its own: it keeps the note's id, and so its history.
    // Without it the file's row has an id of its own, which the history is not under: the note
    // stays where it is, and its typed text is kept as for a file deleted.
    try {
      await rebindNoteId(to, from.docId, from.epoch);
    } catch (error) {
      console.warn(`[pane] couldn't keep the note's id for ${isolateName(to)}; the note stays where it was`, error);
      return;
    }
    const state = store.getState();
    if (state.vault?.epoch !== from.epoch || state.openNote?.path !== from.path) return;
    // A folder renamed takes every tab below it along; a note renamed, its own.
    const rest = from.by === from.path || from.by === "" ? "" : from.path.slice(from.by.length);
    const movedFolder = rest !== "" && to.endsWith(rest) ? to.slice(0, to.length - rest.length) : null;
    console.info(`[pane] ${isolateName(from.path)} was renamed on disk to ${isolateName(to)}; the note follows it`);
    if (movedFolder !== null) state.followNoteRename(from.by, movedFolder);
    else state.followNoteRename(from.path, to);
  }

  const take = (changes: FileChange[]) => {
    batches++;
    run(() => handle(changes));
  };
  return Object.assign(take, { stop: unsubscribe });
}
