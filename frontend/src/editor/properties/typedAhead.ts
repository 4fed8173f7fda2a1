// Keys typed after the title's Enter while its rename runs are meant for the body. The rename can
// reopen the note at its new path (a new editor), so they are held at the window, not in the
// title, and typed at the body's first line by whichever editor takes them: the same one when the
// note kept its editor, else the one the note opens in; a click or Tab into the note meanwhile types
// them there at once and leaves the later keys to the place the person chose. Only one hold runs at
// a time. Held keys that no editor takes are never dropped without a word: a line shows what was not typed.
// Those a rename holds when the person goes on to another note are still the renamed note's: the
// rename keeps them and types them into that note once it settles.
// Keys held for a new note's title keep the keyboard in an off-page box meanwhile, so that what an
// input method composes is held too.
// A note opened from the tree holds the keys typed on its row for its editor, the keys the editor
// acts on (Ctrl+End, F3) among them, which it then handles in turn as if pressed in it. Keys typed
// while a header control the keyboard was on is drawn again are typed on it once it shows.
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { NoteBridge } from "../../bridge/noteBridge";
import { notify } from "../../bridge/notices";
import { bodyStart, firstBodyLine, type TitleDraft } from "./headerFocus";

/** What a hold does with a key: holds it as text (a character, Enter, Backspace), holds it for the
 * editor's own handling, lets it by to the page, or ends and lets it by. */
export type HeldKeySort = (event: KeyboardEvent) => "text" | "key" | "pass" | "end";

/** A key held for the editor's own handling, pressed after the first `at` characters of the held text. */
export interface HeldKey {
  at: number;
  init: KeyboardEventInit;
}

interface Hold {
  id: number;
  text: string;
  keys: HeldKey[];
  /** Sorts each key pressed (by default, all are held as text or let by). */
  sort: HeldKeySort | undefined;
  /** Whether the keys go at the editor's caret, not its first body line, when no place is given. */
  atCaret: boolean;
  /** The paths of the note the keys are for, when only that one may take them. */
  meantFor: readonly string[] | undefined;
  /** Whether they are for that note's title (a note being made), not its text. */
  forTitle: boolean;
  /** The name being typed in that title, which the keys go into at its selection. */
  draft: TitleDraft | undefined;
  /** When they were typed, for the line that says they were not: "while the note reopened". */
  during: string;
  /** The off-page box holding the keyboard for the hold (see `keyboardOffPage`), if any. */
  box: HTMLTextAreaElement | null;
  /** Ends the box's hold of the keyboard, taking what it composed (see `keyboardOffPage`). */
  freeKeyboard(): void;
  /** Whether keys pressed anywhere are held (while those held are typed on their control). */
  everywhere: boolean;
  /** Whether a held key or text is being typed, which the hold lets by. */
  passing: boolean;
  /** Takes what was held when the person goes on to another note first (see `setTypingAside`). */
  aside: ((held: HeldTyping, during: string) => void) | undefined;
  stop(): void;
  expire(ms: number): void;
}

/** A text field that takes typing (not an editor's text). */
export const editableField = (el: Element | null): el is HTMLInputElement | HTMLTextAreaElement =>
  (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && !el.readOnly && !el.disabled;

/** Ctrl+V (Cmd+V, with Shift too) or Shift+Insert: a paste, whose clipboard text a paste event brings. */
const pasteKey = (event: KeyboardEvent) =>
  (event.key.toLowerCase() === "v" && (event.ctrlKey || event.metaKey) && !event.altKey) ||
  (event.key === "Insert" && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey);

let hold: Hold | null = null;
let holds = 0;

// A rename that never answers must not keep the page's keys: the hold ends by then at the latest.
export const HOLD_MS = 10_000;

/**
 * Characters, Enter and Backspace pressed from now on go to the held text (after `start`), not to
 * the page. The hold ends after `ms` at the latest; with null it lasts until its owner ends it (a
 * rename, however long its rewrite of links runs). With `meantFor` only the note at one of those
 * paths takes them (a renamed note's new path and the one it keeps until the rename lands).
 * `during` tells when they were typed, should a line have to say they were not typed.
 * Answers the hold's number (see `holdingTyping`).
 */
export function holdTyping(
  start = "",
  ms: number | null = HOLD_MS,
  meantFor?: string | readonly string[],
  during = "while the note reopened",
): number {
  hold?.stop();
  // Keys pressed where the person moved the keyboard (the tree, search, a dialog, a property
  // field or panel of the note) are its own; an editor's text (this one's, the reopened note's) is not.
  const startedIn = document.activeElement;
  const elsewhere = (target: EventTarget | null) =>
    !own.everywhere &&
    target instanceof HTMLElement &&
    target !== startedIn &&
    target !== own.box &&
    target !== document.body &&
    target !== document.documentElement &&
    !target.classList.contains("cm-content");
  const onKey = (event: KeyboardEvent) => {
    // AltGr (Ctrl+Alt on Windows) types characters; other shortcuts pass.
    const altGr = event.getModifierState("AltGraph");
    const shortcut = event.metaKey || (!altGr && (event.ctrlKey || event.altKey));
    if (hold === null || hold.passing || event.isComposing || elsewhere(event.target)) return;
    // A paste's key is not prevented, for the paste that follows it to bring the clipboard's text
    // (see onPaste), but goes no further than a held key: it is typed for the note too.
    if (pasteKey(event)) return event.stopImmediatePropagation();
    const sorted = hold.sort?.(event) ?? "text";
    if (sorted === "pass") return;
    if (sorted === "end") return dropTyping();
    // Backspace takes back a character typed after the last held key; else the editor handles it.
    const typedSince = hold.text.length > (hold.keys.at(-1)?.at ?? 0);
    if (sorted === "key" && !(event.key === "Backspace" && !shortcut && typedSince)) {
      const { key, code, keyCode, ctrlKey, altKey, shiftKey, metaKey } = event;
      hold.keys.push({ at: hold.text.length, init: { key, code, keyCode, ctrlKey, altKey, shiftKey, metaKey } });
    } else if (shortcut) return;
    else if (event.key === "Enter") hold.text += "\n";
    else if (event.key === "Backspace") hold.text = hold.text.slice(0, -1);
    else if ([...event.key].length === 1) hold.text += event.key;
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  // The clipboard's text pasted meanwhile is held as typed, where the paste went to the note left
  // behind, or to a row or the page and nowhere.
  const onPaste = (event: ClipboardEvent) => {
    // Its target is the node at the selection (an editor's line), not the focused element.
    if (hold !== own || elsewhere(document.activeElement)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const text = (event.clipboardData?.getData("text/plain") ?? "").replace(/\r\n?/g, "\n");
    // A name holds no line breaks: pasted ones become spaces, as in the title.
    own.text += own.forTitle ? text.replace(/\n+/g, " ") : text;
  };
  // Text put in with no key of its own (an emoji picker, dictation, an input method's word) is held
  // too, where it went into the note left behind.
  const onInput = (event: InputEvent) => {
    if (
      hold !== own ||
      own.passing ||
      event.inputType !== "insertText" ||
      !event.data ||
      elsewhere(document.activeElement)
    )
      return;
    event.preventDefault();
    event.stopImmediatePropagation();
    own.text += event.data;
  };
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("paste", onPaste, true);
  window.addEventListener("beforeinput", onInput, true);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const own: Hold = {
    id: ++holds,
    text: start,
    keys: [],
    sort: undefined,
    atCaret: false,
    meantFor: typeof meantFor === "string" ? [meantFor] : meantFor,
    forTitle: false,
    draft: undefined,
    during,
    box: null,
    freeKeyboard() {},
    everywhere: false,
    passing: false,
    aside: undefined,
    stop() {
      own.freeKeyboard();
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("paste", onPaste, true);
      window.removeEventListener("beforeinput", onInput, true);
      clearTimeout(timer);
      if (hold === own) hold = null;
    },
    expire(ms) {
      clearTimeout(timer);
      timer = setTimeout(() => (hold === own ? dropTyping() : own.stop()), ms);
    },
  };
  if (ms !== null) own.expire(ms);
  hold = own;
  return own.id;
}

/** Whether `el` is the off-page box that holds the keyboard for a note's title being made. */
export const keyboardHeldOffPage = (el: EventTarget | null): boolean => el !== null && hold?.box === el;

/**
 * Moves the keyboard from `from` (an editor's text, a row, a button) into an off-page text box
 * for the hold `own`, at the caret. What an input method composes there (a word, a dead key's
 * accent with its letter) joins the held text once composed: a composition cannot be held back
 * key by key, and went into the note left behind. The hold's end takes a composition still under
 * way and hands the keyboard back to `from` when the box still has it (no title took it).
 */
function keyboardOffPage(own: Hold, from: HTMLElement): void {
  const box = document.createElement("textarea");
  box.tabIndex = -1;
  box.setAttribute("aria-hidden", "true");
  const selection = window.getSelection();
  const range = selection !== null && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  const at = range !== null && from.contains(range.startContainer) ? range : from;
  const { left, top } = at.getBoundingClientRect();
  Object.assign(box.style, {
    position: "fixed",
    left: `${Math.max(0, left)}px`,
    top: `${Math.max(0, top)}px`,
    width: "1px",
    height: "1px",
    padding: "0",
    border: "0",
    opacity: "0",
    resize: "none",
    overflow: "hidden",
    pointerEvents: "none",
  });
  const take = () => {
    // A name holds no line breaks, as in the title.
    own.text += box.value.replace(/\n+/g, " ");
    box.value = "";
  };
  box.addEventListener("compositionend", take);
  document.body.append(box);
  own.box = box;
  own.freeKeyboard = () => {
    own.freeKeyboard = () => {};
    box.removeEventListener("compositionend", take);
    take();
    if (document.activeElement === box && from.isConnected) from.focus({ preventScroll: true });
    box.remove();
    own.box = null;
  };
  box.focus({ preventScroll: true });
}

/** Whether keys are being held (by the hold numbered `id`, when given). */
export function holdingTyping(id?: number): boolean {
  return hold !== null && (id === undefined || hold.id === id);
}

/** The path of the note whose text the keys are held for, when they are held for one note's text. */
export function typingHeldForNote(): string | null {
  return hold === null || hold.forTitle ? null : (hold.meantFor?.[0] ?? null);
}

/** Whether keys are held for another note than the one at `path`. */
export function typingHeldForAnother(path: string): boolean {
  return hold !== null && hold.meantFor !== undefined && !hold.meantFor.includes(path);
}

/**
 * Whether the keys are held for the title of a note being made other than the one at `path`: they
 * wait for that title, and no other note's opening takes or drops them (that of the note made by
 * an earlier Ctrl+N, opening meanwhile).
 */
export function typingHeldForAnotherTitle(path: string): boolean {
  return hold?.forTitle === true && hold.meantFor?.includes(path) !== true;
}

/** Says that `text`, held for an editor that could not take it, was not typed. */
export function tellNotTyped(text: string, during = hold?.during ?? "while the note reopened"): void {
  console.warn(`[editor] ${text.length} held characters were not typed: no editor took them`);
  notify(`What you typed ${during} wasn't typed: “${text}”`, "neutral", { sticky: true });
}

/**
 * Waits for `typing`, keys typed into a note away from its editor (see `setTypingAside`), and says
 * that `text` was not typed `during` when it answers that it was not, or fails.
 */
export async function tellIfNotTyped(typing: Promise<boolean> | boolean, text: string, during: string): Promise<void> {
  const typed = await Promise.resolve(typing).catch(() => false);
  if (!typed) tellNotTyped(text, during);
}

/** Ends the hold; what was held is not typed (with the name it went into), and a line says so. */
export function dropTyping(): void {
  const during = hold?.during;
  const typed = hold?.draft?.typed ?? null;
  const { from = 0, to = 0 } = hold?.draft ?? {};
  const text = takeTyping();
  const lost = typed === null ? text : typed.slice(0, from) + text + typed.slice(to);
  if (lost) tellNotTyped(lost, during);
}

/**
 * Lets the owner of the hold numbered `id` take what it held, should the person go on to another
 * note before any editor typed it (see `setTypingAside`): `take` gets the text and keys, and when
 * they were typed, for a line should they find no place.
 */
export function holdSetsAside(id: number, take: (held: HeldTyping, during: string) => void): void {
  if (hold?.id === id) hold.aside = take;
}

/**
 * Ends the hold for another note's (the person went on to it): what it held goes to its owner's
 * keeping (see `holdSetsAside`), or, with no owner, a line says it was not typed.
 */
export function setTypingAside(): void {
  const own = hold;
  if (own === null) return;
  if (own.aside === undefined) return dropTyping();
  const { keys, during, aside } = own;
  // Told even when nothing was held: its owner may still act on the person going on.
  aside({ text: takeTyping(), keys }, during);
}

/**
 * Holds the keys typed from now on for the title of a note about to be made, or of one opening
 * again with `draft` being typed in its title, each sorted by `sort`: no note's text takes them,
 * and the title of the note named by `holdForNote` types them once it has the keyboard (see
 * `typeHeldIntoTitle`). Unless it is in a text field, whose own handling it keeps, the keyboard
 * waits off the page meanwhile (see `keyboardOffPage`). Answers the hold's number.
 */
export function holdTypingForTitle(
  sort: HeldKeySort,
  draft?: TitleDraft,
  during = "while the new note was made",
): number {
  const from = document.activeElement;
  const id = holdTyping("", HOLD_MS, [], during);
  const own = hold!;
  own.forTitle = true;
  own.draft = draft;
  own.sort = sort;
  if (from instanceof HTMLElement && !editableField(from)) keyboardOffPage(own, from);
  return id;
}

/**
 * Holds the keys typed from now on for the editor of the note at `path`, which types them at its
 * caret (with `atCaret` false, its first body line) once it has the keyboard; `sort` tells which
 * keys are held and which go on to the page. Answers the hold's number.
 */
export function holdKeysForEditor(
  path: string,
  sort: HeldKeySort,
  during = "while the note opened",
  atCaret = true,
): number {
  const id = holdTyping("", HOLD_MS, path, during);
  hold!.sort = sort;
  hold!.atCaret = atCaret;
  return id;
}

/**
 * Holds the keys typed from now on for a note's header control that its next editor draws again
 * (see `typeHeldOnControl`); `sort` tells which keys are held and which go on to the page.
 * Answers the hold's number.
 */
export function holdKeysForControl(sort: HeldKeySort, during = "while the note opened again"): number {
  const id = holdTyping("", HOLD_MS, undefined, during);
  hold!.sort = sort;
  return id;
}

/** Adds `keys`, held before by another hold, to the hold numbered `id` (for its text's editor). */
export function holdKeysToo(id: number, keys: readonly HeldKey[]): void {
  if (hold?.id === id) hold.keys.push(...keys);
}

/** Names the note at `path` as the one the hold numbered `id` is for. */
export function holdForNote(id: number, path: string): void {
  if (hold?.id === id) hold.meantFor = [path];
}

/** What a hold held: its text, and the keys pressed among it. */
export interface HeldTyping {
  text: string;
  keys: HeldKey[];
}

/** Answers, for each end given in turn, the piece of `text` from the end before it (the start first) up to it. */
function piecesOf(text: string): (to: number) => string {
  let from = 0;
  return (to) => {
    const piece = text.slice(from, to);
    from = to;
    return piece;
  };
}

/**
 * Types `text` (when there is any) into `at`, which has the keyboard: a text field or an editable
 * element, at its caret over its selection, as typing does (the field's undo takes it back).
 */
export function insertInto(at: Element, text: string): void {
  if (!text || document.execCommand("insertText", false, text) || !editableField(at)) return;
  at.setRangeText(text, at.selectionStart ?? 0, at.selectionEnd ?? 0, "end");
}

/**
 * Acts on the text field `field` as the held key `init` does when pressed there: Backspace and
 * Delete (a word with Ctrl or Alt, to the line's end with Meta), the caret moved by the arrows,
 * Home and End (the selection with Shift, all of it by Ctrl+A), Ctrl+Z and Ctrl+Y (Cmd too) by
 * the field's own undo and redo, Tab by `tab`; any other key is pressed on the field for its own
 * handling.
 */
function pressOnField(
  field: HTMLInputElement | HTMLTextAreaElement,
  init: KeyboardEventInit,
  tab: (back: boolean) => void,
): void {
  const { value } = field;
  const start = field.selectionStart ?? 0;
  const end = field.selectionEnd ?? start;
  const word = init.ctrlKey === true || init.altKey === true;
  if (init.key === "Tab" && !word && init.metaKey !== true) return tab(init.shiftKey === true);
  if ((init.key === "Backspace" || init.key === "Delete") && init.shiftKey !== true) {
    let [from, to] = [start, end];
    if (from === to && init.key === "Backspace")
      from = init.metaKey ? 0 : word ? start - /\S*\s*$/.exec(value.slice(0, start))![0].length : start - 1;
    else if (from === to)
      to = init.metaKey ? value.length : word ? end + /^\s*\S*/.exec(value.slice(end))![0].length : end + 1;
    [from, to] = [Math.max(0, from), Math.min(value.length, to)];
    if (from === to) return;
    field.setSelectionRange(from, to);
    if (!document.execCommand("delete")) field.setRangeText("", from, to, "end");
    return;
  }
  const caret: Record<string, number> = {
    ArrowLeft: start === end ? Math.max(0, start - 1) : start,
    ArrowRight: start === end ? Math.min(value.length, end + 1) : end,
    Home: 0,
    End: value.length,
  };
  const mod = init.ctrlKey === true || init.metaKey === true;
  const plain = !mod && init.altKey !== true && init.shiftKey !== true;
  if (plain && init.key !== undefined && init.key in caret)
    return field.setSelectionRange(caret[init.key], caret[init.key]);
  // Ctrl+A selects the name, and Shift with an arrow, Home or End moves the selection's moving end.
  if (mod && init.altKey !== true && init.shiftKey !== true && init.key?.toLowerCase() === "a") return field.select();
  // Ctrl+Z takes back what was typed in the name, and Ctrl+Y or Ctrl+Shift+Z brings it again.
  const letter = init.key?.toLowerCase();
  if (mod && init.altKey !== true && (letter === "z" || letter === "y")) {
    document.execCommand(letter === "z" && init.shiftKey !== true ? "undo" : "redo");
    return;
  }
  if (!mod && init.altKey !== true && init.shiftKey === true && init.key !== undefined && init.key in caret) {
    const backward = field.selectionDirection === "backward";
    const anchor = backward ? end : start;
    const moving = backward ? start : end;
    const ends: Record<string, number> = {
      ArrowLeft: Math.max(0, moving - 1),
      ArrowRight: Math.min(value.length, moving + 1),
      Home: 0,
      End: value.length,
    };
    const to = ends[init.key];
    return field.setSelectionRange(Math.min(anchor, to), Math.max(anchor, to), to < anchor ? "backward" : "forward");
  }
  field.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }));
}

/**
 * Ends a hold for the title of the note at `path` and types what it held into `field`, the title,
 * which has the keyboard, as if typed there: its text over the selected name (or at the selection
 * of the name being typed in the note's last editor, which comes back first), and the keys held
 * among it pressed in turn (see `pressOnField`; `tab` moves the keyboard on from the title).
 * What follows a Tab goes to the field the keyboard went to, or gets the line saying it was not
 * typed. `changed` is told of each change of the title's text. Answers what came after the first
 * Enter, for the note's text; null when nothing was held for this title or no Enter was typed.
 */
export function typeHeldIntoTitle(
  field: HTMLTextAreaElement,
  path: string,
  tab: (back: boolean) => void,
  changed: () => void,
): HeldTyping | null {
  if (hold?.forTitle !== true || hold.meantFor?.includes(path) !== true) return null;
  const { keys, during, draft } = hold;
  const text = takeTyping();
  // The name being typed in the note's last editor comes back first, with its selection.
  if (draft !== undefined) {
    if (draft.typed !== null) field.value = draft.typed;
    field.setSelectionRange(draft.from, draft.to);
    changed();
  }
  const enter = text.indexOf("\n");
  const nameEnd = enter < 0 ? text.length : enter;
  const upTo = piecesOf(text);
  const typeUpTo = (to: number) => {
    const part = upTo(to);
    if (!part) return;
    const at = document.activeElement;
    const takes = at instanceof HTMLElement && (at.isContentEditable || editableField(at));
    if (!takes) return tellNotTyped(part, during);
    insertInto(at, part);
    if (at === field) changed();
  };
  for (const key of keys.filter((held) => held.at <= nameEnd)) {
    typeUpTo(key.at);
    if (document.activeElement !== field) continue;
    pressOnField(field, key.init, tab);
    if (document.activeElement === field) changed();
  }
  typeUpTo(nameEnd);
  if (enter < 0) return null;
  // An Enter after the keyboard left the title is the field's: what follows goes there too.
  if (document.activeElement !== field) {
    typeUpTo(text.length);
    return null;
  }
  const after = keys.filter((held) => held.at > nameEnd).map((held) => ({ ...held, at: held.at - enter - 1 }));
  return { text: text.slice(enter + 1), keys: after };
}

/** How many frames a pressed control may take to show what it opens and give it the keyboard. */
const PRESS_FRAMES = 10;

/**
 * Settles once the keyboard has left `from` (what a pressed control opens shows and takes it, a
 * frame or more later), or after `PRESS_FRAMES` frames when it stays.
 */
async function keyboardLeft(from: Element): Promise<void> {
  for (let n = 0; n < PRESS_FRAMES && document.activeElement === from; n++)
    await new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done)));
}

/**
 * Ends the hold numbered `id` and types what it held where the keyboard is (a note's header
 * control given the keyboard back, `control`), as if typed there in turn: its text into a text
 * field at the caret, its keys pressed on what has the keyboard then (a field's as in
 * `pressOnField`; Enter and Space press a button; Tab moves the keyboard on by `tab`). Each key
 * acts where the one before left the keyboard (Enter on "Add property" opens the name's field,
 * which takes the letters after, once it has the keyboard); keys typed meanwhile join the held
 * ones, in turn. Text with no field to take it gets the line saying it was not typed.
 */
export async function typeHeldOnControl(
  id: number,
  control: HTMLElement,
  tab: (from: HTMLElement, back: boolean) => void,
): Promise<void> {
  const own = hold;
  if (own?.id !== id) return;
  own.everywhere = true;
  // What is typed here is let by the hold, which keeps holding the keys the person types meanwhile.
  const passing = (type: () => void) => {
    own.passing = true;
    try {
      type();
    } finally {
      own.passing = false;
    }
  };
  // What is typed leaves the hold, so that a line, should the hold end meanwhile, shows only the rest.
  const typeUpTo = (to: number) => {
    const part = own.text.slice(0, to);
    own.text = own.text.slice(to);
    for (const key of own.keys) key.at -= to;
    if (!part) return;
    const at = document.activeElement;
    if (editableField(at)) passing(() => insertInto(at, part));
    else tellNotTyped(part, own.during);
  };
  const press = (on: HTMLElement, init: KeyboardEventInit) =>
    on.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }));
  while (hold === own) {
    const held = own.keys[0];
    if (held === undefined) {
      typeUpTo(own.text.length);
      own.stop();
      return;
    }
    typeUpTo(held.at);
    own.keys.shift();
    const { init } = held;
    const on = document.activeElement instanceof HTMLElement ? document.activeElement : control;
    const plain = init.ctrlKey !== true && init.altKey !== true && init.metaKey !== true;
    // Tab goes to the control's own handling first (a field that commits on it), then moves on.
    const pressTab = (back: boolean) => press(on, init) && tab(on, back);
    passing(() => {
      if (editableField(on) && plain && init.key === " ") insertInto(on, " ");
      else if (editableField(on)) pressOnField(on, init, pressTab);
      else if (plain && init.key === "Tab") pressTab(init.shiftKey === true);
      else if (plain && init.shiftKey !== true && (init.key === "Enter" || init.key === " ")) on.click();
      else press(on, init);
    });
    if (plain && (init.key === "Enter" || init.key === " " || init.key === "Tab")) await keyboardLeft(on);
  }
}

/** Ends the hold; answers what was held ("" when nothing was). */
export function takeTyping(): string {
  const own = hold;
  // Its end takes what the off-page box composed.
  own?.stop();
  return own?.text ?? "";
}

/**
 * Leaves the held keys to the editor the note opens in next, for at most `ms` (after that the
 * hold ends and a line says they were not typed: no editor took the note).
 */
export function leaveTypingToNextEditor(ms = 5000): void {
  hold?.expire(ms);
}

/**
 * Ends the hold and types the held keys at `at` in `view` (by default its first body line), which
 * has the focus (a read-only editor takes nothing: a line says so). The caret goes after them, or
 * with `keepCaret` stays where it is (after them when it was where they went). Answers whether
 * anything was typed.
 */
export function typeHeldInto(view: EditorView, where?: number, keepCaret = false): boolean {
  if (hold === null) return false;
  const { during, keys, atCaret } = hold;
  const text = takeTyping();
  if (!text && keys.length === 0) return false;
  if (view.state.readOnly) {
    if (text) tellNotTyped(text, during);
    return false;
  }
  const caret = atCaret ? view.state.selection.main.head : firstBodyLine(view);
  const at = where === undefined ? caret : Math.min(where, view.state.doc.length);
  if (keys.length > 0) return typeWithKeys(view, at, text, keys, during);
  const changes = view.state.changes({ from: at, insert: text });
  view.dispatch({
    changes,
    selection: keepCaret ? view.state.selection.map(changes, 1) : { anchor: at + text.length },
    userEvent: "input.type",
    scrollIntoView: !keepCaret,
  });
  return true;
}

/**
 * Types `text` in `view`, which has the keyboard, from `at`, with the `keys` held among it pressed
 * in turn there: each goes to the editor's own handling, as if pressed in it (a key it does not act
 * on does nothing), and the text goes to the caret, or to the field a key put the keyboard in (the
 * find bar's). Text with nowhere to go gets the line saying it was not typed.
 */
function typeWithKeys(view: EditorView, at: number, text: string, keys: readonly HeldKey[], during: string): true {
  if (at !== view.state.selection.main.head) view.dispatch({ selection: { anchor: at } });
  const upTo = piecesOf(text);
  const typeUpTo = (to: number) => {
    const part = upTo(to);
    if (!part) return;
    const active = document.activeElement;
    if (active !== null && view.contentDOM.contains(active))
      view.dispatch({ ...view.state.replaceSelection(part), userEvent: "input.type", scrollIntoView: true });
    else if (active !== null && editableField(active)) insertInto(active, part);
    else tellNotTyped(part, during);
  };
  for (const key of keys) {
    typeUpTo(key.at);
    const active = document.activeElement;
    if (active !== null && view.contentDOM.contains(active))
      active.dispatchEvent(new KeyboardEvent("keydown", { ...key.init, bubbles: true, cancelable: true }));
  }
  typeUpTo(text.length);
  return true;
}

/**
 * Ends the hold numbered `id` once the person puts the keyboard elsewhere in `view` than where it
 * was (a click, Tab or an arrow into its text, a property field, a panel): the held keys are typed at its
 * first body line, and the caret or field stays where the person put it, to take the keys from
 * then on. After `ms` at the latest the hold ends too: its keys go to the first body line of
 * `view` (which takes the keyboard unless the person moved it out of the note), or to the note's
 * next editor when `view` has left the page. Answers the stop.
 */
export function endHoldOnMoveIn(view: EditorView, id: number, ms: number): () => void {
  const startedIn = document.activeElement;
  // A focus the person gave: a press or a key the hold lets by (Tab, an arrow) comes first, in the
  // same task.
  let personMoved = false;
  const onPress = () => {
    personMoved = true;
    setTimeout(() => (personMoved = false));
  };
  const onFocus = (event: FocusEvent) => {
    if (!personMoved || event.target === startedIn || !holdingTyping(id)) return;
    stop();
    // After the editor's own handling of the press, which places its caret.
    queueMicrotask(() => holdingTyping(id) && typeHeldInto(view, undefined, true));
  };
  const timer = setTimeout(() => {
    stop();
    if (holdingTyping(id)) typeHeldIntoBody(view);
  }, ms);
  const stop = () => {
    clearTimeout(timer);
    view.dom.removeEventListener("pointerdown", onPress, true);
    view.dom.removeEventListener("keydown", onPress, true);
    view.dom.removeEventListener("focusin", onFocus);
  };
  view.dom.addEventListener("pointerdown", onPress, true);
  view.dom.addEventListener("keydown", onPress, true);
  view.dom.addEventListener("focusin", onFocus);
  return stop;
}

/**
 * Ends the hold and types the held keys at the first body line of `view`, which takes the keyboard
 * when it is in the note or nowhere (not where the person moved it: the tree, search), the caret
 * after them; with `view` gone from the page they are left to the note's next editor.
 */
export function typeHeldIntoBody(view: EditorView): void {
  if (!view.dom.isConnected) return leaveTypingToNextEditor();
  const active = document.activeElement;
  if (active === null || active === document.body || view.dom.contains(active)) {
    view.focus();
    view.dispatch({ selection: { anchor: firstBodyLine(view) } });
  }
  typeHeldInto(view);
}

/**
 * Ends the hold and types the held keys at the first body line of the note `bridge` holds, where
 * no editor may take them any more (the page is quitting); a note that takes no edit, or that the
 * keys are not for, gets the line saying they were not typed. Answers whether anything was typed.
 */
export function typeHeldIntoNote(bridge: NoteBridge): boolean {
  const another = typingHeldForAnother(bridge.path);
  const during = hold?.during;
  const text = takeTyping();
  if (!text) return false;
  if (another) {
    tellNotTyped(text, during);
    return false;
  }
  const typed = bridge.edit((content) => content.insert(bodyStart(Text.of(content.toString().split("\n"))), text));
  if (!typed) tellNotTyped(text, during);
  return typed;
}

/**
 * `typeHeldInto` (at `where`) once `view` has the focus (at once when it has it); answers the stop. Keys keep
 * being held until then, so that none goes elsewhere meanwhile. Only the hold running now is typed
 * there: one begun since (for a note being made, the editor focused again much later) is another's.
 */
export function typeHeldOnFocus(view: EditorView, where?: number): () => void {
  if (hold === null) return () => {};
  if (view.hasFocus) {
    typeHeldInto(view, where);
    return () => {};
  }
  const { id } = hold;
  // After CodeMirror's own handling of the focus.
  const onFocus = () => queueMicrotask(() => holdingTyping(id) && typeHeldInto(view, where));
  view.contentDOM.addEventListener("focus", onFocus, { once: true });
  return () => view.contentDOM.removeEventListener("focus", onFocus);
}
