// Keys typed for a note whose editor has gone or never came (the person went on to another note
// while its rename from the title ran, or before it opened) go into the note where it is now, at
// its body's start as its editor would have typed them, or for a note opened again on its tab at
// the cursor the tab kept: through its bridge when it is on screen, else into its file, which the
// channel takes in as an edit of the note (a synced one sends it) like any other made on disk.
import { Text } from "@codemirror/state";
import type { OpenNoteHost } from "../../bridge/openNoteHost";
import { bodyStart } from "../../editor/properties/headerFocus";
import { readNote, writeNote } from "../../native/commands";
import { sha256Text } from "../../native/offThread";
import { movedPath, onPathsMoved } from "../../store/pathsMoved";
import { keptCaretAt, moveKeptCaret } from "./tabPlaces";

/** How often a write that found the file changed since its read is tried again. */
const TRIES = 3;

/**
 * Where `text` goes in the `content` of the note at `path` (its body's start, or with `atTab` the
 * cursor its tab kept when it has one), and `text` with the note's line breaks.
 */
function placed(path: string, content: string, text: string, atTab: boolean): { at: number; typed: string } {
  const at = (atTab ? keptCaretAt(path, content) : null) ?? bodyStart(Text.of(content.split("\n")));
  return { at, typed: content.includes("\r\n") ? text.replace(/\r?\n/g, "\r\n") : text };
}

/** How long keys for a note found at none of its paths wait for a move of it made here to be told. */
const MOVE_TOLD_MS = 3_000;

/**
 * Types `text` into the note at the first of `paths` where it is (see the top of this file), in
 * channel opening `epoch`, with `atTab` at the cursor its tab kept; `notes` holds the note on
 * screen. A note moved in the program meanwhile (renamed in the tree) is followed to where it
 * went: its file leaves before the move is told, so a note found at none of its paths waits a
 * moment for that word. A file that another program changes meanwhile is read again, never
 * written over. Answers whether it was typed.
 */
export async function typeIntoNote(
  notes: OpenNoteHost,
  paths: readonly string[],
  text: string,
  epoch: number,
  atTab = false,
): Promise<boolean> {
  let at = paths;
  let told = () => {};
  const stop = onPathsMoved((from, to) => {
    at = at.map((path) => movedPath(path, from, to));
    told();
  });
  const movedWithin = (ms: number) =>
    new Promise<boolean>((done) => {
      const timer = setTimeout(() => done(false), ms);
      told = () => {
        clearTimeout(timer);
        done(true);
      };
    });
  try {
    let waited = false;
    for (;;) {
      const looked = at;
      for (const path of looked) if (await typeAt(notes, path, text, epoch, atTab)) return true;
      if (at !== looked) continue;
      if (waited || !(await movedWithin(MOVE_TOLD_MS))) return false;
      waited = true;
    }
  } finally {
    stop();
  }
}

/** Types `text` into the note at `path` (see `typeIntoNote`); false when it is not there. */
async function typeAt(
  notes: OpenNoteHost,
  path: string,
  text: string,
  epoch: number,
  atTab: boolean,
): Promise<boolean> {
  // An opening or closing under way runs first: the note may be on screen once it has, and the
  // sync leaves alone a file changed while its note is being opened.
  await notes.settled();
  const bridge = notes.currentPath() === path ? notes.currentBridge() : null;
  const typedOnScreen = bridge?.edit((content) => {
    const { at, typed } = placed(path, content.toString(), text, atTab);
    content.insert(at, typed);
    if (atTab) moveKeptCaret(path, content.toString(), at + typed.length);
  });
  if (typedOnScreen === true) return true;
  for (let n = 0; n < TRIES; n++) {
    // A note not at this path (moved, or the rename did not land) is looked for at the next one.
    const content = await readNote(path, epoch).catch(() => null);
    if (content === null) return false;
    const { at, typed } = placed(path, content, text, atTab);
    const written = content.slice(0, at) + typed + content.slice(at);
    const answer = await writeNote(path, written, epoch, await sha256Text(content), null, true);
    if (answer === "written" && atTab) moveKeptCaret(path, written, at + typed.length);
    if (answer === "written") return true;
    if (answer === "gone") return false;
  }
  return false;
}
