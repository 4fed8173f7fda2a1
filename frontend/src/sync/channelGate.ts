/**
 * A fence around one channel's native input and output. Once closed, every gated call rejects at
 * once with a "vault-mismatch" error (callers treat it as a switched channel), and `close` waits
 * until the calls already under way have settled, so nothing writes after a channel's sync stops.
 */

/** The text a closed gate rejects with. */
export const GATE_CLOSED = "vault-mismatch: this channel's background sync has stopped";

type AnyFn = (...args: never[]) => unknown;

export class ChannelGate {
  private closed = false;
  private readonly inFlight = new Set<Promise<unknown>>();

  get isClosed(): boolean {
    return this.closed;
  }

  /** Runs the step unless the gate is closed; answers the step's own result. */
  run<T>(step: () => T | Promise<T>): Promise<T> {
    if (this.closed) return Promise.reject(new Error(GATE_CLOSED));
    const running = (async () => step())();
    const settled = running.then(
      () => undefined,
      () => undefined,
    );
    this.inFlight.add(settled);
    void settled.then(() => this.inFlight.delete(settled));
    return running;
  }

  /** The function, gated. */
  wrap<F extends AnyFn>(fn: F): (...args: Parameters<F>) => Promise<Awaited<ReturnType<F>>> {
    return (...args) => this.run(() => fn(...args) as Awaited<ReturnType<F>>);
  }

  /**
   * The note bridge IO with its file and store calls gated: `readFile`, `writeFileAtomic` and the
   * persistence's `loadState`, `appendUpdate`, `saveSnapshot`, `saveDiskReplica`,
   * `saveDiskReplicaPending` (the last two when present). Everything else passes through.
   */
  wrapIO<IO extends GateableIO>(io: IO): IO {
    const p = io.persistence;
    const persistence = { ...p };
    for (const key of PERSISTENCE_CALLS) {
      const fn = p[key];
      if (typeof fn === "function") (persistence as Record<string, unknown>)[key] = this.wrap(fn.bind(p) as AnyFn);
    }
    return {
      ...io,
      readFile: this.wrap(io.readFile.bind(io) as AnyFn),
      writeFileAtomic: this.wrap(io.writeFileAtomic.bind(io) as AnyFn),
      persistence,
    };
  }

  /** Closes the gate and waits for the calls under way. */
  async close(): Promise<void> {
    this.closed = true;
    while (this.inFlight.size > 0) await Promise.all([...this.inFlight]);
  }
}

const PERSISTENCE_CALLS = [
  "loadState",
  "appendUpdate",
  "saveSnapshot",
  "saveDiskReplica",
  "saveDiskReplicaPending",
] as const;

/** The part of a note bridge IO the gate fences. */
export interface GateableIO {
  readFile(path: string): Promise<string>;
  writeFileAtomic(...args: never[]): Promise<unknown>;
  persistence: {
    loadState(docId: string): Promise<unknown>;
    appendUpdate(docId: string, update: Uint8Array): Promise<unknown>;
    saveSnapshot(...args: never[]): Promise<unknown>;
    saveDiskReplica?(...args: never[]): Promise<unknown>;
    saveDiskReplicaPending?(...args: never[]): Promise<unknown>;
  };
}
