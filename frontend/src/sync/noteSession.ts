/**
 * One note's live session with the sync server: a Hocuspocus provider connection for that note
 * (Yjs sync and awareness over a WebSocket), with its token minted anew for every connection and
 * renewed before the token's `exp`, the server's acknowledgements counted down to zero, and the
 * server's pauses and refusals turned into statuses that stop the session's own reconnects.
 */
import { HocuspocusProvider, WebSocketStatus } from "@hocuspocus/provider";
import type * as Y from "yjs";
import { encodeStateVector } from "yjs";
import { reportAcked } from "../bridge/bridgeListeners";
import { REFUSALS, type SessionStatus } from "./noteStatus";
import { TokenRefreshTimer, type RefreshTimers } from "./tokenRefresh";

/** The account's REST client as the session uses it. */
export interface SessionApi {
  /** `POST /api/sync-token` {docId}; a refusal throws an error carrying `status` (and `retryAfterMs` for 429). */
  syncToken(docId: string): Promise<{ token: string; readOnly?: boolean }>;
  getBaseUrl(): string;
  /** The account's bearer token: the read-only memory lasts while it stays the same. */
  getToken(): string | null;
}

export interface NoteSessionOptions {
  api: SessionApi;
  doc: Y.Doc;
  docId: string;
  vaultId: string;
  onStatus?(status: SessionStatus): void;
  /** The account's session was refused (a 401 at minting). */
  onSessionRejected?(): void;
  onPending?(pending: boolean): void;
  onFlushed?(): void;
  onHeldOnUnlock?(): void;
  onChangedWhileReadOnly?(): void;
  /** The server acknowledged everything; the note bridge's acknowledgement listeners when absent. */
  onAcknowledged?(vaultId: string, docId: string, stateVector: Uint8Array): void;
  /** True when the engine holds this note's edits. */
  isHeld?(): boolean;
  settleDelayMs?: number;
  pauseRecheckMs?: number;
  /** The session socket's address; else made from the server's base address. */
  wsUrl?: string;
  /** A WebSocket class in place of the page's own (tests, Node). */
  WebSocket?: unknown;
  timers?: RefreshTimers;
  random?(): number;
  log?(message: string, error: unknown): void;
}

/** The fixed development address used when the server's base cannot be parsed (never in a release build). */
const DEV_SOCKET = "ws://127.0.0.1:3010/sync";

/** The session socket's address for a server base address, or null when it cannot be made. */
export function sessionSocketUrl(base: string, allowDevFallback = import.meta.env.DEV): string | null {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return allowDevFallback ? DEV_SOCKET : null;
  }
  const scheme = url.protocol === "https:" ? "wss:" : "ws:";
  const rest = `${url.host}${url.pathname}`.replace(/\/+$/, "");
  return `${scheme}//${rest}/sync`;
}

/** The Hocuspocus document name of a note. */
export function sessionDocumentName(vaultId: string, docId: string): string {
  return `vault:${vaultId}/note:${docId}`;
}

/** Per REST client, while its token stays the same: the notes the last token answers granted read-only. */
const readOnlyMemory = new WeakMap<SessionApi, { token: string | null; docs: Set<string> }>();

function rememberedReadOnly(api: SessionApi): Set<string> {
  const token = api.getToken();
  let entry = readOnlyMemory.get(api);
  if (entry === undefined || entry.token !== token) readOnlyMemory.set(api, (entry = { token, docs: new Set() }));
  return entry.docs;
}

const PAUSE_PREFIX = "writes paused until ";
const TOO_LARGE_REASON = "note exceeds the maximum size";
const SYNC_WAIT_MS = 10_000;
const FLUSH_WAIT_MS = 30_000;
const RECONNECT_WAIT_MS = 2_000;

const pageTimers: RefreshTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

interface CloseInfo {
  code?: number;
  reason?: string;
}

export class NoteSession {
  private readonly options: NoteSessionOptions;
  private readonly timers: RefreshTimers;
  private readonly provider: HocuspocusProvider;
  private readonly url: string | null;
  private _status: SessionStatus = "connecting";
  private _readOnly: boolean;
  private _pending = false;
  private unsyncedCount = 0;
  private providerSynced = false;
  private editsDuringHandshake = 0;
  private changedWhileReadOnly = false;
  private heldOnUnlock = false;
  private destroyed = false;
  private reconnectPending = false;
  private settleTimer: unknown = null;
  private authFailures = 0;
  private authRetryTimer: unknown = null;
  private mintRetryAfterMs: number | null = null;
  private rateLimitedFor: number | null = null;
  private pausedUntilMs: number | null = null;
  private pauseTimer: unknown = null;
  private readonly refresh: TokenRefreshTimer;
  private flushWaiters: ((flushed: boolean) => void)[] = [];
  private syncWaiters: { resolve: () => void; reject: (error: Error) => void }[] = [];

  constructor(options: NoteSessionOptions) {
    this.options = options;
    this.timers = options.timers ?? pageTimers;
    this._readOnly = rememberedReadOnly(options.api).has(options.docId);
    this.refresh = new TokenRefreshTimer(() => this.reconnectWithFreshToken(), this.timers);
    this.url = options.wsUrl ?? sessionSocketUrl(options.api.getBaseUrl());
    options.doc.on("update", this.onDocUpdate);
    this.provider = new HocuspocusProvider({
      url: this.url ?? DEV_SOCKET,
      // Reaches the socket the provider makes for itself; an address-less session never connects.
      ...({ autoConnect: this.url !== null } as object),
      name: sessionDocumentName(options.vaultId, options.docId),
      document: options.doc,
      token: () => this.mintToken(),
      ...(options.WebSocket ? { WebSocketPolyfill: options.WebSocket } : {}),
      onAuthenticationFailed: () => this.onAuthenticationFailed(),
      onAuthenticated: () => this.onAuthenticated(),
      onClose: ({ event }) => this.onClose(event as CloseInfo),
      onStatus: ({ status }) => this.onProviderStatus(status),
      onSynced: ({ state }) => this.onSynced(state),
      onUnsyncedChanges: ({ number }) => this.onUnsynced(number),
    });
    if (this.url === null) this.setStatus("error");
    else if (this._readOnly) this.setStatus("read-only");
  }

  // ---- reading ----

  get status(): SessionStatus {
    return this._status;
  }

  get readOnly(): boolean {
    return this._readOnly;
  }

  /** The server holds the note's state as this session last synced it. */
  get isSynced(): boolean {
    return this.providerSynced && (this._status === "synced" || this._status === "read-only");
  }

  /** Edits made here that the server has not acknowledged: made during the handshake, or sent and unconfirmed. */
  get holdsUnsentEdits(): boolean {
    return !this._readOnly && (this.editsDuringHandshake > 0 || this.unsyncedCount > 0);
  }

  /** Local edits not yet acknowledged (kept true for a settle delay after the count reaches 0). */
  get pending(): boolean {
    return this._pending;
  }

  /** The server's last retry-after while minting is rate-limited, else null. */
  get rateLimitedMs(): number | null {
    return this.rateLimitedFor;
  }

  /** Milliseconds left of a pause, else null. */
  get pausedMs(): number | null {
    if (this.pausedUntilMs === null) return null;
    return Math.max(0, this.pausedUntilMs - this.timers.now());
  }

  /** The provider's awareness (presence and carets). */
  get awareness() {
    return this.provider.awareness;
  }

  /** A refusal or a pause: provider events are ignored and nothing reconnects by itself. */
  private get heldOff(): boolean {
    return REFUSALS.has(this._status) || this._status === "paused" || this.heldOnUnlock;
  }

  // ---- waiting ----

  /**
   * Resolves when synced, at the time-out, or at once while rate-limited or paused; rejects with an
   * error whose message is the status when the session is or becomes refused.
   */
  whenSynced(timeoutMs = SYNC_WAIT_MS): Promise<void> {
    if (REFUSALS.has(this._status)) return Promise.reject(new Error(this._status));
    if (this.isSynced || this.rateLimitedFor !== null || this._status === "paused" || this.destroyed) {
      return Promise.resolve();
    }
    return new Promise<void>((resolve, reject) => {
      const timer = this.timers.setTimeout(() => done(), timeoutMs);
      const waiter = {
        resolve: () => done(),
        reject: (error: Error) => done(error),
      };
      const done = (error?: Error) => {
        this.timers.clearTimeout(timer);
        this.syncWaiters = this.syncWaiters.filter((w) => w !== waiter);
        if (error) reject(error);
        else resolve();
      };
      this.syncWaiters.push(waiter);
    });
  }

  /**
   * True once the server acknowledged every local edit; false when destroyed, held off, at the
   * time-out, or when the session gives up (pause, refusal, too large, destroy).
   */
  whenFlushed(timeoutMs = FLUSH_WAIT_MS): Promise<boolean> {
    if (this.destroyed || this.heldOff) return Promise.resolve(false);
    if (this.unsyncedCount === 0 && this.providerSynced) return Promise.resolve(true);
    return new Promise<boolean>((resolve) => {
      const timer = this.timers.setTimeout(() => done(false), timeoutMs);
      const done = (flushed: boolean) => {
        this.timers.clearTimeout(timer);
        this.flushWaiters = this.flushWaiters.filter((w) => w !== done);
        resolve(flushed);
      };
      this.flushWaiters.push(done);
    });
  }

  private settleFlushWaiters(flushed: boolean): void {
    for (const waiter of [...this.flushWaiters]) waiter(flushed);
  }

  private wakeSyncWaiters(): void {
    for (const waiter of [...this.syncWaiters]) waiter.resolve();
  }

  // ---- provider events ----

  private readonly onDocUpdate = (_update: Uint8Array, origin: unknown): void => {
    if (this.destroyed || origin === this.provider || origin === "remote" || origin === "persistence") return;
    if (!this.providerSynced) this.editsDuringHandshake += 1;
    if (this._readOnly && !this.changedWhileReadOnly) {
      this.changedWhileReadOnly = true;
      this.options.onChangedWhileReadOnly?.();
    }
  };

  private onAuthenticationFailed(): void {
    if (this.destroyed || this.heldOff) return;
    if (this.rateLimitedFor === null) this.setStatus("error");
    this.scheduleAuthRetry();
  }

  private onAuthenticated(): void {
    if (this.destroyed) return;
    this.authFailures = 0;
    this.clearAuthRetry();
  }

  private onClose(event: CloseInfo | undefined): void {
    if (this.destroyed) return;
    const code = event?.code;
    const reason = event?.reason ?? "";
    if (reason.startsWith(PAUSE_PREFIX)) {
      const until = Date.parse(reason.slice(PAUSE_PREFIX.length));
      if (Number.isFinite(until)) return this.pause(until);
    }
    if (code === 4413 || code === 1009 || reason === TOO_LARGE_REASON) return this.tooLarge();
    if (code === 1000 && this.socketOpen()) this.reconnectWithFreshToken();
  }

  private onProviderStatus(status: WebSocketStatus): void {
    if (this.destroyed) return;
    if (status === WebSocketStatus.Disconnected) {
      this.providerSynced = false;
      if (!this.heldOff && !this.reconnectPending) this.setStatus("offline");
    } else if (!this.heldOff) {
      this.setStatus("connecting");
    }
  }

  private onSynced(state: boolean): void {
    if (this.destroyed || !state) return;
    this.providerSynced = true;
    if (this.editsDuringHandshake > 0 && this.unsyncedCount > 0) this.setPending(true);
    this.editsDuringHandshake = 0;
    if (this.heldOff) return;
    this.authFailures = 0;
    this.setStatus(this._readOnly ? "read-only" : "synced");
    this.wakeSyncWaiters();
  }

  private onUnsynced(count: number): void {
    if (this.destroyed) return;
    this.unsyncedCount = count;
    if (count > 0) {
      this.clearSettle();
      if (this.providerSynced) this.setPending(true);
      return;
    }
    this.settleFlushWaiters(true);
    if (this.providerSynced && !this._readOnly) {
      const acknowledged = this.options.onAcknowledged ?? reportAcked;
      acknowledged(this.options.vaultId, this.options.docId, encodeStateVector(this.options.doc));
    }
    this.clearSettle();
    this.settleTimer = this.timers.setTimeout(() => {
      this.settleTimer = null;
      if (this.heldOff || this.destroyed || !this._pending) return;
      this.setPending(false);
      this.options.onFlushed?.();
    }, this.options.settleDelayMs ?? 700);
  }

  // ---- tokens ----

  private async mintToken(): Promise<string> {
    if (this.destroyed) return "";
    let answer: { token: string; readOnly?: boolean };
    try {
      answer = await this.options.api.syncToken(this.options.docId);
    } catch (error) {
      this.mintFailed(error);
      return "";
    }
    if (this.destroyed) return "";
    const grantsWrite = answer.readOnly !== true;
    if (
      (this._readOnly && grantsWrite && this.changedWhileReadOnly) ||
      this.heldOnUnlock ||
      (grantsWrite && this.options.isHeld?.() === true)
    ) {
      this.holdOnUnlock();
      return "";
    }
    this._readOnly = !grantsWrite;
    const remembered = rememberedReadOnly(this.options.api);
    if (this._readOnly) remembered.add(this.options.docId);
    else remembered.delete(this.options.docId);
    this.rateLimitedFor = null;
    this.mintRetryAfterMs = null;
    this.refresh.schedule(answer.token);
    if (!REFUSALS.has(this._status) && this._readOnly) this.setStatus("read-only");
    return answer.token;
  }

  /** Edits made under view-only access are never sent: the session stays read-only and disconnects. */
  private holdOnUnlock(): void {
    const first = !this.heldOnUnlock;
    this.heldOnUnlock = true;
    this._readOnly = true;
    this.setStatus("read-only");
    this.refresh.stop();
    this.settleFlushWaiters(false);
    this.disconnect();
    if (first) this.options.onHeldOnUnlock?.();
  }

  private mintFailed(error: unknown): void {
    const status = (error as { status?: unknown } | null)?.status;
    if (status === 429) {
      const after = (error as { retryAfterMs?: unknown }).retryAfterMs;
      this.mintRetryAfterMs = this.rateLimitedFor = typeof after === "number" ? after : 1_000;
      this.wakeSyncWaiters();
    }
    const next: SessionStatus =
      status === 403
        ? "no-access"
        : status === 404
          ? "deleted"
          : status === 401
            ? "offline"
            : status === 429
              ? "connecting"
              : "error";
    if (status === 401) this.options.onSessionRejected?.();
    this.setStatus(next);
    if (REFUSALS.has(next)) {
      this.refresh.stop();
      this.settleFlushWaiters(false);
      this.disconnect();
    }
  }

  private scheduleAuthRetry(): void {
    if (this.destroyed || this.authRetryTimer !== null) return;
    const random = this.options.random ?? Math.random;
    let wait = Math.min(30_000, 500 * 2 ** this.authFailures) * (0.5 + 0.5 * random());
    if (this.mintRetryAfterMs !== null) {
      wait = Math.max(wait, this.mintRetryAfterMs);
      this.mintRetryAfterMs = null;
    }
    this.authFailures += 1;
    this.authRetryTimer = this.timers.setTimeout(() => {
      this.authRetryTimer = null;
      if (!this.heldOff) this.reconnectWithFreshToken();
    }, wait);
  }

  private clearAuthRetry(): void {
    if (this.authRetryTimer === null) return;
    this.timers.clearTimeout(this.authRetryTimer);
    this.authRetryTimer = null;
  }

  // ---- pauses and refusals ----

  private pause(untilMs: number): void {
    this.pausedUntilMs = untilMs;
    this.setStatus("paused");
    this.refresh.stop();
    this.settleFlushWaiters(false);
    this.wakeSyncWaiters();
    this.clearAuthRetry();
    this.disconnect();
    const recheck = this.options.pauseRecheckMs ?? 300_000;
    const left = Math.max(0, untilMs - this.timers.now());
    if (this.pauseTimer !== null) this.timers.clearTimeout(this.pauseTimer);
    this.pauseTimer = this.timers.setTimeout(
      () => {
        this.pauseTimer = null;
        if (this.destroyed || this._status !== "paused") return;
        this.pausedUntilMs = null;
        this.setStatus("connecting");
        this.provider.connect().catch((error) => this.log("[sync] reconnect after a pause failed", error));
      },
      Math.max(Math.min(left, recheck), Math.min(30_000, recheck)),
    );
  }

  private tooLarge(): void {
    this.setStatus("too-large");
    this.refresh.stop();
    this.settleFlushWaiters(false);
    this.clearAuthRetry();
    this.disconnect();
  }

  // ---- connection ----

  private socketOpen(): boolean {
    const socket = (this.provider.configuration.websocketProvider as unknown as { webSocket?: { readyState: number } })
      .webSocket;
    return socket?.readyState === 1;
  }

  private disconnect(): void {
    try {
      this.provider.disconnect();
    } catch (error) {
      this.log("[sync] disconnect failed", error);
    }
  }

  /** Disconnects, waits until the provider says so (at most 2 s), then connects with a fresh token. */
  private reconnectWithFreshToken(): void {
    if (this.destroyed || this.reconnectPending || this.heldOff || this.url === null) return;
    this.reconnectPending = true;
    const socket = this.provider.configuration.websocketProvider;
    let timer: unknown = null;
    const proceed = () => {
      if (!this.reconnectPending) return;
      this.reconnectPending = false;
      socket.off("disconnect", proceed);
      if (timer !== null) this.timers.clearTimeout(timer);
      if (this.destroyed || this.heldOff) return;
      this.provider.connect().catch((error) => this.log("[sync] reconnect failed", error));
    };
    this.disconnect();
    if (socket.status === WebSocketStatus.Disconnected) return proceed();
    socket.on("disconnect", proceed);
    timer = this.timers.setTimeout(proceed, RECONNECT_WAIT_MS);
  }

  /** Starts over after a refusal or pause: a fresh token and a new connection. */
  refreshAccess(): void {
    if (this.destroyed) return;
    if (REFUSALS.has(this._status) || this._status === "paused") {
      if (this.pauseTimer !== null) this.timers.clearTimeout(this.pauseTimer);
      this.pauseTimer = null;
      this.pausedUntilMs = null;
      this.setStatus("connecting");
    }
    this.reconnectWithFreshToken();
  }

  /** Ends the session: listeners off, waiters answered false, timers cleared, provider destroyed. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.options.doc.off("update", this.onDocUpdate);
    this.settleFlushWaiters(false);
    this.wakeSyncWaiters();
    this.clearSettle();
    this.clearAuthRetry();
    if (this.pauseTimer !== null) this.timers.clearTimeout(this.pauseTimer);
    this.refresh.stop();
    try {
      this.provider.destroy();
    } catch (error) {
      this.log("[sync] provider destroy failed", error);
    }
  }

  // ---- helpers ----

  private setStatus(status: SessionStatus): void {
    if (this._status === status) return;
    this._status = status;
    if (REFUSALS.has(status)) {
      const error = new Error(status);
      for (const waiter of [...this.syncWaiters]) waiter.reject(error);
    }
    this.options.onStatus?.(status);
  }

  private setPending(pending: boolean): void {
    if (this._pending === pending) return;
    this._pending = pending;
    this.options.onPending?.(pending);
  }

  private clearSettle(): void {
    if (this.settleTimer === null) return;
    this.timers.clearTimeout(this.settleTimer);
    this.settleTimer = null;
  }

  private log(message: string, error: unknown): void {
    if (this.options.log) this.options.log(message, error);
    else console.warn(message, error);
  }
}
