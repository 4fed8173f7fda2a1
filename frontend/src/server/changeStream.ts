/**
 * One account's change stream: a server-sent-event request to "/api/me/changes" on which the
 * server says that the account's access changed ("access"), that the stream is ready ("ready")
 * or that the session ended ("signed-out"). The stream reconnects by itself with a growing
 * back-off, and a stream silent for 70 s is aborted and opened again. Event data is not read.
 *
 * Also the page's access listeners: every part that must learn of an account's changed access
 * (the atlas of that account's notes, for one) subscribes with `onAccessChanged`.
 */

/** Waits before the next attempt; the last one repeats. */
export const BACKOFF_MS = [2000, 5000, 15000, 30000, 60000] as const;
/** A stream that sends nothing for this long is aborted and opened again. */
export const SILENCE_MS = 70_000;
/** The wait after a refused answer, or after the server said the session ended. */
const LONG_WAIT_MS = 60_000;
/** The wait while there is no token to send. */
const NO_TOKEN_MS = 2000;

export interface ChangeStreamOptions {
  /** The server's address, read on each connect. */
  serverUrl(): string;
  /** The account's session token, read on each connect. */
  token(): string | null;
  /** The server said the account's access changed. */
  onChange(): void;
  /** The stream came up (after "ready") or went down. */
  onState?(up: boolean): void;
  /** Anything arrived on the stream. */
  onHeard?(): void;
  fetchImpl?: typeof fetch;
}

/** Normalises CR LF and lone CR to LF; a CR at the end is held back, as its LF may follow. */
function lineEnds(text: string): { text: string; held: string } {
  const held = text.endsWith("\r") ? "\r" : "";
  const body = held ? text.slice(0, -1) : text;
  return { text: body.replace(/\r\n?/g, "\n"), held };
}

/** The event name of one block of lines ("" when it names none). */
function eventName(block: string): string {
  let name = "";
  for (const line of block.split("\n")) {
    const match = /^event:(.*)$/.exec(line);
    if (match) name = match[1]!.trim();
  }
  return name;
}

/** Opens the stream at once; answers its stop (idempotent: no retry, the request aborted, reported down). */
export function openChangeStream(options: ChangeStreamOptions): () => void {
  const fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
  let stopped = false;
  let backoff = 0;
  let retry: ReturnType<typeof setTimeout> | undefined;
  let silence: ReturnType<typeof setTimeout> | undefined;
  let request: AbortController | null = null;
  let up = false;

  const report = (now: boolean) => {
    if (up === now) return;
    up = now;
    options.onState?.(now);
  };
  const nextBackoff = () => BACKOFF_MS[Math.min(backoff++, BACKOFF_MS.length - 1)]!;
  const later = (ms: number) => {
    if (stopped) return;
    clearTimeout(retry);
    retry = setTimeout(() => void connect(), ms);
  };

  async function connect(): Promise<void> {
    if (stopped) return;
    const token = options.token();
    if (!token) return later(NO_TOKEN_MS);
    const abort = new AbortController();
    request = abort;
    let response: Response;
    try {
      response = await fetchImpl(`${options.serverUrl().replace(/\/+$/, "")}/api/me/changes`, {
        headers: { Authorization: `Bearer ${token}`, Accept: "text/event-stream" },
        signal: abort.signal,
      });
    } catch {
      if (request === abort) request = null;
      report(false);
      return later(nextBackoff());
    }
    if (!response.ok || response.body === null) {
      if (request === abort) request = null;
      report(false);
      void response.body?.cancel().catch(() => {});
      return later(LONG_WAIT_MS);
    }
    const signedOut = await read(response.body, abort);
    clearTimeout(silence);
    if (request === abort) request = null;
    report(false);
    later(signedOut ? LONG_WAIT_MS : nextBackoff());
  }

  /** Reads the body until it ends or fails; answers whether "signed-out" came. */
  async function read(body: ReadableStream<Uint8Array>, abort: AbortController): Promise<boolean> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const hush = () => {
      clearTimeout(silence);
      silence = setTimeout(() => abort.abort(), SILENCE_MS);
    };
    let pending = "";
    let held = "";
    let signedOut = false;
    hush();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done || stopped) break;
        hush();
        options.onHeard?.();
        const ends = lineEnds(held + decoder.decode(value, { stream: true }));
        held = ends.held;
        pending += ends.text;
        let cut: number;
        while ((cut = pending.indexOf("\n\n")) >= 0) {
          const name = eventName(pending.slice(0, cut));
          pending = pending.slice(cut + 2);
          if (name === "ready") {
            backoff = 0;
            report(true);
          } else if (name === "access") options.onChange();
          else if (name === "signed-out") signedOut = true;
        }
      }
    } catch {
      // An aborted or broken body ends this connection.
    } finally {
      reader.releaseLock();
    }
    return signedOut;
  }

  void connect();
  return () => {
    if (stopped) return;
    stopped = true;
    clearTimeout(retry);
    clearTimeout(silence);
    request?.abort();
    request = null;
    report(false);
  };
}

const accessListeners = new Set<(accountKey: string) => void>();

/** Calls `listener` with the account key of each access change the page hears of; answers its unsubscribe. */
export function onAccessChanged(listener: (accountKey: string) => void): () => void {
  accessListeners.add(listener);
  return () => void accessListeners.delete(listener);
}

/** Tells every access listener that `accountKey`'s access changed. */
export function tellAccessChanged(accountKey: string): void {
  for (const listener of [...accessListeners]) {
    try {
      listener(accountKey);
    } catch (error) {
      console.warn("[access] a listener failed", error);
    }
  }
}
