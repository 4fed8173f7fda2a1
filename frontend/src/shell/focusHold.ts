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
