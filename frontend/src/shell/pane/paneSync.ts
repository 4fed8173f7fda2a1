/**
 * What the note pane needs of the screen sync manager to open a note: whether the path will sync,
 * the wait before its bridge opens, the note's live session, and the hand-over of a closing. A
 * channel kept on this computer uses `localPaneSync`: nothing syncs, and presence is the page's own.
 */
import { Awareness } from "y-protocols/awareness";
import type { NoteBridge } from "../../bridge/noteBridge";

/** The open note's live session, as the pane receives it. */
export interface OpenedDoc {
  awareness: Awareness | null;
  readOnly: boolean;
  status: string;
  /** Whether the document has a live sync. */
  sync: boolean;
}

/** The screen sync manager, as far as the pane opens notes through it. */
export interface PaneSync {
  willSync(path: string): boolean;
  prepareOpen(path: string): Promise<void>;
  openDoc(bridge: NoteBridge, path: string): Promise<OpenedDoc>;
  closeCurrent(closing: Promise<void>): void;
  /** The manager reports the open note read-only (a `synced` status then leaves it read-only). */
  openNoteReadOnly?(): boolean;
}

/** The pane's sync for a channel that does not sync. */
export function localPaneSync(): PaneSync {
  return {
    willSync: () => false,
    prepareOpen: async () => {},
    openDoc: async (bridge) => ({
      awareness: new Awareness(bridge.doc),
      readOnly: false,
      status: "offline",
      sync: false,
    }),
    closeCurrent: (closing) => void closing.catch((error) => console.warn("[pane] closing the note failed", error)),
  };
}
