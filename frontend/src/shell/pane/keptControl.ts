// The control of a note's header (its "Add property" button, a property's field) that has the
// keyboard as the note's editor gives way to the next one while the note stays open (renamed by
// its title, which commits as Tab leaves it): the next editor puts the keyboard back on the same
// control, where it took the keyboard itself and the keys typed on the control went into its text.
// The keys typed until the control shows again are held and then typed on it, where they fell on
// the page's body and were lost.
import type { EditorView } from "@codemirror/view";
import { dropTyping, holdKeysForControl, holdingTyping, typeHeldOnControl } from "../../editor/properties/typedAhead";
import { focusableIn, trapTab } from "../keys/focusTrap";
import { controlKeySort } from "../keys/keysAhead";

/** A control among the editor's own: its place among them and what it shows, to find it again, and the hold of the keys for it. */
interface ControlPlace {
  docId: string;
  index: number;
  name: string;
  hold: number | null;
}

/** How many frames the next editor waits for its header to show the control. */
const FRAMES = 30;

let kept: ControlPlace | null = null;

const controlsOf = (view: EditorView) => focusableIn(view.contentDOM);
const nameOf = (el: Element) =>
  `${el.tagName} ${el.getAttribute("aria-label") ?? ""} ${(el.textContent ?? "").trim().slice(0, 60)}`;

/** Ends the hold of the keys kept for a control that does not take them: a line shows them. */
const dropHeld = (place: ControlPlace | null) => {
  if (place?.hold != null && holdingTyping(place.hold)) dropTyping();
};

/** Tab typed for the control, typed again on it: the keyboard goes on to the page's next stop. */
const tabOn = (from: HTMLElement, back: boolean) => trapTab(focusableIn(document.body), from, back)?.focus();

/**
 * Keeps the control of `view` that has the keyboard, for the note `docId`'s next editor, and
 * holds the keys typed from now on for it (unless keys are held already); with no view (the note
 * closed), none is kept. The title and the text are not kept here: they have their own ways on (a
 * hold of the keys typed).
 */
export function keepControl(view: EditorView | null, docId: string | null): void {
  const at = document.activeElement;
  dropHeld(kept);
  kept = null;
  if (view === null || docId === null) return;
  if (!(at instanceof HTMLElement) || at.classList.contains("inline-title-input")) return;
  if (!view.contentDOM.contains(at)) return;
  const index = controlsOf(view).indexOf(at);
  if (index < 0) return;
  const hold = holdingTyping() ? null : holdKeysForControl(controlKeySort);
  kept = { docId, index, name: nameOf(at), hold };
}

/** Whether a control is kept for the note `docId`'s next editor. */
export function controlKept(docId: string): boolean {
  return kept?.docId === docId;
}

/**
 * Puts the keyboard back on the control kept for `docId` once `view` shows it (its header draws in
 * a later frame) and types on it the keys held for it, unless the person has put the keyboard
 * somewhere meanwhile; when it does not show, `otherwise` runs (the editor takes the keyboard).
 * Keys held for a control that does not take the keyboard get the line saying they were not
 * typed. Answers the stop.
 */
export function focusKeptControl(view: EditorView, docId: string, otherwise: () => void): () => void {
  const place = kept;
  kept = null;
  if (place?.docId !== docId) {
    dropHeld(place);
    return () => {};
  }
  let frames = 0;
  let frame = 0;
  const attempt = () => {
    const at = document.activeElement;
    if (at !== null && at !== document.body) return dropHeld(place);
    const control = controlsOf(view)[place.index];
    if (control !== undefined && nameOf(control) === place.name) {
      control.focus();
      if (place.hold !== null) void typeHeldOnControl(place.hold, control, tabOn);
    } else if (++frames < FRAMES) frame = requestAnimationFrame(attempt);
    else {
      dropHeld(place);
      otherwise();
    }
  };
  attempt();
  return () => {
    cancelAnimationFrame(frame);
    dropHeld(place);
  };
}
