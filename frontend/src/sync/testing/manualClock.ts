// For tests: timers that fire only when the test moves the clock on.

interface Timer {
  at: number;
  ms: number;
  fn: () => void;
}

export class ManualClock {
  time = 0;
  private timers = new Set<Timer>();

  readonly now = () => this.time;
  readonly setTimeout = (fn: () => void, ms: number): unknown => {
    const t = { at: this.time + ms, ms, fn };
    this.timers.add(t);
    return t;
  };
  readonly clearTimeout = (handle: unknown) => {
    this.timers.delete(handle as Timer);
  };

  /** The delays of the timers still waiting, as they were set, soonest first. */
  pending(): number[] {
    return [...this.timers].sort((a, b) => a.at - b.at).map((t) => t.ms);
  }

  /** When the soonest timer falls due; null when none waits. */
  nextDue(): number | null {
    let soonest: number | null = null;
    for (const t of this.timers) if (soonest === null || t.at < soonest) soonest = t.at;
    return soonest;
  }

  /** Moves the clock on, firing every timer that falls due on the way in order. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.timers].filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      this.timers.delete(due);
      this.time = due.at;
      due.fn();
    }
    this.time = end;
  }

  /** Fires the soonest timer. */
  next(): void {
    const due = [...this.timers].sort((a, b) => a.at - b.at)[0];
    if (due !== undefined) this.advance(due.at - this.time);
  }
}
