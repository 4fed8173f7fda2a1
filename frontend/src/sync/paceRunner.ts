/**
 * Paces UI updates during large runs: a held update keeps only its latest form per key and all of
 * them apply together once a second; an update that is not held applies at once.
 */

type Apply = () => void;
type Prepare = () => Promise<Apply | null>;

interface Entry {
  apply?: Apply;
  prepare?: Prepare;
}

const PREPARE_LIMIT_MS = 5_000;

export class PaceRunner {
  private entries = new Map<string, Entry>();
  private timer: unknown = null;
  private applying = false;
  private running: Promise<void> | null = null;

  constructor(
    private readonly intervalMs = 1_000,
    private readonly setTimer: (fn: () => void, ms: number) => unknown = (fn, ms) => setTimeout(fn, ms),
    private readonly clearTimer: (h: unknown) => void = (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  ) {}

  run(key: string, apply: Apply, held: boolean): void {
    if (!held || this.applying) return apply();
    this.entries.set(key, { apply });
    this.schedule();
  }

  runAsync(key: string, prepare: Prepare, held: boolean): void {
    if (held) {
      this.entries.set(key, { prepare });
      return this.schedule();
    }
    this.entries.delete(key);
    void prepare().then(
      (fn) => fn?.(),
      () => {},
    );
  }

  /** Waits for a running flush, then flushes what is held. */
  async flush(): Promise<void> {
    if (this.running) await this.running;
    this.clearTimer(this.timer);
    this.timer = null;
    await this.flushNow();
  }

  /** Forgets the held entries whose key matches. */
  drop(predicate: (key: string) => boolean): void {
    for (const key of [...this.entries.keys()]) if (predicate(key)) this.entries.delete(key);
  }

  held(): string[] {
    return [...this.entries.keys()];
  }

  private schedule(): void {
    if (this.timer !== null || this.running) return;
    this.timer = this.setTimer(() => {
      this.timer = null;
      void this.flushNow();
    }, this.intervalMs);
  }

  private flushNow(): Promise<void> {
    const run = (async () => {
      const taken = [...this.entries.values()];
      this.entries.clear();
      const prepared = await Promise.all(
        taken.map((e) =>
          e.prepare
            ? Promise.race([
                e.prepare().catch(() => null),
                new Promise<null>((r) => this.setTimer(() => r(null), PREPARE_LIMIT_MS)),
              ])
            : Promise.resolve(null),
        ),
      );
      this.applying = true;
      try {
        taken.forEach((e, i) => {
          for (const fn of [e.apply, prepared[i]]) {
            if (!fn) continue;
            try {
              fn();
            } catch (error) {
              console.warn("[pace] a held update failed", error);
            }
          }
        });
      } finally {
        this.applying = false;
      }
    })();
    this.running = run;
    return run.finally(() => {
      if (this.running === run) this.running = null;
      if (this.entries.size > 0) this.schedule();
    });
  }
}

let page: PaceRunner | null = null;

/** The one pace runner of the page. */
export function paceRunner(): PaceRunner {
  page ??= new PaceRunner();
  return page;
}
