// The header's per-view focus hooks, and adding a property from the title, the panel or a key.
import type { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { findFrontmatterBlock } from "./frontmatter";
import { parseProperties } from "./parseProperties";
import { addEntry, newPropertyKey, type PropertyChange } from "./propertyEdits";
import { propertiesMode } from "./propertiesMode";

/** The title's state as the person left it: the name being typed and its selection. */
export interface TitleDraft {
  /** The name typed and not committed; null when the field still shows the note's own name. */
  typed: string | null;
  from: number;
  to: number;
}

/** What the title and the panel of one view register so keys can move focus between them. */
export interface HeaderFocus {
  focusTitle?: (select: boolean) => boolean;
  /** See `handOnTitle`. */
  handOnTitle?: () => TitleDraft | null;
  focusFirstProperty?: () => boolean;
  focusLastProperty?: () => boolean;
  /** The key of a property whose name field should take focus once it shows. */
  pendingNameFocus?: string;
  /** Unfolds the properties (on every note, as the bar's fold does). */
  showProperties?: () => void;
}

const hooks = new WeakMap<EditorView, HeaderFocus>();

/** The focus hooks of a view, made on first use. */
export function headerFocus(view: EditorView): HeaderFocus {
  let found = hooks.get(view);
  if (!found) hooks.set(view, (found = {}));
  return found;
}

/** Focuses the title; false when there is none. */
export const focusTitle = (view: EditorView, select = true) => headerFocus(view).focusTitle?.(select) ?? false;
/**
 * The title's draft when the title has the keyboard (else null), which that title then never
 * commits: the note's next editor, opening in place of this one, takes it on.
 */
export const handOnTitle = (view: EditorView) => headerFocus(view).handOnTitle?.() ?? null;
/** Focuses the first property's value; false when there is none. */
export const focusFirstProperty = (view: EditorView) => headerFocus(view).focusFirstProperty?.() ?? false;
/** Focuses the last property's value; false when there is none. */
export const focusLastProperty = (view: EditorView) => headerFocus(view).focusLastProperty?.() ?? false;

/** Writes property changes as one transaction, without scrolling. */
export function dispatchProperties(view: EditorView, changes: PropertyChange[]) {
  if (changes.length === 0) return;
  view.dispatch({ changes, userEvent: "input.properties", scrollIntoView: false });
}

/** The position of the first body line: just after the block, or 0 without one. */
export function firstBodyLine(view: EditorView): number {
  return bodyStart(view.state.doc);
}

/** Where a note's body begins in `doc`: after its properties block, else at its start. */
export function bodyStart(doc: Text): number {
  const block = findFrontmatterBlock(doc);
  return block ? Math.min(block.to + 1, doc.length) : 0;
}

/**
 * Adds a property "property" (or the next free "property N") with an empty value, and asks for
 * its name field to take focus, unfolding the properties when they are folded. Nothing in a read-only editor or when the block cannot be read.
 */
export function addProperty(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  const block = findFrontmatterBlock(view.state.doc);
  const parse = block ? parseProperties(view.state.doc, block) : null;
  if (parse && !parse.ok) return false;
  const entries = parse?.ok ? parse.entries : [];
  const key = newPropertyKey(entries.map((e) => e.key));
  headerFocus(view).pendingNameFocus = key;
  dispatchProperties(view, addEntry(block, entries, key, { kind: "text", value: "" }));
  // Folded, the new row would not show and the focus would stay where it was (in the title, whose
  // text the next keys would replace): the properties open for its name to take the focus.
  if (view.state.facet(propertiesMode) === "hidden") headerFocus(view).showProperties?.();
  return true;
}
