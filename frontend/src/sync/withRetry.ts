/** One step tried up to `attempts` times with a jittered, growing sleep between attempts. */

export type RetryAnswer<T> = { ok: true; value: T } | { ok: false; error: unknown; terminal: true; attempts: number };

export interface RetryOptions {
  attempts?: number;
  baseMs?: number;
  maxMs?: number;
  /** A failure this accepts ends the tries at once. */
  isTerminal?(error: unknown): boolean;
  shouldStop?(): boolean;
  sleep?(ms: number): Promise<void>;
  random?(): number;
}

export async function withRetry<T>(step: () => Promise<T>, options: RetryOptions = {}): Promise<RetryAnswer<T>> {
  const attempts = options.attempts ?? 3;
  const baseMs = options.baseMs ?? 400;
  const maxMs = options.maxMs ?? 5_000;
  const sleep = options.sleep ?? ((ms) => new Promise<void>((r) => setTimeout(r, ms)));
  const random = options.random ?? Math.random;
  let last: unknown = new Error("no attempt ran");
  for (let c = 1; c <= attempts; c += 1) {
    if (options.shouldStop?.() === true) return { ok: false, error: last, terminal: true, attempts: c - 1 };
    try {
      return { ok: true, value: await step() };
    } catch (error) {
      last = error;
      if (c === attempts || options.isTerminal?.(error) === true) {
        return { ok: false, error, terminal: true, attempts: c };
      }
    }
    await sleep(Math.min(maxMs, baseMs * 2 ** (c - 1)) * (0.5 + 0.5 * random()));
  }
  return { ok: false, error: last, terminal: true, attempts };
}
