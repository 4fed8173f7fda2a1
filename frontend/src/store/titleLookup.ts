/**
 * The title entry at a path without a scan of every title at each opening. One map by path follows
 * the store's list: made whole when a list is read from the host, and moved on by each merge into
 * the list after it (a few entries in, a few out), so no change of a title rebuilds it. A list the
 * map does not follow (another store's, or one set some other way) is scanned, as before.
 * No locks (the page's one thread).
 */
import type { TitleEntry } from "../rules/treeOrder";

class TitleLookup {
  private list: readonly TitleEntry[] | null = null;
  private byPath = new Map<string, TitleEntry>();

  /** Follows `titles`, a list read whole (the first entry of a path stands, as a scan finds it). */
  take(titles: readonly TitleEntry[]): void {
    const byPath = new Map<string, TitleEntry>();
    for (const entry of titles) if (!byPath.has(entry.path)) byPath.set(entry.path, entry);
    this.byPath = byPath;
    this.list = titles;
  }

  /** Follows `after`, the merge of `updated` and `removed` into `before`; stops following on any other. */
  merged(before: readonly TitleEntry[], after: readonly TitleEntry[], updated: TitleEntry[], removed: string[]): void {
    if (after === before) return;
    if (this.list !== before) {
      this.list = null;
      return;
    }
    const gone = new Set(removed);
    for (const path of gone) this.byPath.delete(path);
    for (const entry of updated) if (!gone.has(entry.path)) this.byPath.set(entry.path, entry);
    this.list = after;
  }

  /** The entry of `titles` at `path`, or undefined. */
  at(titles: readonly TitleEntry[], path: string): TitleEntry | undefined {
    return this.list === titles ? this.byPath.get(path) : titles.find((entry) => entry.path === path);
  }
}

/** The page's lookup, following the titles of the channel on screen. */
export const titleLookup = new TitleLookup();
