/**
 * `PaceRunner`: holds the latest update of each key and applies them together once per interval, so
 * a large sync run that reports thousands of changes repaints the screen about once a second.
 */
export class PaceRunner {
  private readonly pending = new Map<string, () => void>();
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly intervalMs = 1000) {}

  /** Keeps `apply` as the update of `key`, in place of one not applied yet. */
  schedule(key: string, apply: () => void): void {
    this.pending.set(key, apply);
    if (this.timer === undefined) this.timer = setTimeout(() => this.flush(), this.intervalMs);
  }

  /** Applies every held update now. */
  flush(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const updates = [...this.pending.values()];
    this.pending.clear();
    for (const apply of updates) apply();
  }

  /** Forgets the held update of `key`, or every held update. */
  drop(key?: string): void {
    if (key === undefined) this.pending.clear();
    else this.pending.delete(key);
    if (this.pending.size === 0 && this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
    }
  }

  has(key: string): boolean {
    return this.pending.has(key);
  }
}
