/**
 * When a live session's token is renewed. The token is a JWT whose payload's `exp` (Unix seconds)
 * gives its lifetime; the session reconnects with a fresh token a minute before it runs out, but
 * never sooner than five seconds from now. The token is not verified here: that is the server's.
 */

/** Lifetime of a token whose payload cannot be read, in seconds. */
const UNKNOWN_LIFETIME_S = 600;

/** Seconds until the token's `exp` (never negative), or 600 when its payload cannot be read. */
export function tokenLifetimeSeconds(token: string, nowMs: number = Date.now()): number {
  const payload = token.split(".")[1];
  if (payload === undefined) return UNKNOWN_LIFETIME_S;
  try {
    const base64 = payload.replace(/-/g, "+").replace(/_/g, "/");
    const claims = JSON.parse(atob(base64.padEnd(Math.ceil(base64.length / 4) * 4, "="))) as { exp?: unknown };
    if (typeof claims.exp !== "number" || !Number.isFinite(claims.exp)) return UNKNOWN_LIFETIME_S;
    return Math.max(0, claims.exp - nowMs / 1000);
  } catch {
    return UNKNOWN_LIFETIME_S;
  }
}

/** Milliseconds from now until a token of this lifetime is renewed. */
export function refreshDelayMs(lifetimeSeconds: number): number {
  return Math.max(5_000, lifetimeSeconds * 1_000 - 60_000);
}

export interface RefreshTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

const pageTimers: RefreshTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

/** One pending renewal at a time: scheduling again replaces the last one. */
export class TokenRefreshTimer {
  private handle: unknown = null;

  constructor(
    private readonly onDue: () => void,
    private readonly timers: RefreshTimers = pageTimers,
  ) {}

  /** Schedules the renewal of this token; answers the delay in milliseconds. */
  schedule(token: string): number {
    this.stop();
    const delay = refreshDelayMs(tokenLifetimeSeconds(token, this.timers.now()));
    this.handle = this.timers.setTimeout(() => {
      this.handle = null;
      this.onDue();
    }, delay);
    return delay;
  }

  get pending(): boolean {
    return this.handle !== null;
  }

  stop(): void {
    if (this.handle === null) return;
    this.timers.clearTimeout(this.handle);
    this.handle = null;
  }
}
