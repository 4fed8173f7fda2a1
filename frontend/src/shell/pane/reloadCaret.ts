/**
 * The cursor of the note on screen, and the keys typed, across a reload the page makes itself. The
 * page saves before it reloads, which takes a while under load: keys typed meanwhile are held (not
 * typed into an editor whose last history could miss both that save and what the next page reads),
 * and, with the cursor, kept in the tab's session storage as the page goes. The next page holds
 * them, and every key typed before its editor shows, and the note's opening there puts the cursor
 * back and types them at it. Keys held for the next note's text (Ctrl+Tab, a row clicked) as the
 * page goes are kept for that note, by its path, and typed at its body's start there.
 */
import type { EditorView } from "@codemirror/view";
import {
  HOLD_MS,
  dropTyping,
  holdTyping,
  holdingTyping,
  leaveTypingToNextEditor,
  takeTyping,
  tellNotTyped,
  typingHeldForAnother,
  typingHeldForNote,
} from "../../editor/properties/typedAhead";

const KEY = "tavlen.reloadCaret";
/** How long the reloaded page holds keys for the note's editor at most. */
const RESUMED_HOLD_MS = 30_000;

/** The keys typed for the note the page showed, and its cursor. */
interface KeptCaret {
  docId: string;
  anchor: number;
  head: number;
  typed: string;
}
/** The keys typed for the note at `path`, which was opening in place of the one shown. */
interface KeptForNote {
  path: string;
  typed: string;
}
type Kept = KeptCaret | KeptForNote;

interface Caret {
  docId: string;
  path: string;
  anchor: number;
  head: number;
}

let onScreen: { docId: string; path: string; view: EditorView } | null = null;
/**
 * The note whose editor closed last and its cursor then: keys held for its next editor (the note
 * reopening at a new path) go with the page when it reloads before that editor shows.
 */
let left: Caret | null = null;
/** What the reload before this page kept, until the note's opening takes it, and its keys' hold. */
let resumed: Kept | null = null;
let resumedHold = 0;

const caretOf = ({ docId, path, view }: { docId: string; path: string; view: EditorView }): Caret => {
  const { anchor, head } = view.state.selection.main;
  return { docId, path, anchor, head };
};

/** Names the editor on screen and its note (at `path`); answers the stop. */
export function showingForReload(docId: string, path: string, view: EditorView): () => void {
  const own = { docId, path, view };
  onScreen = own;
  left = null;
  return () => {
    if (onScreen !== own) return;
    onScreen = null;
    left = caretOf(own);
  };
}

/**
 * The page is about to reload: from now on keys are held, and they go with the cursor as it goes.
 * Answers the path of the note they are held for when that is not the note shown (the next tab's,
 * still opening), which the reloaded page is to open; else null.
 */
export function keepCaretOverReload(): string | null {
  const shown = onScreen ? caretOf(onScreen) : left;
  // Keys held for the text of a note opening in place of the one shown are that note's: the cursor
  // of the one left is not theirs.
  const next = typingHeldForNote();
  const forNext = next !== null && (shown === null || typingHeldForAnother(shown.path)) ? next : null;
  // With no editor on screen, only keys already held for the next one have somewhere to go.
  if (forNext === null && (shown === null || (onScreen === null && !holdingTyping()))) return null;
  const caret = forNext === null ? shown : null;
  // The reload holds them from now on, those held so far among them: a rename or an opening that
  // ends as the page comes apart (its request cut off) takes none of them into the page going.
  holdTyping(takeTyping(), HOLD_MS, forNext ?? undefined);
  window.addEventListener(
    "pagehide",
    () => {
      const typed = takeTyping();
      const kept: Kept =
        caret === null
          ? { path: forNext!, typed }
          : { docId: caret.docId, anchor: caret.anchor, head: caret.head, typed };
      try {
        sessionStorage.setItem(KEY, JSON.stringify(kept));
      } catch (error) {
        console.warn("[pane] the cursor and keys could not be kept over the reload", error);
      }
    },
    { once: true },
  );
  return forNext;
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
    kept = keptFrom(JSON.parse(text));
  } catch {
    kept = null;
  }
  if (kept === null) {
    if (early) tellNotTyped(early, "while the page reloaded");
    return;
  }
  resumed = kept;
  resumedHold = holdTyping(kept.typed + early, HOLD_MS, "path" in kept ? kept.path : undefined);
  // The page's start (its channel, its tree, then the note) takes longer than a reopen under load.
  leaveTypingToNextEditor(RESUMED_HOLD_MS);
}

/** What the reload before kept, read from the session storage: null when it is not that. */
function keptFrom(value: unknown): Kept | null {
  if (value === null || typeof value !== "object") return null;
  const { docId, path, anchor, head, typed } = value as Record<string, unknown>;
  const text = typeof typed === "string" ? typed : "";
  if (typeof path === "string") return { path, typed: text };
  if (typeof docId !== "string" || !Number.isInteger(anchor) || !Number.isInteger(head)) return null;
  return { docId, anchor: anchor as number, head: head as number, typed: text };
}

/**
 * The cursor the reload kept for the note `docId` at `path`, once (its keys are held until that
 * editor takes them); null also for keys kept for that note with no cursor, typed at its body's start.
 */
export function takeReloadCaret(docId: string, path: string): { anchor: number; head: number } | null {
  const kept = resumed;
  if (kept === null) return null;
  resumed = null;
  if ("path" in kept ? kept.path === path : kept.docId === docId) return "path" in kept ? null : kept;
  // Another note opened first: the keys were for the one the page showed, and a line says so;
  // a hold begun since (a new note's name) is not theirs.
  if (holdingTyping(resumedHold)) dropTyping();
  return null;
}
