// Shared diagram requests: one render per (theme, source) however many elements show it, started
// 300 ms after its first subscriber, its outcome kept in a small least-recently-used cache.
import { MAX_DIAGRAM_SOURCE, type DiagramRenderer, type DiagramTheme } from "./diagramRenderer";

/** A finished drawing or the message shown in its place. */
export type DiagramOutcome = { svg: string } | { error: string };

/** Hears a request's outcome; `fresh` is true when it was drawn for this request. */
type DiagramListener = (outcome: DiagramOutcome, fresh: boolean) => void;

const CACHE_SIZE = 50;
const DELAY_MS = 300;

interface Pending {
  timer: ReturnType<typeof setTimeout> | null;
  started: boolean;
  listeners: Set<DiagramListener>;
}

/** Diagram requests over one renderer. */
export interface DiagramRequests {
  /**
   * Asks for a drawing. A cached outcome (or a source that is too large) is handed to `listener`
   * before this returns; otherwise `listener` hears the outcome later. The answer unsubscribes.
   */
  request(source: string, theme: DiagramTheme, listener: DiagramListener): () => void;
  /** The last measured height of a key's drawing, in pixels. */
  readonly heights: Map<string, number>;
}

/** The cache and pending-render key of a diagram. */
export const diagramKey = (source: string, theme: DiagramTheme) => `${theme}\u0000${source}`;

/** Requests over `renderer`, with the given delay before a render starts. */
export function createDiagramRequests(renderer: DiagramRenderer, delayMs = DELAY_MS): DiagramRequests {
  const cache = new Map<string, DiagramOutcome>();
  const pending = new Map<string, Pending>();
  const heights = new Map<string, number>();

  const remember = (key: string, outcome: DiagramOutcome) => {
    cache.delete(key);
    cache.set(key, outcome);
    while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  };

  const start = (key: string, source: string, theme: DiagramTheme, entry: Pending) => {
    entry.timer = null;
    entry.started = true;
    renderer.render(source, theme).then(
      (svg) => finish(key, entry, { svg }),
      (error: unknown) => {
        const message = error instanceof Error && error.message ? error.message : "Diagram could not be drawn";
        finish(key, entry, { error: message });
      },
    );
  };

  const finish = (key: string, entry: Pending, outcome: DiagramOutcome) => {
    remember(key, outcome);
    if (pending.get(key) === entry) pending.delete(key);
    for (const listener of [...entry.listeners]) listener(outcome, true);
  };

  return {
    heights,
    request(source, theme, listener) {
      if (source.length > MAX_DIAGRAM_SOURCE) {
        listener({ error: "Diagram too large to render" }, false);
        return () => {};
      }
      const key = diagramKey(source, theme);
      const cached = cache.get(key);
      if (cached) {
        remember(key, cached);
        listener(cached, false);
        return () => {};
      }
      let entry = pending.get(key);
      if (!entry) {
        const created: Pending = { timer: null, started: false, listeners: new Set() };
        created.timer = setTimeout(() => start(key, source, theme, created), delayMs);
        pending.set(key, created);
        entry = created;
      }
      const subscribed = entry;
      subscribed.listeners.add(listener);
      return () => {
        subscribed.listeners.delete(listener);
        if (subscribed.listeners.size === 0 && !subscribed.started) {
          if (subscribed.timer) clearTimeout(subscribed.timer);
          if (pending.get(key) === subscribed) pending.delete(key);
        }
      };
    },
  };
}
