/**
 * The progress sink upload runs and registry passes report to: a snapshot {phase, done, total,
 * failed} and per-note states, emitted at most once per `throttleMs` (a phase change at once), the
 * pending note states delivered in one map before the snapshot.
 */

export type ProgressPhase = "idle" | "registering" | "uploading" | "downloading" | "done" | "error";

export interface ProgressSnapshot {
  phase: ProgressPhase;
  done: number;
  total: number;
  failed: number;
}

export type DocState = "queued" | "syncing" | "synced" | "error";

export interface ProgressSinkOptions {
  onProgress?(snapshot: ProgressSnapshot | null): void;
  onDocState?(states: Map<string, DocState | null>): void;
  throttleMs?: number;
  now?(): number;
  setTimeout?(fn: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
}

/** What a run reports to. */
export interface ProgressReporter {
  phase(name: ProgressPhase, total?: number): void;
  addTotal(n: number): void;
  item(result: "ok" | "failed"): void;
  doc(docId: string, state: DocState): void;
  forgetDoc(docId: string): void;
  snapshot(): ProgressSnapshot;
  flush(): void;
  dispose(): void;
}

export class ProgressSink implements ProgressReporter {
  private state: ProgressSnapshot = { phase: "idle", done: 0, total: 0, failed: 0 };
  private readonly docs = new Map<string, DocState | null>();
  private last = -Infinity;
  private timer: unknown = null;
  private disposed = false;
  private readonly throttleMs: number;
  private readonly now: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (h: unknown) => void;

  constructor(private readonly o: ProgressSinkOptions = {}) {
    this.throttleMs = o.throttleMs ?? 100;
    this.now = o.now ?? Date.now;
    this.setTimer = o.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = o.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  /** A new phase with a total (done and failed back to 0), or only a new name. */
  phase(name: ProgressPhase, total?: number): void {
    this.state =
      total === undefined
        ? { ...this.state, phase: name }
        : { phase: name, done: 0, total: Math.max(0, total), failed: 0 };
    this.changed(true);
  }

  addTotal(n: number): void {
    this.state = { ...this.state, total: Math.max(0, this.state.total + n) };
    this.changed(false);
  }

  item(result: "ok" | "failed"): void {
    const s = this.state;
    this.state = { ...s, done: s.done + 1, failed: s.failed + (result === "failed" ? 1 : 0) };
    this.changed(false);
  }

  doc(docId: string, state: DocState): void {
    this.docs.set(docId, state);
    this.changed(false);
  }

  forgetDoc(docId: string): void {
    this.docs.set(docId, null);
    this.changed(false);
  }

  snapshot(): ProgressSnapshot {
    return { ...this.state };
  }

  /** Emits what is pending now. */
  flush(): void {
    this.emit();
  }

  /** Emits null once and ignores everything after. */
  dispose(): void {
    if (this.disposed) return;
    this.clearTimer(this.timer);
    this.timer = null;
    this.disposed = true;
    this.o.onProgress?.(null);
  }

  private changed(force: boolean): void {
    if (this.disposed) return;
    if (force || this.now() - this.last >= this.throttleMs) return this.emit();
    if (this.timer !== null) return;
    this.timer = this.setTimer(
      () => {
        this.timer = null;
        this.emit();
      },
      this.throttleMs - (this.now() - this.last),
    );
  }

  private emit(): void {
    if (this.disposed) return;
    this.clearTimer(this.timer);
    this.timer = null;
    this.last = this.now();
    if (this.docs.size > 0) {
      const states = new Map(this.docs);
      this.docs.clear();
      this.o.onDocState?.(states);
    }
    this.o.onProgress?.(this.snapshot());
  }
}

/** A reporter that ignores everything (a run given no sink). */
export const quietProgress = (): ProgressReporter => new ProgressSink();
