/**
 * A note's row in the tree, or its tab, pressed before the click that opens it: the note pane asks
 * ahead for what that opening reads, so that the host's answers are on their way, or back, by the
 * time the button comes up. One listener at a time (the pane's, or before it is on screen the reads
 * ahead beside its place); with none, a press asks nothing.
 */
type Listener = (path: string) => void;

let listener: Listener | null = null;

/** Tells the pane that the row or tab of the note at `path` was pressed. */
export function notePressed(path: string): void {
  listener?.(path);
}

/** Listens for pressed notes in place of any listener before; answers the stop. */
export function onNotePressed(heard: Listener): () => void {
  listener = heard;
  return () => {
    if (listener === heard) listener = null;
  };
}
