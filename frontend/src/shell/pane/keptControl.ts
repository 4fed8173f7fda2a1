// The control of a note's header (its "Add property" button, a property's field) that has the
// keyboard as the note's editor gives way to the next one while the note stays open (renamed by
// its title, which commits as Tab leaves it): the next editor puts the keyboard back on the same
// control, where it took the keyboard itself and the keys typed on the control went into its text.
import type { EditorView } from "@codemirror/view";
import { focusableIn } from "../focusTrap";

/** A control among the editor's own: its place among them and what it shows, to find it again. */
interface ControlPlace {
  docId: string;
  index: number;
  name: string;
}

/** How many frames the next editor waits for its header to show the control. */
const FRAMES = 30;

let kept: ControlPlace | null = null;

const controlsOf = (view: EditorView) => focusableIn(view.contentDOM);
const nameOf = (el: Element) =>
  `${el.tagName} ${el.getAttribute("aria-label") ?? ""} ${(el.textContent ?? "").trim().slice(0, 60)}`;

/**
 * Keeps the control of `view` that has the keyboard, for the note `docId`'s next editor; with no
 * view (the note closed), none is kept. The title and the text are not kept here: they have their
 * own ways on (a hold of the keys typed).
 */
export function keepControl(view: EditorView | null, docId: string | null): void {
  const at = document.activeElement;
  kept = null;
  if (view === null || docId === null) return;
  if (!(at instanceof HTMLElement) || at.classList.contains("inline-title-input")) return;
  if (!view.contentDOM.contains(at)) return;
  const index = controlsOf(view).indexOf(at);
  if (index >= 0) kept = { docId, index, name: nameOf(at) };
}

/** Whether a control is kept for the note `docId`'s next editor. */
export function controlKept(docId: string): boolean {
  return kept?.docId === docId;
}

/**
 * Puts the keyboard back on the control kept for `docId` once `view` shows it (its header draws in
 * a later frame), unless the person has put the keyboard somewhere meanwhile; when it does not
 * show, `otherwise` runs (the editor takes the keyboard). Answers the stop.
 */
export function focusKeptControl(view: EditorView, docId: string, otherwise: () => void): () => void {
  const place = kept;
  kept = null;
  if (place?.docId !== docId) return () => {};
  let frames = 0;
  let frame = 0;
  const attempt = () => {
    const at = document.activeElement;
    if (at !== null && at !== document.body) return;
    const control = controlsOf(view)[place.index];
    if (control !== undefined && nameOf(control) === place.name) control.focus();
    else if (++frames < FRAMES) frame = requestAnimationFrame(attempt);
    else otherwise();
  };
  attempt();
  return () => cancelAnimationFrame(frame);
}
