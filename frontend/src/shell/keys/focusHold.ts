/**
 * Who keeps the keyboard while they are up: a modal dialog, and the walkthrough's card, a non-modal
 * dialog that still leads the keyboard while it is open. Something that opens behind them (a note
 * coming up in the editor) leaves focus where it is.
 */
const MODAL_DIALOG = '[role="dialog"][aria-modal="true"], dialog[open]';
const WALKTHROUGH_CARD = ".walkthrough";

/** Whether a modal dialog is showing. */
export const modalOpen = (): boolean => document.querySelector(MODAL_DIALOG) !== null;

/** Whether a modal dialog or the walkthrough's card keeps the keyboard. */
export const focusKeptByDialog = (): boolean => document.querySelector(`${MODAL_DIALOG}, ${WALKTHROUGH_CARD}`) !== null;

// What goes with the open note when it closes: its editor and its tab.
const GOES_WITH_NOTE = ".editor-wrap, .tab-strip";

/**
 * Hands the keyboard to the file tree when it fell to the page's body or is on what goes with the
 * note that closed (the last tab, the editor): the tree is where the next note is chosen. Focus
 * anywhere else is the person's and stays. Answers whether it moved the keyboard.
 */
export function focusTreeIfLost(): boolean {
  const at = document.activeElement;
  if (at !== null && at !== document.body && at.closest(GOES_WITH_NOTE) === null) return false;
  const tree = document.querySelector<HTMLElement>('.sidebar-tree-wrap [role="tree"]');
  tree?.focus();
  return tree != null;
}
