/**
 * The session note: what the page tells the host about who is signed in, so that the host's
 * session gate knows which channel folders may stay open. Notes go one after another; each waits
 * at most `waitMs` for the host, and a note that takes longer lets the next one go.
 */
import { noteSession } from "../native/commands";

export interface SessionNote {
  server: string;
  signedIn: boolean;
  held: { userId: string; server: string; unreachable: boolean }[];
  folders: Record<string, string | null>;
}

let lastSeq = 0;
let queue: Promise<void> = Promise.resolve();

/** A stamp in microseconds that grows with every note. */
function nextSeq(now = Date.now()): number {
  lastSeq = Math.max(lastSeq + 1, now * 1000);
  return lastSeq;
}

/** The note for the accounts the page holds: each with whether it is unreachable now. */
export function sessionNoteOf(
  server: string,
  signedIn: boolean,
  held: { userId: string; unreachable: boolean }[],
  folders: Record<string, string | null>,
): SessionNote {
  return {
    server,
    signedIn,
    held: held.map((a) => ({ userId: a.userId, server, unreachable: a.unreachable })),
    folders,
  };
}

type NoteCall = (note: SessionNote, onScreen: string | null, seq: number) => Promise<unknown>;

// The typed wrapper declares the note as text; the host reads the object.
const send: NoteCall = (note, onScreen, seq) =>
  noteSession(note as unknown as string, onScreen as unknown as boolean, seq);

/** Queues a note; resolves once the host took it, or once the wait ran out or it failed. */
export function reportSession(note: SessionNote, onScreen: string | null, waitMs = 5000): Promise<void> {
  const seq = nextSeq();
  const run = queue.then(async () => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<"late">((done) => (timer = setTimeout(() => done("late"), waitMs)));
    try {
      const answer = await Promise.race([send(note, onScreen, seq).then(() => "ok" as const), late]);
      if (answer === "late")
        console.warn("[session] the core took too long to hear who is signed in; the next note goes on");
    } catch (error) {
      console.warn("[session] the core could not be told who is signed in", error);
    } finally {
      clearTimeout(timer);
    }
  });
  queue = run;
  return run;
}
