/**
 * The channel's store bridges write note files for the sync: each write is marked as the sync's own
 * before it is made, so that the watcher's report of it is checked against the hash written (one
 * host read for many files) instead of being sent back as a local change. A file that holds
 * anything else when its report comes is handled as someone's change.
 */
import type { BridgeIo } from "../bridge/bridgeIo";

/** The IO with every file write marked first (`mark` (path, hash of the text)). */
export function markingOwnWrites<IO extends BridgeIo>(io: IO, mark: (path: string, hash: string) => void): IO {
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
    writeFileAtomic: async (path, text, expectedHash, durable) => {
      mark(path, last !== null && last.text === text ? last.hash : await sha256(text));
      return io.writeFileAtomic(path, text, expectedHash, durable);
    },
  };
}
