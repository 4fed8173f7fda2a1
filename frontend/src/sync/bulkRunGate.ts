/**
 * The process-wide limit on concurrent bulk runs (uploads, catch-ups). A channel on screen is
 * granted at once, even beyond the limit; background channels queue first in, first out, and the
 * queue can be held while the foreground needs the machine.
 */

/** One request for a run's turn. */
export interface BulkTicket {
  readonly granted: boolean;
  /** Resolves once the ticket is granted. */
  readonly ready: Promise<void>;
  /** Frees the turn (or leaves the queue); a second call does nothing. */
  release(): void;
}

interface Entry {
  granted: boolean;
  released: boolean;
  grant: () => void;
}

export class BulkRunGate {
  private held = 0;
  private readonly queue: Entry[] = [];
  private backgroundHeld = false;

  constructor(readonly limit: number) {}

  acquire(options: { onScreen: boolean }): BulkTicket {
    let grant!: () => void;
    const ready = new Promise<void>((resolve) => (grant = resolve));
    const entry: Entry = {
      granted: false,
      released: false,
      grant: () => {
        entry.granted = true;
        this.held += 1;
        grant();
      },
    };
    if (options.onScreen || (!this.backgroundHeld && this.held < this.limit)) entry.grant();
    else this.queue.push(entry);
    return {
      get granted() {
        return entry.granted;
      },
      ready,
      release: () => this.release(entry),
    };
  }

  /** Stops granting queued tickets. */
  holdBackground(): void {
    this.backgroundHeld = true;
  }

  /** Resumes granting queued tickets. */
  openBackground(): void {
    this.backgroundHeld = false;
    this.pump();
  }

  /** Granted tickets not yet released. */
  get running(): number {
    return this.held;
  }

  /** Tickets in the queue. */
  get waiting(): number {
    return this.queue.length;
  }

  private release(entry: Entry): void {
    if (entry.released) return;
    entry.released = true;
    if (entry.granted) {
      this.held -= 1;
      this.pump();
    } else {
      const at = this.queue.indexOf(entry);
      if (at >= 0) this.queue.splice(at, 1);
    }
  }

  private pump(): void {
    while (!this.backgroundHeld && this.held < this.limit && this.queue.length > 0) this.queue.shift()!.grant();
  }
}
