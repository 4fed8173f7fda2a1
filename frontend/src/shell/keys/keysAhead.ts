// Keys typed right after a shortcut or button that opens another note, before that note can take
// the keyboard, are held for it (see typedAhead): a new note's title types them as its name; the
// tab opened in place of a closed one, or the next one by Ctrl+Tab, types them into its text.
// Where they were typed, they went into the note left behind, the tree's type-ahead or nowhere.
// Those typed on a clicked tree row before its note's editor takes the keyboard go into the note.
import {
  HOLD_MS,
  dropTyping,
  editableField,
  holdForNote,
  holdKeysForEditor,
  holdSetsAside,
  holdTypingForTitle,
  holdingTyping,
  insertInto,
  keyboardHeldOffPage,
  leaveTypingToNextEditor,
  setTypingAside,
  takeTyping,
  tellIfNotTyped,
  tellNotTyped,
  typeHeldInto,
  typingHeldForAnotherTitle,
  type HeldKeySort,
  type HeldTyping,
} from "../../editor/properties/typedAhead";
import { renameByTitle } from "../../editor/properties/titleRename";
import { notify } from "../../bridge/notices";
import { noteExists } from "../../native/commands";
import type { AppStoreApi } from "../../store/appStore";
import { followPaths } from "../../store/pathsMoved";
import { typeIntoNote } from "../pane/keysIntoNote";
import { paneNotes } from "../pane/paneNotes";
import { paneRoute } from "../pane/paneRoute";
import { platformOf } from "../common/platform";
import { handleShortcut, type ShortcutActions } from "./shortcuts";

/** Keys a row, list item or button acts on itself when pressed without Ctrl, Alt or Meta. */
export const OWN_KEYS = new Set([
  "*",
  "Enter",
  " ",
  "Tab",
  "Escape",
  "F2",
  "Delete",
  "ContextMenu",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);
export const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock"]);
/** The row's own keys that move on in the tree. */
const MOVES = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

const NO_ACTIONS: ShortcutActions = {
  newNote() {},
  openAppSettings() {},
  closeTab() {},
  cycleTab() {},
  flushNote() {},
  toggleAtlas() {},
  toggleSearch() {},
  reload() {},
  toggleRail() {},
  toggleColumn() {},
  channelOpen: () => true,
  modalOpen: () => false,
};

/** Whether `event` is one of the window's shortcuts (Ctrl+N, Ctrl+W, Ctrl+Tab ...), which run wherever it is pressed. */
const windowShortcut = (event: KeyboardEvent) =>
  handleShortcut(
    {
      key: event.key,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      repeat: event.repeat,
      getModifierState: (key) => event.getModifierState(key),
      preventDefault() {},
    },
    platformOf(navigator.userAgent) === "macos",
    NO_ACTIONS,
  );

/**
 * The keys typed on a clicked row that are for its note: characters as its text, and the others
 * for the editor to act on (Ctrl+End, F3), but for the window's shortcuts and the keys the row acts
 * on itself; a space is the note's text, as on the row of the note opening it would only select
 * that row again. One that moves on in the tree ends the hold: the person went on in the tree, and
 * what they typed was for a note they have left (a line shows it).
 */
const rowKeySort: HeldKeySort = (event) => {
  if (MODIFIER_KEYS.has(event.key)) return "pass";
  const plain = (!event.ctrlKey && !event.altKey && !event.metaKey) || event.getModifierState("AltGraph");
  if (plain && OWN_KEYS.has(event.key) && event.key !== " ") return MOVES.has(event.key) ? "end" : "pass";
  if (windowShortcut(event)) return "pass";
  return plain && [...event.key].length === 1 ? "text" : "key";
};

/**
 * The keys typed for a new note's title before it has the keyboard: characters and Enter as its
 * name, and every other key (Backspace, Delete, Ctrl+Backspace, Tab, an arrow) for the title to act
 * on in turn, but for the window's shortcuts and dead keys. None reaches the note left behind:
 * the keyboard waits off the page until the title takes it (see `holdTypingForTitle`).
 */
export const titleKeySort: HeldKeySort = (event) => {
  if (MODIFIER_KEYS.has(event.key) || windowShortcut(event)) return "pass";
  // A dead key's accent comes with the next key, in what the input method composes of the two in
  // the box holding the keyboard (held too); a dead key held back left its accent out.
  if (event.key === "Dead" && keyboardHeldOffPage(event.target)) return "pass";
  const plain = (!event.ctrlKey && !event.altKey && !event.metaKey) || event.getModifierState("AltGraph");
  return plain && ([...event.key].length === 1 || event.key === "Enter") ? "text" : "key";
};

/**
 * The keys typed for a note's header control (a button, a property's field) while its next editor
 * draws it again: characters as text, and every other key (Enter, Space, Tab, Backspace, an
 * arrow) for the control to act on in turn, but for the window's shortcuts.
 */
export const controlKeySort: HeldKeySort = (event) => {
  if (MODIFIER_KEYS.has(event.key) || windowShortcut(event)) return "pass";
  const plain = (!event.ctrlKey && !event.altKey && !event.metaKey) || event.getModifierState("AltGraph");
  return plain && [...event.key].length === 1 && event.key !== " " ? "text" : "key";
};

/**
 * Ends the hold numbered `id`, typing its keys where they were typed (`at`) when it still takes them.
 * The editor's view is found through its module loaded when needed: the page's first script does not
 * carry the editor.
 */
async function giveBack(id: number, at: Element | null): Promise<void> {
  if (!holdingTyping(id)) return;
  const editor = at?.isConnected === true ? at.closest(".cm-editor") : null;
  const view = editor instanceof HTMLElement ? (await import("@codemirror/view")).EditorView.findFromDOM(editor) : null;
  if (!holdingTyping(id)) return;
  if (view !== null) {
    typeHeldInto(view, view.state.selection.main.head);
  } else if (at !== null && at === document.activeElement && editableField(at)) {
    insertInto(at, takeTyping());
  } else {
    // A row or a button does not take text: a line shows it.
    dropTyping();
  }
}

/**
 * Names the note made at `path` as its title would have from the keys `held` for it (the text
 * before the first Enter, through the same rename as the title's) and types the rest at its body's
 * start, in channel opening `epoch`: the person went on to another note before the title took
 * them. An empty name keeps the note's; a refused one keeps it too, with a line saying why.
 */
async function nameMadeNote(
  store: AppStoreApi,
  path: string,
  held: HeldTyping,
  during: string,
  epoch: number,
): Promise<void> {
  const enter = held.text.indexOf("\n");
  const name = enter < 0 ? held.text : held.text.slice(0, enter);
  const rest = enter < 0 ? "" : held.text.slice(enter + 1);
  // The text follows the note wherever it goes meanwhile: to its name, then where the person
  // renamed or moved it in the tree while the name was still being given.
  const where = followPaths([path]);
  try {
    // The note opened meanwhile settles first: the rename and the text follow where it is.
    await paneNotes.settled();
    if (name.trim() !== "") {
      let renamed = false;
      const why = await renameByTitle(path, name, {
        noteExists: (at) => noteExists(at, epoch),
        renameTo: async (to) => {
          const answer = await store.getState().renameNoteFileExact(path, to);
          renamed = answer.at === to;
          return renamed ? null : (answer.why ?? "Not renamed.");
        },
      }).catch(() => "That name couldn't be saved.");
      if (!renamed && why !== null) notify(`The new note kept its name ${JSON.stringify(name)}: ${why}`, "error");
    }
    if (!rest) return;
    await tellIfNotTyped(typeIntoNote(paneNotes, where.now(), rest, epoch), rest, during);
  } finally {
    where.stop();
  }
}

/** Whether the hold is set aside for the next note being made (see `makeNoteTakingKeys`). */
let makingAnother = false;

/**
 * How long keys are held at most for a note being made, and for one asked for while the page
 * starts, until its channel is open: a busy computer makes a note in longer than a title's hold.
 */
const MAKING_HOLD_MS = 30_000;

/**
 * Makes a note in `parent` (as `createNoteIn`), holding the keys typed until its title has the
 * keyboard for its name; when no note is made, they go back where they were typed (a note's text,
 * a field), or a line shows them. Keys held meanwhile for another note go into it (see
 * `setTypingAside`), or, held for another place, are said not to be typed.
 * With `channelUp` (asked while the page starts, before any channel is open) the note is made once
 * it settles, the keys held meanwhile; with no channel open by then, a line says no note was made.
 */
export async function makeNoteTakingKeys(
  store: AppStoreApi,
  parent: string,
  channelUp?: Promise<void>,
): Promise<string | null> {
  makingAnother = true;
  try {
    setTypingAside();
  } finally {
    makingAnother = false;
  }
  // The title of a note made just before that has not yet taken the keyboard leaves it to this one.
  if (store.getState().pendingTitleFocus !== null) store.getState().setPendingTitleFocus(null);
  const typedAt = document.activeElement;
  const id = holdTypingForTitle(titleKeySort);
  leaveTypingToNextEditor(MAKING_HOLD_MS);
  // Gone on to another note before the title took the keyboard, the person still typed the keys
  // for this one: once it is made, they name it and go into its text, and it does not take the pane.
  // A note made next (Ctrl+N again) takes the pane after this one; another note, at once.
  const note: { at?: string; made?: string | null; aside?: { held: HeldTyping; during: string }; open?: boolean } = {};
  const nameAside = () => {
    const { made, aside } = note;
    if (made === undefined || aside === undefined || !aside.held.text) return;
    const epoch = store.getState().vault?.epoch;
    if (made === null || epoch === undefined) return tellNotTyped(aside.held.text, aside.during);
    void nameMadeNote(store, made, aside.held, aside.during, epoch);
  };
  holdSetsAside(id, (held, during) => {
    note.aside = { held, during };
    note.open = makingAnother;
    const pending = store.getState().pendingTitleFocus;
    if (pending !== null && pending.path === note.at) store.getState().setPendingTitleFocus(null);
    nameAside();
  });
  try {
    if (channelUp !== undefined) {
      await channelUp;
      if (store.getState().vault === null) {
        notify("No new note was made: no channel opened", "neutral", { sticky: true });
        await giveBack(id, typedAt);
        return null;
      }
      // The making runs from now on.
      if (holdingTyping(id)) leaveTypingToNextEditor(MAKING_HOLD_MS);
    }
    // The note is named as soon as it is made, before it opens; by this making only, not that of
    // a Ctrl+N pressed just before, whose note then opens without its title taking the keyboard.
    const made = await store.getState().createNoteIn(
      parent,
      (path) => {
        note.at = path;
        holdForNote(id, path);
        return note.aside === undefined && (holdingTyping(id) || !typingHeldForAnotherTitle(path));
      },
      () => note.aside === undefined || note.open === true,
    );
    note.made = made;
    if (note.aside !== undefined) nameAside();
    else if (made === null) await giveBack(id, typedAt);
    // A title that never takes the keyboard leaves them to a line saying they were not typed.
    else if (holdingTyping(id)) leaveTypingToNextEditor();
    return made;
  } catch (error) {
    note.made = null;
    nameAside();
    await giveBack(id, typedAt);
    throw error;
  }
}

/**
 * The keys typed for the next note's editor (Ctrl+Tab, Ctrl+W): characters, Enter and Backspace as
 * its text, and every other key (Ctrl+End, an arrow, F3) for the editor to act on in turn, but for
 * the window's shortcuts and dead keys. Where the keyboard was on a tree row, those went to the
 * tree (Ctrl+End to its last row), which then kept the keyboard from the editor.
 */
const nextNoteKeySort: HeldKeySort = (event) => {
  if (MODIFIER_KEYS.has(event.key) || event.key === "Dead" || windowShortcut(event)) return "pass";
  const plain = (!event.ctrlKey && !event.altKey && !event.metaKey) || event.getModifierState("AltGraph");
  const text = [...event.key].length === 1 || event.key === "Enter" || event.key === "Backspace";
  return plain && text ? "text" : "key";
};

/**
 * Holds the keys typed from now on where the keyboard is (the open note's pane, a tree row, a tab,
 * nowhere) for the note at `next`'s editor (see `nextNoteKeySort`), its text at its first body line.
 * A hold still running for the note left (Ctrl+Tab pressed again before it opened) gives way: the
 * keys from now on are for `next`, and those it held stay the note they were typed for (see
 * `setTypingAside`), as do those typed after a rename's Enter in the note left.
 */
function holdForNextNote(store: AppStoreApi, next: string): void {
  setTypingAside();
  const epoch = store.getState().vault?.epoch;
  const id = holdKeysForEditor(next, nextNoteKeySort, "while the next note opened", false);
  if (epoch === undefined) return;
  // The person went on before the note's editor took them: they go into the note all the same, at
  // the cursor its tab kept (else its body's start), through its bridge when it is on screen, else
  // into its file. The keys the editor would have acted on (Ctrl+End) have no editor to act in and
  // are let go.
  holdSetsAside(id, (held, during) => {
    if (!held.text) return;
    void tellIfNotTyped(typeIntoNote(paneNotes, [next], held.text, epoch, true), held.text, during);
  });
}

/** Whether the keyboard is in a text field outside the open note's pane, which keeps what is typed in it. */
function inFieldOutsidePane(): boolean {
  const at = document.activeElement;
  return editableField(at) && at.closest(".editor-column") === null && !keyboardHeldOffPage(at);
}

/**
 * Closes the tab of the open note at `path` (as `closeTab`); when another note opens in its place,
 * the keys typed meanwhile in the closed note's pane are held for that note's editor.
 */
export function closeTabTakingKeys(store: AppStoreApi, path: string): void {
  const { openTabs, openNote, closeTab } = store.getState();
  const index = openTabs.indexOf(path);
  const tabs = openTabs.filter((tab) => tab !== path);
  const next = openNote?.path === path && index >= 0 ? tabs[Math.min(index, tabs.length - 1)] : undefined;
  if (next !== undefined && !inFieldOutsidePane()) holdForNextNote(store, next);
  closeTab(path);
}

/**
 * Ends the hold numbered `id`, with the line showing what it held, as soon as the keyboard goes on
 * from the tree to anything but a note's editor: a row's rename field (F2), the next stop (Tab), a
 * dialog or a menu. What was typed on the row was for the note, not for that, and the person sees
 * it at once, not when the hold runs out. Moves among the rows (the tree's own focus) keep it.
 */
function endHoldOnLeavingTree(id: number): void {
  const onFocus = (event: FocusEvent) => {
    const at = event.target;
    if (!holdingTyping(id)) return stop();
    if (!(at instanceof Element) || at.closest(".editor-column") !== null) return;
    if (at.closest('.sidebar-tree-wrap [role="tree"]') !== null && !editableField(at)) return;
    stop();
    dropTyping();
  };
  const stop = () => {
    clearTimeout(timer);
    document.removeEventListener("focusin", onFocus, true);
  };
  // The hold runs out by then at the latest.
  const timer = setTimeout(stop, HOLD_MS);
  document.addEventListener("focusin", onFocus, true);
}

/**
 * Opens the note at `path` from its tree row, clicked or pressed Enter on (as `openNoteByPath`):
 * the keys typed on the row until the note's editor takes the keyboard are held for it and typed
 * at its caret (see `rowKeySort`), where they went to the tree's type-ahead and the editor then
 * did not take the keyboard. Keys held meanwhile for another note go into it (see
 * `setTypingAside`), or, held for another place, are said not to be typed.
 */
export async function openRowTakingKeys(store: AppStoreApi, path: string): Promise<void> {
  setTypingAside();
  const id = paneRoute(path) === "editor" ? holdKeysForEditor(path, rowKeySort) : null;
  if (id !== null) endHoldOnLeavingTree(id);
  try {
    await store.getState().openNoteByPath(path);
  } catch (error) {
    if (id !== null && holdingTyping(id)) dropTyping();
    throw error;
  }
}

/** Opens the tab of the note at `path`, holding the keys typed meanwhile for it (see `holdForNextNote`). */
export function openTabTakingKeys(store: AppStoreApi, path: string): Promise<void> {
  if (store.getState().openNote?.path !== path && !inFieldOutsidePane()) holdForNextNote(store, path);
  return store.getState().openNoteByPath(path);
}

/** The text of the editor showing the note at `path`, when one is on the page. */
function editorTextOf(path: string): HTMLElement | null {
  for (const column of document.querySelectorAll<HTMLElement>(".editor-column[data-path]")) {
    if (column.dataset.path === path) return column.querySelector<HTMLElement>(".cm-content");
  }
  return null;
}

/**
 * Opens the note at `path` chosen in a dialog that closes for it (a search hit): the keys typed
 * from now on, in the dialog's field as it goes or wherever the keyboard is then, are held for the
 * note's editor, where they went to the field or to what had the keyboard before the dialog.
 * Chosen while open, the note's editor takes the keyboard at once: one that came up behind the
 * dialog never took it, and the keys went where the keyboard was before the dialog, often nowhere.
 */
export function openChosenTakingKeys(store: AppStoreApi, path: string): Promise<void> {
  if (store.getState().openNote?.path !== path) holdForNextNote(store, path);
  else {
    const text = editorTextOf(path);
    // At once, so that the dialog closing does not hand the keyboard back; then through the editor,
    // which puts its cursor back on the page.
    text?.focus({ preventScroll: true });
    if (text !== null) void focusEditorAt(text);
  }
  return store.getState().openNoteByPath(path);
}

/** Focuses the editor whose text is `text` as the editor does it, while its text still has the keyboard. */
async function focusEditorAt(text: HTMLElement): Promise<void> {
  const editor = text.closest(".cm-editor");
  const view = editor instanceof HTMLElement ? (await import("@codemirror/view")).EditorView.findFromDOM(editor) : null;
  if (view !== null && document.activeElement === text) view.focus();
}
