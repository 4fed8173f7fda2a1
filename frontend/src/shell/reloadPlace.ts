/**
 * The note on screen, kept across a reload of the page and a new start of the program (an update
 * restart among them): local storage holds the channel folder and the note's path while a note is
 * open, and the boot opens that note again once it has reopened the same channel, as the kept tabs
 * come back with it; a note gone meanwhile is not opened. A note closed, or a channel left with no
 * note open, clears it. A synced note whose file is not at its path is opened where the channel's
 * sync finds it renamed, when it does so within a while: the note's id is kept with its path.
 */
import { noteExists } from "../native/commands";
import type { AppStoreApi } from "../store/appStore";

const KEY = "context.noteOnScreen";

interface Place {
  vault: string;
  path: string;
  /** The note's id, when it had one (a place kept before ids were kept has none). */
  id?: string;
}

/** How long a note missing at its path is waited for at a new path. */
const MOVED_WAIT_MS = 60_000;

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
    const place =
      vault !== null && openNote !== null
        ? JSON.stringify({ vault: vault.path, path: openNote.path, ...(openNote.id ? { id: openNote.id } : {}) })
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
  return () => {
    stop();
    page?.removeEventListener("pagehide", hide);
    page?.removeEventListener("pageshow", show);
  };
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
  const found = there ? path : id === undefined ? null : await movedTo(store, id, path, still);
  if (found === null) return;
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
