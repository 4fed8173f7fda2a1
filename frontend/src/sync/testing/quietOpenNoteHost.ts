import type { OpenNoteHost } from "../openNoteSession";

/** The page around an open note's live session in a test: it shows nothing and asks nothing. */
export const quietOpenNoteHost: OpenNoteHost = {
  emitStatus: () => {},
  sessionRejected: () => {},
  activityListeners: { onPending: () => {}, onFlushed: () => {} },
  activityStatus: () => null,
  presencePhoto: () => null,
};
