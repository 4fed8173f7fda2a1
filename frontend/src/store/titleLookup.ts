/**
 * The title entry at a path without a scan of every title at each opening. The store's list is
 * sorted by title, then path, and nearly every note's title is its file's name without the
 * extension, so such an entry is found by a binary search for that name and its path; the few
 * others (a title of their own, or a path listed twice) are kept in a map by path. Made when a list
 * is read from the host, and moved on by each merge into the list after it (a few entries in, a
 * few out), so no change of a title rebuilds it, and no map of every path is held beside the list.
 * A list it does not follow (another store's, or one set some other way) is scanned, as before.
 * No locks (the page's one thread).
 */
import { hasNameTitle } from "../native/titleColumns";
import type { TitleEntry } from "../rules/treeOrder";

/** The title a note has when it has none of its own: its file's name without the extension. */
const nameTitle = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.[^.]+$/, "");

/** Whether the entry's title is the name of its file without the extension (read in place, nothing made). */
function isNameTitle(entry: TitleEntry): boolean {
  const listed = hasNameTitle(entry);
  if (listed !== undefined) return listed;
  const { title, path } = entry;
  const from = path.lastIndexOf("/") + 1;
  const dot = path.lastIndexOf(".");
  const end = dot > from - 1 && dot < path.length - 1 ? dot : path.length;
  return title.length === end - from && path.startsWith(title, from);
}

/** The first place of `sorted` (by title, then path) whose entry is not before `title` at `path`. */
function firstAtOrAfter(sorted: readonly TitleEntry[], title: string, path: string): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    const entry = sorted[mid];
    if (entry.title < title || (entry.title === title && entry.path < path)) low = mid + 1;
    else high = mid;
  }
  return low;
}

class TitleLookup {
  private list: readonly TitleEntry[] | null = null;
  // The entries a search by name would not find: a title of their own, or the first of a path listed twice.
  private others = new Map<string, TitleEntry>();

  /** Follows `titles`, a list read whole and sorted (the first entry of a path stands, as a scan finds it). */
  take(titles: readonly TitleEntry[]): void {
    const others = new Map<string, TitleEntry>();
    const seen = new Set<string>();
    for (const entry of titles) {
      if (seen.has(entry.path)) {
        if (!others.has(entry.path))
          others.set(
            entry.path,
            titles.find((e) => e.path === entry.path)!,
          );
      } else {
        seen.add(entry.path);
        if (!isNameTitle(entry)) others.set(entry.path, entry);
      }
    }
    this.others = others;
    this.list = titles;
  }

  /** Follows `after`, the merge of `updated` and `removed` into `before`; stops following on any other. */
  merged(before: readonly TitleEntry[], after: readonly TitleEntry[], updated: TitleEntry[], removed: string[]): void {
    if (after === before) return;
    if (this.list !== before) {
      this.list = null;
      return;
    }
    // The merge leaves one entry at each path it puts in, and none at a path it takes out.
    const gone = new Set(removed);
    for (const path of gone) this.others.delete(path);
    for (const entry of updated) {
      if (gone.has(entry.path)) continue;
      if (!isNameTitle(entry)) this.others.set(entry.path, entry);
      else this.others.delete(entry.path);
    }
    this.list = after;
  }

  /** The entry of `titles` at `path`, or undefined. */
  at(titles: readonly TitleEntry[], path: string): TitleEntry | undefined {
    if (this.list !== titles) return titles.find((entry) => entry.path === path);
    const other = this.others.get(path);
    if (other !== undefined) return other;
    const title = nameTitle(path);
    const entry = titles[firstAtOrAfter(titles, title, path)];
    return entry !== undefined && entry.path === path && entry.title === title ? entry : undefined;
  }
}

/** The page's lookup, following the titles of the channel on screen. */
export const titleLookup = new TitleLookup();
