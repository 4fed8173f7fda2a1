/**
 * Batches writes of the sync record: a write after every N touches, N = max(25, floor(mapped / 50)),
 * or 750 ms after the first touch of a batch. Writes run one after another; a failed write leaves
 * the batch dirty for the next touch.
 */
import { reportUnlessCutOff } from "../native/pageLeaving";

export interface CheckpointBatcherOptions {
  write: () => Promise<unknown>;
  delayMs?: number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

/** The touches per write for this many mapped notes. */
export const touchesPerWrite = (mapped: number): number => Math.max(25, Math.floor(mapped / 50));

export class CheckpointBatcher {
  /** Successful writes. */
  writes = 0;
  private pending = 0;
  private every = 25;
  private timer: unknown = null;
  private chain: Promise<void> = Promise.resolve();
  private readonly later: (fn: () => void, ms: number) => unknown;
  private readonly cancel: (handle: unknown) => void;

  constructor(private readonly options: CheckpointBatcherOptions) {
    this.later = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.cancel = options.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  /** Re-tunes N for a new mapping count; writes at once when the batch already reaches it. */
  tune(mapped: number): void {
    this.every = touchesPerWrite(mapped);
    if (this.pending >= this.every) void this.flush();
  }

  /** Counts one change of the record. */
  touch(): void {
    this.pending += 1;
    if (this.pending >= this.every) {
      void this.flush();
      return;
    }
    if (this.timer === null) this.timer = this.later(() => void this.flush(), this.options.delayMs ?? 750);
  }

  /** Writes now when dirty; answers the promise of that write (and every earlier one). */
  flush(): Promise<void> {
    if (this.timer !== null) this.cancel(this.timer);
    this.timer = null;
    if (this.pending === 0) return this.chain;
    const batch = this.pending;
    this.pending = 0;
    this.chain = this.chain.then(async () => {
      try {
        await this.options.write();
        this.writes += 1;
      } catch (error) {
        this.pending += batch;
        // A write cut off as the page goes away is its ordinary ending: the next start's pass
        // brings the record up to date.
        reportUnlessCutOff(
          error,
          () => console.warn("[checkpoint] flush failed", error),
          () => console.info("[checkpoint] a write was cut off as the page went away"),
        );
      }
    });
    return this.chain;
  }

  /** The promise of the last write. */
  settled(): Promise<void> {
    return this.chain;
  }

  dispose(): void {
    if (this.timer !== null) this.cancel(this.timer);
    this.timer = null;
  }
}
