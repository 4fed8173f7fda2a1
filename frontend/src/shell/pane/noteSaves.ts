/**
 * The open note's saves that the page's ends ask for: Mod+S writes it now; a quit and Mod+R write it
 * as a final save (even when its history misses an edit) and wait for the write, bounded so that a
 * stuck write never keeps the page from quitting or reloading.
 */
import { commitTypedTitles } from "../../editor/properties/titleRename";
import { dropTyping, holdingTyping, typeHeldIntoNote } from "../../editor/properties/typedAhead";
import { inWindowDoor } from "../../native/transport";
import { keepCaretOverReload } from "./reloadCaret";
import { keepPlaceOverReload } from "../boot/reloadPlace";
import { paneNotes } from "./paneNotes";

const RELOAD_WAIT_MS = 3000;

/** Writes the open note now, when a write is waiting. */
export function saveOpenNote(): Promise<void> {
  return paneNotes.currentBridge()?.flushEgest() ?? Promise.resolve();
}

/** The final save of the open note, as a quit or a reload makes it. */
export function saveOpenNoteFinal(): Promise<void> {
  return paneNotes.currentBridge()?.flushEgest({ final: true }) ?? Promise.resolve();
}

// The quiet wait ends well inside the quit's bound for this step.
const QUIET_MS = 300;
const QUIET_WAIT_MS = 2000;

/**
 * Settles once no key has reached the page for `quietMs` (or after `maxMs` in any case). A quit
 * comes from outside the page, so it can overtake keys the web view still holds for it; they reach
 * the page one after another, and waiting for a quiet moment lets them into the note first.
 */
export function inputQuiet(
  target: Pick<Document, "addEventListener" | "removeEventListener"> = document,
  quietMs = QUIET_MS,
  maxMs = QUIET_WAIT_MS,
): Promise<void> {
  return new Promise((done) => {
    let quiet: ReturnType<typeof setTimeout>;
    const end = () => {
      clearTimeout(quiet);
      clearTimeout(ceiling);
      for (const type of ["keydown", "input"]) target.removeEventListener(type, onInput, true);
      done();
    };
    const onInput = () => {
      clearTimeout(quiet);
      quiet = setTimeout(end, quietMs);
    };
    const ceiling = setTimeout(end, maxMs);
    for (const type of ["keydown", "input"]) target.addEventListener(type, onInput, true);
    onInput();
  });
}

/** The window's mark behind the keys still on their way when it asks the page to quit: F24 sent without a key code. */
const isInputMark = (event: KeyboardEvent) => event.keyCode === 135 && event.code === "Unidentified";
const MARK_WAIT_MS = 2500;
const MARK_WAIT_MAX_MS = 4000;
const KEY_GAP_MS = 1000;
let markSeenAt = Number.NEGATIVE_INFINITY;
let keyAt = Number.NEGATIVE_INFINITY;
const markWaiters = new Set<() => void>();

/** Watches for the window's input mark for the life of the page; it is no key of the person's. */
export function watchInputMark(target: Pick<Document, "addEventListener"> = document): void {
  target.addEventListener(
    "keydown",
    (event) => {
      keyAt = performance.now();
      if (!isInputMark(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      markSeenAt = performance.now();
      for (const done of [...markWaiters]) done();
    },
    true,
  );
}

/**
 * Settles once the window's input mark has reached the page (every key typed before the quit has
 * then reached it too). The mark may come just before the request that it follows, so one seen in
 * the last second counts. Without it the wait ends after `waitMs`, or later while keys still come
 * (a busy page takes them one by one), until a second has passed without one; by `maxMs` at most.
 */
export function inputMarkSeen(waitMs = MARK_WAIT_MS, maxMs = MARK_WAIT_MAX_MS): Promise<void> {
  const asked = performance.now();
  if (asked - markSeenAt < 1000) return Promise.resolve();
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout>;
    const done = () => {
      clearTimeout(timer);
      markWaiters.delete(done);
      resolve();
    };
    const check = () => {
      const now = performance.now();
      const end = Math.min(asked + maxMs, Math.max(asked + waitMs, keyAt + KEY_GAP_MS));
      if (now < end) return void (timer = setTimeout(check, end - now));
      console.warn(`[lifecycle] the keys on their way did not all reach the note within ${Math.round(now - asked)} ms`);
      done();
    };
    markWaiters.add(done);
    timer = setTimeout(check, waitMs);
  });
}

/**
 * The quit's wait for the keys on their way to the open note: the window marks their end; a tab
 * has only a quiet moment to go by. Settles at once with no note open and no keys held for one.
 */
export function keysReachedOpenNote(): Promise<void> {
  if (paneNotes.currentBridge() === null && !holdingTyping()) return Promise.resolve();
  return inWindowDoor() ? inputMarkSeen() : inputQuiet();
}

// How long a quit waits for the note that held keys are for, when it is reopening (renamed,
// moved, a link followed): well inside the quit's bound for saving it.
const HELD_NOTE_WAIT_MS = 1500;

/** Settles once a note is open, or after `ms`. */
function noteOpen(ms: number): Promise<void> {
  const until = performance.now() + ms;
  return new Promise((done) => {
    const check = () =>
      paneNotes.currentBridge() !== null || performance.now() >= until ? done() : void setTimeout(check, 20);
    check();
  });
}

/**
 * The quit's save of the open note: a final save; then a name typed in its title and not yet
 * committed renames it (its text is on disk first, and the rename moves it); then the keys held
 * while a rename runs are typed into the note, and one more final save takes them and the keys
 * that came meanwhile, at the name the note now has. Keys held for a note still reopening wait
 * for it a moment; those no note takes are said not to be typed, never dropped without a word.
 */
export async function saveOpenNoteOnQuit(): Promise<void> {
  if (paneNotes.currentBridge() === null && holdingTyping()) await noteOpen(HELD_NOTE_WAIT_MS);
  if (paneNotes.currentBridge() === null) return dropTyping();
  await saveOpenNoteFinal();
  await commitTypedTitles().catch((error) => console.warn("[lifecycle] could not commit the typed name", error));
  // Keys held for the body while a rename runs have no later editor to go to.
  const bridge = paneNotes.currentBridge();
  if (bridge !== null) typeHeldIntoNote(bridge);
  else dropTyping();
  await saveOpenNoteFinal();
}

/** Throws when a write of the open note failed and has not been made good since. */
export function assertOpenNoteSaved(): void {
  const failures = paneNotes.currentBridge()?.pendingWriteFailures ?? 0;
  if (failures > 0) throw new Error("the open note could not be saved");
}

/** Saves the open note as a final save, then reloads the page (also when the save failed or hung). */
export async function reloadAfterSave(reload: () => void = () => location.reload()): Promise<void> {
  // Keys typed from here on go to the reloaded page's editor, at the cursor kept now; those held
  // for the note opening next, to that note, which the reloaded page opens.
  const keysFor = keepCaretOverReload();
  if (keysFor !== null) keepPlaceOverReload(keysFor);
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    await Promise.race([
      saveOpenNoteFinal(),
      new Promise<void>((done) => {
        timer = setTimeout(() => {
          console.warn(`flush before reload took longer than ${RELOAD_WAIT_MS} ms; reloading without it`);
          done();
        }, RELOAD_WAIT_MS);
      }),
    ]);
  } catch (error) {
    console.warn("flush before reload failed", error);
  } finally {
    clearTimeout(timer);
  }
  reload();
}

/**
 * Saves the open note as the tab reloads or closes, where the page cannot wait for a write: the
 * text goes with a request that outlives the page. A text too large for such a request has the
 * browser ask before leaving while the save runs (in a tab; the window's own reload and quit save
 * before they go). Answers the function that stops watching.
 */
export function saveOnLeavingPage(
  target: Pick<Window, "addEventListener" | "removeEventListener"> = window,
): () => void {
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    const bridge = paneNotes.currentBridge();
    if (bridge === null || bridge.saveOnUnload() || inWindowDoor()) return;
    void saveOpenNoteFinal().catch((error) => console.warn("flush before leaving failed", error));
    event.preventDefault();
  };
  const onPageHide = () => void paneNotes.currentBridge()?.saveOnUnload();
  target.addEventListener("beforeunload", onBeforeUnload);
  target.addEventListener("pagehide", onPageHide);
  return () => {
    target.removeEventListener("beforeunload", onBeforeUnload);
    target.removeEventListener("pagehide", onPageHide);
  };
}
