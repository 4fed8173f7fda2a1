/** The statuses of one note's live session, apart from the session so the page reads them without loading it. */

export type SessionStatus =
  "connecting" | "synced" | "read-only" | "offline" | "error" | "paused" | "no-access" | "deleted" | "too-large";

/** The statuses that end the session's own reconnects until a new session or `refreshAccess`. */
export const REFUSALS: ReadonlySet<SessionStatus> = new Set(["no-access", "deleted", "too-large"]);
