/**
 * The process-wide ceiling on inbound updates queued but not yet applied. Each channel socket reads
 * through a lane and reports its queued bytes; while the total is over the ceiling, off-screen lanes
 * pause reading and on-screen lanes go on.
 */

/** One channel's share of the inbound budget. */
export interface InboundLane {
  readonly onScreen: boolean;
  /** Sets this lane's queued bytes (0 takes the lane out of the total). */
  report(bytes: number): void;
  /** True for an off-screen lane while the total is over the ceiling. */
  shouldPause(): boolean;
  /** Resolves when this lane may read on. */
  whenMayRead(): Promise<void>;
  close(): void;
}

export class InboundBudget {
  private readonly queued = new Map<object, number>();
  private waiters: (() => void)[] = [];

  constructor(readonly ceiling: number) {}

  /** Queued bytes over all lanes. */
  get total(): number {
    let sum = 0;
    for (const bytes of this.queued.values()) sum += bytes;
    return sum;
  }

  get over(): boolean {
    return this.total > this.ceiling;
  }

  lane(options: { onScreen: boolean }): InboundLane {
    const key = {};
    return {
      onScreen: options.onScreen,
      report: (bytes: number) => this.set(key, bytes),
      shouldPause: () => !options.onScreen && this.over,
      whenMayRead: () => {
        if (options.onScreen || !this.over) return Promise.resolve();
        return new Promise<void>((resolve) => this.waiters.push(resolve));
      },
      close: () => this.set(key, 0),
    };
  }

  private set(key: object, bytes: number): void {
    if (bytes > 0) this.queued.set(key, bytes);
    else this.queued.delete(key);
    if (this.over) return;
    const waiting = this.waiters;
    this.waiters = [];
    for (const wake of waiting) wake();
  }
}
