/**
 * The note on screen, kept across a reload of the page and a new start of the program (an update
 * restart among them): local storage holds the channel folder and the note's path while a note is
 * open, and the boot opens that note again once it has reopened the same channel, as the kept tabs
 * come back with it; a note gone meanwhile is not opened. A note closed, or a channel left with no
 * note open, clears it. A note whose file is not at its path is opened where it was renamed on
 * disk as the page went away: a synced note where the channel's sync finds it renamed, when it
 * does so within a while, a note of a channel kept here at the file beside it that holds what its
 * file last held. The note's id is kept with its path for this. A reload the page makes while keys
 * are held for the note opening next (the next tab's) keeps that note's place: the keys go to it.
 */
import { getNoteMeta, loadYjsState, noteExists, rebindNoteId } from "../../native/commands";
import { sha256Hex } from "../../native/sha256Hex";
import type { TreeNode } from "../../rules/treeOrder";
import type { AppStoreApi } from "../../store/appStore";
import { parentOf } from "../tree/fileTreeOps";

const KEY = "context.noteOnScreen";

interface Place {
  vault: string;
  path: string;
  /** The note's id, when it had one (a place kept before ids were kept has none). */
  id?: string;
}

/** How long a note missing at its path is waited for at a new path. */
const MOVED_WAIT_MS = 60_000;

/** The note the page's own reload keeps the place of, when not the open one (see `keepPlaceOverReload`). */
let reloadingTo: string | null = null;
/** Writes the place now, for the page's store (see `keepNoteOnScreen`). */
let writePlace = () => {};

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * Keeps the place of the open note current for the life of the page. From the page's hiding on,
 * the store changes as the page comes apart (its requests aborted), not as the person left it:
 * the place stays as it was, unless the page shows again from the back-forward cache.
 */
export function keepNoteOnScreen(store: AppStoreApi): () => void {
  let last = "";
  let hidden = false;
  const write = () => {
    if (hidden) return;
    const { vault, openNote } = store.getState();
    const note = reloadingTo === null || reloadingTo === openNote?.path ? openNote : { path: reloadingTo, id: null };
    const place =
      vault !== null && note !== null
        ? JSON.stringify({ vault: vault.path, path: note.path, ...(note.id ? { id: note.id } : {}) })
        : "";
    if (place === last) return;
    last = place;
    try {
      if (place === "") storage()?.removeItem(KEY);
      else storage()?.setItem(KEY, place);
    } catch {
      // A full or refused storage only costs the note's reopening after a reload.
    }
  };
  const hide = () => (hidden = true);
  const show = (event: PageTransitionEvent) => {
    if (!event.persisted) return;
    hidden = false;
    write();
  };
  // A page has a window; the store runs without one in the host's tests.
  const page = typeof window === "undefined" ? undefined : window;
  page?.addEventListener("pagehide", hide);
  page?.addEventListener("pageshow", show);
  const stop = store.subscribe(write);
  writePlace = write;
  return () => {
    if (writePlace === write) writePlace = () => {};
    stop();
    page?.removeEventListener("pagehide", hide);
    page?.removeEventListener("pageshow", show);
  };
}

/**
 * The page is about to reload itself with the keys typed for the note at `path`, opening in place
 * of the one shown: the reloaded page opens that note, in the open channel.
 */
export function keepPlaceOverReload(path: string): void {
  reloadingTo = path;
  writePlace();
}

function keptPlace(): Place | null {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(KEY) ?? "null");
    if (parsed !== null && typeof parsed === "object") {
      const { vault, path, id } = parsed as Record<string, unknown>;
      if (typeof vault === "string" && typeof path === "string")
        return { vault, path, ...(typeof id === "string" && id !== "" ? { id } : {}) };
    }
  } catch {
    // An unreadable place reopens nothing.
  }
  return null;
}

/** Whether a note was kept on screen by the page before, to be opened again at the start. */
export const noteKeptOnScreen = () => keptPlace() !== null;

/** Opens the note that was on screen before the reload, when its channel is the one open again. */
export async function reopenNoteOnScreen(store: AppStoreApi): Promise<void> {
  const place = keptPlace();
  const still = () => {
    const state = store.getState();
    // A note the person opened meanwhile, or is opening, wins over the kept one.
    return (
      place !== null && state.vault?.path === place.vault && state.openNote === null && state.openingNotePath === null
    );
  };
  if (place === null || !still()) return;
  const { path, id } = place;
  const there = await noteExists(path).catch(() => false);
  if (!still()) return;
  let found: string | null = there ? path : null;
  if (!there && id !== undefined)
    found =
      store.getState().openFolderIsSynced === false
        ? await keptMovedTo(store, id, path)
        : await movedTo(store, id, path, still);
  if (found === null || !still()) return;
  await store
    .getState()
    .openNoteByPath(found)
    .catch((error) => console.warn("[boot] could not reopen the note", error));
}

/**
 * The path the channel's map gives the note `id` other than `path`, once it does; null when
 * `still` stops holding or the wait runs out first.
 */
function movedTo(store: AppStoreApi, id: string, path: string, still: () => boolean): Promise<string | null> {
  const elsewhere = (map: ReadonlyMap<string, string>) => {
    for (const [at, docId] of map) if (docId === id && at !== path) return at;
    return null;
  };
  return new Promise((done) => {
    let settled = false;
    const check = () => {
      if (settled) return;
      const at = still() ? elsewhere(store.getState().docIdByPath) : null;
      if (at === null && still()) return;
      settle(at);
    };
    const settle = (at: string | null) => {
      settled = true;
      clearTimeout(timer);
      stop();
      done(at);
    };
    const timer = setTimeout(() => settle(null), MOVED_WAIT_MS);
    const stop = store.subscribe(check);
    check();
  });
}

/** The notes beside `path` in the tree as shown, `path` left out; none when its folder is not read. */
function notesBeside(store: AppStoreApi, path: string): string[] {
  const folder = parentOf(path);
  let node: TreeNode | undefined = store.getState().tree ?? undefined;
  for (const name of folder === "" ? [] : folder.split("/"))
    node = node?.children?.find((child) => child.isDir && child.name === name);
  return (node?.children ?? []).filter((c) => !c.isDir && c.path !== path && /\.md$/i.test(c.path)).map((c) => c.path);
}

type NoteMeta = { sha256?: unknown; id?: unknown } | null;

/**
 * In a channel kept here, the note `id` renamed as the page went away, before the page heard of
 * it: the note beside `path` the index holds under that id (renamed from its title, the rename's
 * answer lost with the page). Else, renamed on disk before the host's report of it came: the one
 * note beside `path` whose file holds what the note's file last held (its stored disk replica),
 * given the note's id so that its history, and what was typed into it, go along. Null when there
 * is none, or more than one.
 */
async function keptMovedTo(store: AppStoreApi, id: string, path: string): Promise<string | null> {
  const epoch = store.getState().vault?.epoch;
  if (epoch === undefined) return null;
  try {
    const beside: [string, NoteMeta][] = [];
    for (const other of notesBeside(store, path)) {
      const meta = (await getNoteMeta(other, epoch)) as NoteMeta;
      if (meta?.id === id) return other;
      beside.push([other, meta]);
    }
    const { diskReplica } = await loadYjsState(id, epoch, "replica");
    if (!diskReplica) return null;
    const Y = await import("yjs");
    const doc = new Y.Doc();
    Y.applyUpdate(doc, diskReplica);
    const hash = await sha256Hex(doc.getText("content").toString());
    doc.destroy();
    const same: [string, string][] = [];
    for (const [other, meta] of beside)
      if (meta?.sha256 === hash && typeof meta.id === "string") same.push([other, meta.id]);
    // A note with a history of its own is not a file just renamed.
    const only = same.length === 1 ? same[0] : undefined;
    if (only === undefined || (await loadYjsState(only[1], epoch, "replica")).diskReplica) return null;
    const [to] = only;
    await rebindNoteId(to, id, epoch);
    console.info("[boot] the note on screen was renamed on disk as the page went away; it opens at its new name");
    return to;
  } catch (error) {
    console.warn("[boot] could not look for where the note on screen was renamed", error);
    return null;
  }
}
