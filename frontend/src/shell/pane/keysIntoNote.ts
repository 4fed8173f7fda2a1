// Keys typed for a note whose editor has gone or never came (the person went on to another note
// while its rename from the title ran, or before it opened) go into the note where it is now, at
// its body's start as its editor would have typed them: through its bridge when it is on screen,
// else into its file, which the channel takes in as an edit of the note (a synced one sends it)
// like any other made on disk.
import { Text } from "@codemirror/state";
import type { OpenNoteHost } from "../../bridge/openNoteHost";
import { bodyStart } from "../../editor/properties/headerFocus";
import { readNote, writeNote } from "../../native/commands";
import { sha256Text } from "../../native/offThread";

/** How often a write that found the file changed since its read is tried again. */
const TRIES = 3;

/** Where `text` goes in a note's `content` (its body's start), and `text` with the note's line breaks. */
function placed(content: string, text: string): { at: number; typed: string } {
  const at = bodyStart(Text.of(content.split("\n")));
  return { at, typed: content.includes("\r\n") ? text.replace(/\r?\n/g, "\r\n") : text };
}

/**
 * Types `text` into the note at the first of `paths` where it is (see the top of this file), in
 * channel opening `epoch`; `notes` holds the note on screen. A file that another program changes
 * meanwhile is read again, never written over. Answers whether it was typed.
 */
export async function typeIntoNote(
  notes: OpenNoteHost,
  paths: readonly string[],
  text: string,
  epoch: number,
): Promise<boolean> {
  // An opening or closing under way runs first: the note may be on screen once it has, and the
  // sync leaves alone a file changed while its note is being opened.
  await notes.settled();
  for (const path of paths) {
    const bridge = notes.currentPath() === path ? notes.currentBridge() : null;
    const typedOnScreen = bridge?.edit((content) => {
      const { at, typed } = placed(content.toString(), text);
      content.insert(at, typed);
    });
    if (typedOnScreen === true) return true;
    for (let n = 0; n < TRIES; n++) {
      // A note not at this path (moved, or the rename did not land) is looked for at the next one.
      const content = await readNote(path, epoch).catch(() => null);
      if (content === null) break;
      const { at, typed } = placed(content, text);
      const written = content.slice(0, at) + typed + content.slice(at);
      const answer = await writeNote(path, written, epoch, await sha256Text(content), null, true);
      if (answer === "written") return true;
      if (answer === "gone") break;
    }
  }
  return false;
}
