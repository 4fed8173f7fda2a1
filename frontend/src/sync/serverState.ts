/**
 * A note's state as the sync server holds it, and two comparisons of states: whether one update
 * adds anything to another, and a state's text with its hash.
 */
import * as Y from "yjs";
import { sha256Hex } from "../native/sha256Hex";
import { NoteSession, type NoteSessionOptions } from "./noteSession";

/** Options of a throw-away session: the note and how to reach the server. */
export type ServerStateOptions = Omit<NoteSessionOptions, "doc">;

/**
 * The note's full server state as one Yjs update, read through a throw-away live session; null
 * when the session did not sync within its wait (10 s). The session and its document are always
 * destroyed.
 */
export async function serverStateOfNote(options: ServerStateOptions, waitMs = 10_000): Promise<Uint8Array | null> {
  const doc = new Y.Doc();
  const session = new NoteSession({ ...options, doc });
  try {
    await session.whenSynced(waitMs).catch(() => {});
    return session.isSynced ? Y.encodeStateAsUpdate(doc) : null;
  } finally {
    session.destroy();
    doc.destroy();
  }
}

/** True when update `b` adds anything (insertions or deletions) to update `a`. */
export function updateAddsTo(a: Uint8Array, b: Uint8Array): boolean {
  const doc = new Y.Doc({ gc: false });
  try {
    Y.applyUpdate(doc, a);
    const before = Y.snapshot(doc);
    Y.applyUpdate(doc, b);
    return !Y.equalSnapshots(before, Y.snapshot(doc));
  } finally {
    doc.destroy();
  }
}

/** The text of a state's "content". */
export function stateText(state: Uint8Array): string {
  const doc = new Y.Doc();
  try {
    Y.applyUpdate(doc, state);
    return doc.getText("content").toString();
  } finally {
    doc.destroy();
  }
}

/** Lower-case hex SHA-256 of the text's UTF-8 bytes. */
export const textHash = (text: string): Promise<string> => sha256Hex(text);
