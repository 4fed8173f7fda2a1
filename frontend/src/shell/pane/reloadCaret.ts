/**
 * The cursor of the note on screen, and the keys typed, across a reload the page makes itself. The
 * page saves before it reloads, which takes a while under load: keys typed meanwhile are held (not
 * typed into an editor whose last history could miss both that save and what the next page reads),
 * and, with the cursor, kept in the tab's session storage as the page goes. The next page holds
 * them, and every key typed before its editor shows, and the note's opening there puts the cursor
 * back and types them at it.
 */
import type { EditorView } from "@codemirror/view";
import {
  dropTyping,
  holdTyping,
  holdingTyping,
  leaveTypingToNextEditor,
  takeTyping,
  tellNotTyped,
} from "../../editor/properties/typedAhead";

const KEY = "tavlen.reloadCaret";
/** How long the reloaded page holds keys for the note's editor at most. */
const RESUMED_HOLD_MS = 30_000;

interface Kept {
  docId: string;
  anchor: number;
  head: number;
  typed: string;
}

let onScreen: { docId: string; view: EditorView } | null = null;
/**
 * The note whose editor closed last and its cursor then: keys held for its next editor (the note
 * reopening at a new path) go with the page when it reloads before that editor shows.
 */
let left: { docId: string; anchor: number; head: number } | null = null;
/** What the reload before this page kept, until the note's opening takes it, and its keys' hold. */
let resumed: Kept | null = null;
let resumedHold = 0;

const caretOf = (docId: string, view: EditorView) => {
  const { anchor, head } = view.state.selection.main;
  return { docId, anchor, head };
};

/** Names the editor on screen and its note; answers the stop. */
export function showingForReload(docId: string, view: EditorView): () => void {
  const own = { docId, view };
  onScreen = own;
  left = null;
  return () => {
    if (onScreen !== own) return;
    onScreen = null;
    left = caretOf(docId, view);
  };
}

/** The page is about to reload: from now on keys are held, and they go with the cursor as it goes. */
export function keepCaretOverReload(): void {
  const shown = onScreen ? caretOf(onScreen.docId, onScreen.view) : left;
  // With no editor on screen, only keys already held for the next one have somewhere to go.
  if (shown === null || (onScreen === null && !holdingTyping())) return;
  const { anchor, head } = shown;
  if (!holdingTyping()) holdTyping();
  window.addEventListener(
    "pagehide",
    () => {
      const kept: Kept = { docId: shown.docId, anchor, head, typed: takeTyping() };
      try {
        sessionStorage.setItem(KEY, JSON.stringify(kept));
      } catch (error) {
        console.warn("[pane] the cursor and keys could not be kept over the reload", error);
      }
    },
    { once: true },
  );
}

/** The keys the page's first inline script held while this script loaded (see index.html). */
interface KeysBeforeScript {
  text: string;
  stop(): void;
}

/** Ends the inline script's hold of the keys; answers what it held. */
function takeKeysBeforeScript(): string {
  const held = (window as { tavlenKeysBeforeScript?: KeysBeforeScript }).tavlenKeysBeforeScript;
  if (held === undefined) return "";
  held.stop();
  return typeof held.text === "string" ? held.text : "";
}

/**
 * At the page's start: what the reload before kept is taken, and its keys held for the note's
 * editor, with those typed before this script ran after them.
 */
export function resumeAfterReload(): void {
  // In the same step as the hold below begins: no key falls between the two.
  const early = takeKeysBeforeScript();
  let kept: Kept | null;
  try {
    const text = sessionStorage.getItem(KEY);
    if (text === null) return;
    sessionStorage.removeItem(KEY);
    kept = JSON.parse(text) as Kept;
  } catch {
    kept = null;
  }
  if (typeof kept?.docId !== "string" || !Number.isInteger(kept.anchor) || !Number.isInteger(kept.head)) {
    if (early) tellNotTyped(early, "while the page reloaded");
    return;
  }
  resumed = kept;
  resumedHold = holdTyping((typeof kept.typed === "string" ? kept.typed : "") + early);
  // The page's start (its channel, its tree, then the note) takes longer than a reopen under load.
  leaveTypingToNextEditor(RESUMED_HOLD_MS);
}

/** The cursor the reload kept for `docId`, once (its keys are held until that editor takes them). */
export function takeReloadCaret(docId: string): { anchor: number; head: number } | null {
  const kept = resumed;
  if (kept === null) return null;
  resumed = null;
  if (kept.docId === docId) return kept;
  // Another note opened first: the keys were for the one the page showed, and a line says so;
  // a hold begun since (a new note's name) is not theirs.
  if (holdingTyping(resumedHold)) dropTyping();
  return null;
}
