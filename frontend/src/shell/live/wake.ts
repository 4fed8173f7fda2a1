/**
 * After the computer wakes from sleep: the change streams that went quiet reconnect and the
 * connection is probed; the channel on screen reconnects first, then every background channel
 * that syncs, newest opened first, each 250-499 ms after the one before. A later wake cancels the
 * reconnects an earlier one still has waiting.
 */
import { getRecentVaults } from "../../native/commands";
import { onSystemWoke } from "../../native/events";
import { isolateName } from "../../native/isolate";

/** Each background channel waits this long plus up to `STAGGER_SPREAD_MS` after the one before. */
export const STAGGER_MS = 250;
const STAGGER_SPREAD_MS = 250;

export interface WakeDeps {
  /** Reconnects the change streams that have gone quiet. */
  reconnectStreams(): void;
  /** Probes the connection now. */
  probe(): Promise<unknown>;
  /** Reconnects the channel on screen when its sync is on. */
  reconnectOnScreen(): void;
  /** The folders of the background channels syncing now. */
  syncingPaths(): string[];
  reconnect(path: string): void;
  /** The recent channels with their last opening time. */
  recent?: () => Promise<unknown[]>;
  random?: () => number;
}

const openedAtOf = (entry: unknown): number => {
  const at = (entry as { openedAt?: unknown } | null)?.openedAt;
  if (typeof at === "number") return at;
  const parsed = typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isFinite(parsed) ? parsed : 0;
};

/** Background channels newest opened first (ties, and those never opened, by path). */
export function wakeOrder(paths: string[], recent: unknown[]): string[] {
  const opened = new Map<string, number>();
  for (const entry of recent) {
    const path = (entry as { path?: unknown } | null)?.path;
    if (typeof path === "string") opened.set(path, Math.max(opened.get(path) ?? 0, openedAtOf(entry)));
  }
  return [...paths].sort((a, b) => (opened.get(b) ?? 0) - (opened.get(a) ?? 0) || (a < b ? -1 : a > b ? 1 : 0));
}

/** The wake handling; `woke` runs one wake, `stop` cancels what waits. */
export function wakeHandler(deps: WakeDeps) {
  const random = deps.random ?? Math.random;
  const recent = deps.recent ?? (() => getRecentVaults());
  let generation = 0;
  let waiting: ReturnType<typeof setTimeout>[] = [];
  const cancel = () => {
    for (const timer of waiting) clearTimeout(timer);
    waiting = [];
  };

  async function woke(): Promise<void> {
    const turn = ++generation;
    console.info("[wake] the computer woke; reconnecting every vault");
    try {
      deps.reconnectStreams();
    } catch (error) {
      console.warn("[wake] the change streams could not reconnect", error);
    }
    void deps.probe().catch((error: unknown) => console.warn("[wake] the connection check failed", error));
    cancel();
    try {
      deps.reconnectOnScreen();
    } catch (error) {
      console.warn("[wake] the vault on screen could not reconnect", error);
    }
    const list = await recent().catch((error: unknown) => {
      console.warn("[wake] the recent vaults could not be read", error);
      return [];
    });
    if (turn !== generation) return;
    let delay = 0;
    for (const path of wakeOrder(deps.syncingPaths(), Array.isArray(list) ? list : [])) {
      delay += STAGGER_MS + Math.floor(random() * STAGGER_SPREAD_MS);
      waiting.push(
        setTimeout(() => {
          if (turn !== generation) return;
          try {
            deps.reconnect(path);
          } catch (error) {
            console.warn(`[wake] ${isolateName(path)} could not reconnect`, error);
          }
        }, delay),
      );
    }
  }

  return {
    woke,
    stop() {
      generation += 1;
      cancel();
    },
  };
}

/** Follows the host's wake event; answers the stop. */
export function followWake(deps: WakeDeps): () => void {
  const handler = wakeHandler(deps);
  let unlisten: (() => void) | null = null;
  let stopped = false;
  onSystemWoke(() => void handler.woke())
    .then((off) => {
      if (stopped) off();
      else unlisten = off;
    })
    .catch((error: unknown) => console.warn("[wake] could not listen for the computer waking", error));
  return () => {
    stopped = true;
    unlisten?.();
    handler.stop();
  };
}
