/**
 * When the walkthrough shows: due after a first channel (`context.walkthroughDue` set and
 * `context.walkthroughSeen` not), kept back by a hold (15 s, or until released) while the AI
 * connector offer is decided, and shown again from Help at any time. The shell watches `open`
 * (its counter grows with every request to show).
 */
import { storePreference } from "./preferences";

const DUE = "context.walkthroughDue";
const SEEN = "context.walkthroughSeen";
const read = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const forget = (key: string) => {
  try {
    localStorage.removeItem(key);
  } catch {
    // Storage refused: the flag stays for the next page.
  }
};

export interface WalkthroughState {
  /** A request to show it; the count grows with each. */
  open: { count: number } | null;
  held: boolean;
}

export class Walkthrough {
  private state: WalkthroughState = { open: null, held: false };
  private count = 0;
  private holdTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new Set<(state: WalkthroughState) => void>();

  /** True when it is due and not kept back. */
  isDue(): boolean {
    return !this.state.held && read(DUE) !== null && read(SEEN) === null;
  }
  current(): WalkthroughState {
    return this.state;
  }
  /** Marks it due (after a first channel). */
  markDue(): void {
    storePreference(DUE, "1");
  }
  /** Keeps it back for `ms` or until `release`. */
  hold(ms = 15_000): void {
    clearTimeout(this.holdTimer);
    this.publish({ ...this.state, held: true });
    this.holdTimer = setTimeout(() => this.release(), ms);
  }
  release(): void {
    clearTimeout(this.holdTimer);
    if (this.state.held) this.publish({ ...this.state, held: false });
  }
  /** Shows it (Help asks for this at any time). */
  show(): void {
    this.publish({ ...this.state, open: { count: ++this.count } });
  }
  /** Finished or closed: seen, no longer due. */
  finish(): void {
    storePreference(SEEN, "1");
    forget(DUE);
    this.publish({ ...this.state, open: null });
  }
  subscribe(listener: (state: WalkthroughState) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  private publish(next: WalkthroughState): void {
    this.state = next;
    for (const l of [...this.listeners]) l(next);
  }
}
