/**
 * What the note pane needs of the screen sync manager to open a note: whether the path will sync,
 * the wait before its bridge opens, the note's live session, and the hand-over of a closing. The
 * store's screen sync manager gives it, and a channel kept on this computer its local one.
 */
export type { PaneSync } from "../../store/syncParts";
