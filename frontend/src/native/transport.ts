/**
 * The page's one road to the native host. Two doors lead there and this module hides which one the
 * page came through:
 *
 * - the window door: the page is served on the `tavlen:` asset scheme; commands are POSTed to the
 *   `ipc:` scheme and the host delivers events by calling `window.__tavlenEvent(name, payload)`;
 * - the serve door: the page is served by the loopback server over http; commands are POSTed to
 *   `/ipc/<command>` with the bearer token that the first load carried in `?token=`, and events arrive
 *   as server-sent events from `/events`, opened from the event position the page was served at (so
 *   that what the host emits while the page loads reaches it; on a reconnect the browser's
 *   Last-Event-ID resumes it). The token is dropped from the address bar at once and kept
 *   in the tab's session storage, so that a reload of the tab stays connected: that storage is read
 *   only by pages of this origin (the loopback address and port the host serves on) in this one tab,
 *   is sent nowhere by the browser on its own, and is gone when the tab closes, so neither another
 *   site nor a later visitor of a new tab can read it.
 *
 * A command answers with its JSON value or, for binary replies, a `Uint8Array`; a refused command
 * rejects with the host's one-line error text, unchanged. When the serve door answers 503 (it holds
 * as many connections or call bodies as it can), the call is sent again after the wait its
 * Retry-After asks for, a bounded number of times. Console lines for the host's log go to the
 * shell's log operation (`plugin:log:log`) in the window and to `/log` through the serve door.
 */

import { OFF_THREAD_CHARS, jsonBlob } from "./offThread";

/** JSON arguments, a binary request frame, or nothing. */
export type CommandBody = Record<string, unknown> | Uint8Array | undefined;

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  /** Which door the page came through. */
  readonly door: "window" | "serve";
  invoke(name: string, body?: CommandBody): Promise<unknown>;
  /**
   * Sends a command as the page goes away (a reload or a closed tab), with a request that outlives
   * the page; its answer is never read. False when it could not be sent.
   */
  sendOnUnload(name: string, body: Record<string, unknown> | Uint8Array): boolean;
  /** Subscribes to a named host event; resolves to the function that unsubscribes. */
  listen(event: string, handler: EventHandler): Promise<() => void>;
  /** Writes a line to the host's log (target "webview", scrubbed there). */
  log(level: LogLevel, message: string): Promise<void>;
}

export type LogLevel = "info" | "warn" | "error";

/** What the transport needs of the page's environment; the page's globals unless a test gives its own. */
export interface TransportEnvironment {
  location: { protocol: string; origin: string; href: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
  fetch: typeof fetch;
  EventSource?: new (url: string) => EventSourceLike;
  /** The object on which the window door's event hook is installed. */
  host: Record<string, unknown>;
  /** The tab's session storage, where the serve door keeps its token across reloads. */
  session?: Pick<Storage, "getItem" | "setItem">;
  /** The event position the serve door served the page at; the event stream opens from it. */
  loadPosition?: string;
}

export interface EventSourceLike {
  addEventListener(type: string, listener: (event: { data: string }) => void): void;
  removeEventListener(type: string, listener: (event: { data: string }) => void): void;
  close(): void;
}

/** The name of the page-side hook that the window door calls to deliver an event. */
export const WINDOW_EVENT_HOOK = "__tavlenEvent";
const WINDOW_ASSET_PROTOCOL = "tavlen:";
const WINDOW_IPC_BASE = "ipc://localhost/";
/** The session-storage key of the serve door's token. */
export const SERVE_TOKEN_KEY = "tavlen.serveToken";
/** The most that requests outliving the page may carry together, under the browsers' keep-alive limit. */
const UNLOAD_BODY_LIMIT = 60_000;
let unloadBytesInFlight = 0;

/** A command the page sends as it goes: kept alive past the page where the body allows it. */
function sendKept(
  fetcher: typeof fetch,
  url: string,
  body: Record<string, unknown> | Uint8Array,
  headers: Record<string, string>,
) {
  const init = requestInit(body, headers);
  const size = body instanceof Uint8Array ? body.length : new TextEncoder().encode(init.body as string).length;
  if (unloadBytesInFlight + size > UNLOAD_BODY_LIMIT) return false;
  unloadBytesInFlight += size;
  const settled = () => void (unloadBytesInFlight -= size);
  try {
    void fetcher(url, { ...init, keepalive: true }).then(settled, settled);
    return true;
  } catch {
    settled();
    return false;
  }
}

function requestInit(body: CommandBody, headers: Record<string, string>): RequestInit {
  const init: RequestInit = { method: "POST", headers, cache: "no-store" };
  if (body instanceof Uint8Array) {
    headers["Content-Type"] = "application/octet-stream";
    init.body = body as unknown as BodyInit;
  } else if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  return init;
}

/**
 * Bytes from which the serve door sends a binary body as a Blob: the browser copies an array body
 * on the page's thread as it sends it (about 12 ms a megabyte in Chromium), a Blob's in a few.
 */
const BLOB_BODY_BYTES = 32_768;

/** Whether a JSON body holds a text long enough to be serialized off the page's thread (`jsonBlob`). */
function holdsLongText(body: CommandBody): boolean {
  if (body === undefined || body instanceof Uint8Array) return false;
  return Object.values(body).some((value) => typeof value === "string" && value.length >= OFF_THREAD_CHARS);
}

/** How often a call answered 503 is sent again, and the longest wait before one is. */
export const BUSY_RETRIES = 5;
export const BUSY_WAIT_LIMIT_MS = 10_000;

/**
 * The wait in ms that a 503's Retry-After asks for (seconds or an HTTP date), within
 * `BUSY_WAIT_LIMIT_MS`; one second when the field is missing or unreadable.
 */
export function retryAfterMs(value: string | null, now = Date.now()): number {
  const text = value?.trim() ?? "";
  let wait = 1000;
  if (/^\d+$/.test(text)) {
    wait = Number(text) * 1000;
  } else if (/^[A-Za-z]{3}, /.test(text) && !Number.isNaN(Date.parse(text))) {
    // An HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT"); Date.parse would take "-5" for a year.
    wait = Math.max(0, Date.parse(text) - now);
  }
  return Math.min(wait, BUSY_WAIT_LIMIT_MS);
}

/** A request to the serve door, sent again while it answers 503, up to `BUSY_RETRIES` times. */
async function fetchPastBusy(fetcher: typeof fetch, url: string, init: RequestInit): Promise<Response> {
  for (let retries = 0; ; retries++) {
    const response = await fetcher(url, init);
    if (response.status !== 503 || retries >= BUSY_RETRIES) return response;
    const wait = retryAfterMs(response.headers.get("Retry-After"));
    await response.body?.cancel();
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

/** Reads an answer of either door: JSON text, raw bytes, or the one-line refusal (thrown as a string). */
async function readAnswer(response: Response): Promise<unknown> {
  if (!response.ok) {
    const text = await response.text();
    if (response.status === 400) throw text;
    throw text.length > 0 ? text : `the host answered ${response.status}`;
  }
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer());
  }
  const text = await response.text();
  return text.length === 0 ? null : JSON.parse(text);
}

/** Event listeners by name, shared by both doors' delivery. */
class Listeners {
  private readonly byName = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): { first: boolean; remove: () => boolean } {
    let set = this.byName.get(event);
    const first = set === undefined;
    if (set === undefined) {
      set = new Set();
      this.byName.set(event, set);
    }
    // Each subscription is its own entry, so the same handler may be subscribed twice.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return {
      first,
      remove: () => {
        const current = this.byName.get(event);
        if (current === undefined || !current.delete(entry)) return false;
        if (current.size === 0) this.byName.delete(event);
        return current.size === 0;
      },
    };
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (set === undefined) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[native] a listener of ${event} failed`, error);
      }
    }
  }
}

function windowTransport(env: TransportEnvironment): Transport {
  const listeners = new Listeners();
  env.host[WINDOW_EVENT_HOOK] = (name: string, payload: unknown) => listeners.deliver(name, payload);
  return {
    door: "window",
    async invoke(name, body) {
      const response = await env.fetch(WINDOW_IPC_BASE + encodeURIComponent(name), requestInit(body, {}));
      return readAnswer(response);
    },
    async listen(event, handler) {
      const { remove } = listeners.add(event, handler);
      return () => void remove();
    },
    sendOnUnload: (name, body) => sendKept(env.fetch, WINDOW_IPC_BASE + encodeURIComponent(name), body, {}),
    async log(level, message) {
      const response = await env.fetch(WINDOW_IPC_BASE + "plugin%3Alog%3Alog", requestInit({ level, message }, {}));
      await readAnswer(response);
    },
  };
}

function serveTransport(env: TransportEnvironment): Transport {
  const url = new URL(env.location.href);
  let token = url.searchParams.get("token") ?? "";
  if (url.searchParams.has("token")) {
    url.searchParams.delete("token");
    env.history.replaceState(null, "", url.pathname + url.search + url.hash);
    try {
      env.session?.setItem(SERVE_TOKEN_KEY, token);
    } catch {
      // Without session storage a reload asks for the address with its token again.
    }
  } else {
    try {
      token = env.session?.getItem(SERVE_TOKEN_KEY) ?? "";
    } catch {
      token = "";
    }
  }
  const listeners = new Listeners();
  const relays = new Map<string, (event: { data: string }) => void>();
  let source: EventSourceLike | undefined;

  const eventSource = (): EventSourceLike => {
    if (source === undefined) {
      if (env.EventSource === undefined) throw "this page cannot receive the host's events";
      const since = env.loadPosition === undefined ? "" : `&since=${encodeURIComponent(env.loadPosition)}`;
      source = new env.EventSource(`${env.location.origin}/events?token=${encodeURIComponent(token)}${since}`);
    }
    return source;
  };

  return {
    door: "serve",
    async log(level, message) {
      const init = requestInit({ level, message }, { Authorization: `Bearer ${token}` });
      await readAnswer(await fetchPastBusy(env.fetch, `${env.location.origin}/log`, init));
    },
    sendOnUnload: (name, body) =>
      sendKept(env.fetch, `${env.location.origin}/ipc/${encodeURIComponent(name)}`, body, {
        Authorization: `Bearer ${token}`,
      }),
    async invoke(name, body) {
      const long = holdsLongText(body);
      const init = requestInit(long ? undefined : body, { Authorization: `Bearer ${token}` });
      if (body instanceof Uint8Array && body.length >= BLOB_BODY_BYTES)
        init.body = new Blob([body as Uint8Array<ArrayBuffer>]);
      if (long) {
        (init.headers as Record<string, string>)["Content-Type"] = "application/json";
        init.body = await jsonBlob(body);
      }
      const url = `${env.location.origin}/ipc/${encodeURIComponent(name)}`;
      return readAnswer(await fetchPastBusy(env.fetch, url, init));
    },
    async listen(event, handler) {
      const { first, remove } = listeners.add(event, handler);
      if (first) {
        const relay = (message: { data: string }) => {
          let payload: unknown;
          try {
            payload = message.data.length === 0 ? null : JSON.parse(message.data);
          } catch {
            console.error(`[native] the host sent ${event} with a payload that is not JSON`);
            return;
          }
          listeners.deliver(event, payload);
        };
        relays.set(event, relay);
        eventSource().addEventListener(event, relay);
      }
      return () => {
        if (!remove()) return;
        const relay = relays.get(event);
        if (relay !== undefined) {
          relays.delete(event);
          source?.removeEventListener(event, relay);
        }
      };
    },
  };
}

/** True when the page came through the window door (the serve door has no shell operations). */
export function inWindowDoor(): boolean {
  return typeof window !== "undefined" && window.location.protocol === WINDOW_ASSET_PROTOCOL;
}

/** Builds the transport for the door that the page was loaded through. */
export function createTransport(env: TransportEnvironment): Transport {
  return env.location.protocol === WINDOW_ASSET_PROTOCOL ? windowTransport(env) : serveTransport(env);
}

let pageTransport: Transport | undefined;

/** What every call is refused with where there is no page and no transport was put in place. */
export const NO_HOST = "there is no host to reach: no page here, and no transport was put in place";

/**
 * The road outside a page (Node, in tests) when no transport is in place, or once a test took its
 * own away: calls are refused with `NO_HOST`, and no event can arrive.
 */
const hostless: Transport = {
  door: "serve",
  invoke: () => Promise.reject(NO_HOST),
  sendOnUnload: () => false,
  listen: async () => () => {},
  log: () => Promise.reject(NO_HOST),
};

/** The tab's session storage; none where the browser refuses it. */
function sessionStorageOrNone(): Storage | undefined {
  try {
    return window.sessionStorage;
  } catch {
    return undefined;
  }
}

/**
 * The event position the serve door names in the page's server timing (`events;desc="…"`); none in
 * the window door, or where the browser does not tell it.
 */
function servedEventPosition(): string | undefined {
  try {
    const [navigation] = performance.getEntriesByType("navigation") as PerformanceNavigationTiming[];
    const position = navigation?.serverTiming?.find((entry) => entry.name === "events")?.description;
    return position === undefined || position === "" ? undefined : position;
  } catch {
    return undefined;
  }
}

/** The page's transport, made on first use from the page's own globals. */
export function transport(): Transport {
  if (pageTransport === undefined) {
    if (typeof window === "undefined") return hostless;
    pageTransport = createTransport({
      location: window.location,
      history: window.history,
      fetch: window.fetch.bind(window),
      EventSource: typeof EventSource === "undefined" ? undefined : EventSource,
      host: window as unknown as Record<string, unknown>,
      session: sessionStorageOrNone(),
      loadPosition: servedEventPosition(),
    });
  }
  return pageTransport;
}

/**
 * Puts a transport in place of the page's own, or with none given goes back to it; for tests.
 * @internal
 */
export function useTransport(replacement: Transport | undefined): void {
  pageTransport = replacement;
}

/** Invokes a native command by name through the page's transport. */
export function invoke(name: string, body?: CommandBody): Promise<unknown> {
  return transport().invoke(name, body);
}

/** Subscribes to a native event through the page's transport. */
export function listen(event: string, handler: EventHandler): Promise<() => void> {
  return transport().listen(event, handler);
}
