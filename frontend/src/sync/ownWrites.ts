/**
 * The channel's store bridges write note files for the sync: each write is marked as the sync's own
 * before it is made, so that the watcher's report of it is checked against the hash written (one
 * host read for many files) instead of being sent back as a local change. A file that holds
 * anything else when its report comes is handled as someone's change. A write refused because the
 * file changed meanwhile takes the path's marks back, and the path's writes go unmarked for a while:
 * the report of that change, and of the merge written after it, is handled as someone's. A write
 * that found its file gone wrote nothing and takes its mark back.
 */
import type { BridgeIo } from "../bridge/bridgeIo";

const UNMARKED_AFTER_CONFLICT_MS = 10_000;

interface OwnWriteMarks {
  mark(path: string, hash: string): void;
  unmark(path: string): void;
  now?(): number;
}

/** The IO with every file write marked first. */
export function markingOwnWrites<IO extends BridgeIo>(io: IO, marks: OwnWriteMarks): IO {
  const now = marks.now ?? Date.now;
  const unmarkedUntil = new Map<string, number>();
  // The bridge hashes the text just before it writes it: the last hash made is reused.
  let last: { text: string; hash: string } | null = null;
  const sha256 = async (text: string): Promise<string> => {
    const hash = await io.sha256(text);
    last = { text, hash };
    return hash;
  };
  return {
    ...io,
    sha256,
    writeFileAtomic: async (path, text, expectedHash, durable, mustExist) => {
      const until = unmarkedUntil.get(path);
      if (until !== undefined && until <= now()) unmarkedUntil.delete(path);
      if (!unmarkedUntil.has(path))
        marks.mark(path, last !== null && last.text === text ? last.hash : await sha256(text));
      const answer = await io.writeFileAtomic(path, text, expectedHash, durable, mustExist);
      if (answer === "gone") marks.unmark(path);
      if (answer === "changed") {
        marks.unmark(path);
        unmarkedUntil.set(path, now() + UNMARKED_AFTER_CONFLICT_MS);
      }
      return answer;
    },
  };
}
