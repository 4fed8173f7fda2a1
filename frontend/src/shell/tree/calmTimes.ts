/**
 * The edit and added times the file tree sorts by, held still while the person looks at the tree
 * (the pointer inside it) or a sync run moves many notes, so rows do not jump under the pointer.
 * While held, each path keeps the value last seen before; a path not seen yet takes its value now.
 * A sort the person chooses takes the times as they are. `releases` counts the holds that ended
 * with a value held back and the sorts chosen, so the tree sorts again then.
 *
 * Plain values on the page's one thread; no locks.
 */
export class CalmTimes {
  private readonly seen = new Map<string, number | undefined>();
  private held = false;
  private differed = false;
  private sorts: unknown[] = [];
  releases = 0;

  /** A change of the sort settings (compared by identity) lets every time held go. */
  sortedBy(...settings: unknown[]): void {
    if (settings.length === this.sorts.length && settings.every((s, i) => s === this.sorts[i])) return;
    this.sorts = settings;
    this.seen.clear();
    this.releases += 1;
  }

  /** Holds the times, or lets them go (counting a release when one was held back). */
  hold(on: boolean): void {
    if (this.held && !on && this.differed) this.releases += 1;
    if (on !== this.held) this.differed = false;
    this.held = on;
  }

  /** The time `value` of `key` (a kind and a path), or the one last seen for it while held. */
  of(key: string, value: number | undefined): number | undefined {
    if (this.held && this.seen.has(key)) {
      const kept = this.seen.get(key);
      if (kept !== value) this.differed = true;
      return kept;
    }
    this.seen.set(key, value);
    return value;
  }
}
