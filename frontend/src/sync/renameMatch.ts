/**
 * Telling a rename from a delete: a note whose file left one path is the file that appeared at
 * another when their text hashes agree. A candidate the index has not hashed yet counts only when
 * it has the note's file name and its text, hashed now, equals the hash held for the note.
 */
// The hash straight from the native module: the server state module brings the live-session
// provider with it, and this module is on the page's start path.
import { sha256Hex as textHash } from "../native/sha256Hex";

/** What a candidate's file looks like to rename matching. */
export interface CandidateLookup {
  /** The index's hash: null when its row has none yet; rejects (or undefined) when there is no row. */
  indexHash(path: string): Promise<string | null | undefined>;
  /** The file's text now; rejects when it cannot be read. */
  readNow(path: string): Promise<string>;
}

export type RenameMatch = { path: string } | "ambiguous" | null;

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** How many trailing path segments (the file name counting as one) two paths share. */
function sharedTail(a: string, b: string): number {
  const x = a.split("/").reverse();
  const y = b.split("/").reverse();
  let n = 0;
  while (n < x.length && n < y.length && x[n] === y[n]) n += 1;
  return n;
}

async function lookUp(lookup: CandidateLookup, path: string): Promise<string | null | undefined> {
  try {
    return await lookup.indexHash(path);
  } catch {
    return undefined;
  }
}

/** The file among `candidates` that the note with `text`, last at `oldPath`, was renamed to. */
export async function matchRename(
  text: string,
  oldPath: string,
  candidates: readonly string[],
  lookup: CandidateLookup,
): Promise<RenameMatch> {
  const hash = await textHash(text);
  const name = nameOf(oldPath);
  if (text === "") {
    let best: string[] = [];
    let bestScore = -1;
    for (const path of candidates) {
      if (nameOf(path) !== name || (await lookUp(lookup, path)) !== hash) continue;
      const score = sharedTail(oldPath, path);
      if (score > bestScore) [best, bestScore] = [[path], score];
      else if (score === bestScore) best.push(path);
    }
    if (best.length === 0 || bestScore < 1) return null;
    return best.length > 1 ? "ambiguous" : { path: best[0]! };
  }
  const unhashed: string[] = [];
  for (const path of candidates) {
    const held = await lookUp(lookup, path);
    if (held === hash) return { path };
    if (held === null && nameOf(path) === name) unhashed.push(path);
  }
  for (const path of unhashed.reverse()) {
    try {
      if ((await textHash(await lookup.readNow(path))) === hash) return { path };
    } catch {
      // unreadable now: not this one
    }
  }
  return null;
}

/**
 * The file a note open here went to when its file still held nothing and its editor has been typed
 * in since: the one empty file among `candidates`, whatever its name (the name rule above is for
 * notes empty everywhere). More than one empty file tells nothing, and is no match.
 */
export async function matchUnwrittenEmpty(
  candidates: readonly string[],
  lookup: CandidateLookup,
): Promise<RenameMatch> {
  const empty = await textHash("");
  const found: string[] = [];
  for (const path of candidates) {
    const held = await lookUp(lookup, path);
    if (held === undefined || (held !== null && held !== empty)) continue;
    try {
      if ((await lookup.readNow(path)) === "") found.push(path);
    } catch {
      // unreadable now: not this one
    }
  }
  return found.length === 1 ? { path: found[0]! } : null;
}

/** A trash folder stamp: the time in ISO 8601 with every ":" and "." made "-". */
export const trashStamp = (now: number): string => new Date(now).toISOString().replace(/[:.]/g, "-");
