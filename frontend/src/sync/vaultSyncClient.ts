/**
 * One synced channel's socket to the sync server: a hello with the state vectors of every known
 * note, the backfill of what the server holds beyond them, then live updates, control frames,
 * presence and voice. Document updates never go out on this socket: each note's live session sends
 * them. Inbound updates queue against this channel's 8 MiB ceiling and its lane of the shared
 * inbound budget; past either the socket closes and reopens once the queue has drained.
 */
import type { InboundLane } from "./inboundBudget";
import { bootMark } from "./bootMarks";
import type { ApplyOutcome } from "./vaultDocStore";
import {
  encodeVoiceFrame,
  parseBinaryFrame,
  parseServerFrame,
  vaultSyncUrl,
  type PresenceFrame,
  type ReadyFrame,
  type ServerFrame,
  type VoiceFrame,
  type VoiceHeader,
} from "./vaultSyncFrames";

export type VaultSyncStatus = "idle" | "connecting" | "synced" | "error" | "no-access";

/** The account's REST client as the channel socket uses it. */
interface VaultSyncApi {
  getBaseUrl(): string;
  getClientId(): string;
  /** `POST /api/vault-sync-token`; a refusal throws an error carrying `status` (and `retryAfterMs`). */
  vaultSyncToken(vaultId: string): Promise<{ token: string }>;
}

/** The channel's document sink (the channel's document store). */
export interface VaultSyncSink {
  whenReady(): Promise<void>;
  knownDocs(): string[];
  stateVector(docId: string): Uint8Array | null | Promise<Uint8Array | null>;
  recentDocs(): string[];
  markerForHello?(): Promise<string | null>;
  storeMarker?(marker: string): Promise<boolean>;
  applyUpdate(docId: string, update: Uint8Array): Promise<ApplyOutcome | void>;
  drop(docId: string): void;
}

/** The local presence sent on the socket. */
export interface LocalPresence {
  docId: string | null;
  name: string;
  color: string;
  status: string;
}

/** The part of a WebSocket the client uses. */
export interface SyncSocket {
  readonly readyState: number;
  binaryType: string;
  send(data: string | Uint8Array): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number; reason: string; wasClean: boolean }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export interface VaultSyncOptions {
  api: VaultSyncApi;
  vaultId: string;
  sink: VaultSyncSink;
  wsUrl?: string;
  inboundQueueMaxBytes?: number;
  inboundLane?: InboundLane;
  reconnect?: { baseMs?: number; maxMs?: number };
  random?(): number;
  now?(): number;
  setTimeout?(fn: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
  wsFactory?(url: string): SyncSocket;
  /** Where the client's lines go; the console when absent. */
  log?(line: string): void;
  onStatus?(status: VaultSyncStatus, previous: VaultSyncStatus): void;
  onTooMany?(): void;
  onSessionRejected?(): void;
  onAclChanged?(): void;
  onRegistryChanged?(): void;
  onMemberJoined?(name: string): void;
  onFileTypesChanged?(version: number): void;
  onPresence?(presence: Omit<PresenceFrame, "t">): void;
  onVoice?(frame: VoiceFrame): void;
  onInboundProgress?(done: number, total: number): void;
  onInboundIdle?(): void;
  onServerEmpty?(docIds: string[], truncated: boolean): void;
  onServerBehind?(docIds: string[]): void;
  onServerRevoked?(docIds: string[], truncated: boolean): void;
  onServerDrop?(docId: string): void;
  heldNoteIds?(): string[];
  onRetryGivenUp?(docIds: string[]): void;
}

/** The hello's capabilities, in the order the server expects. */
const CAPS = ["voice", "retry", "device", "beat", "note-types-2", "file-types-3", "revoked-batches"];
const RETRY_GIVE_UP = 5;
const ERROR_CLOSE_MS = 2_000;
const STOP_WAIT_MS = 2_000;
const OPEN = 1;

interface Queued {
  docId: string;
  update: Uint8Array;
  counted: boolean;
}

function makeDeviceId(random: () => number): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  const part = () => Math.floor(random() * 2 ** 48).toString(36);
  return `${Date.now().toString(36)}-${part()}-${part()}`;
}

function base64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** Inbound updates applied at once by one drain (of different notes, mostly). */
const DRAIN_AT_ONCE = 8;

const statusOf = (e: unknown) => (e as { status?: unknown } | null)?.status;

export class VaultSyncClient {
  private readonly o: VaultSyncOptions;
  private readonly random: () => number;
  private readonly now: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (h: unknown) => void;
  private readonly log: (line: string) => void;
  private readonly baseMs: number;
  private readonly maxMs: number;
  private readonly maxBytes: number;
  readonly deviceId: string;

  private socket: SyncSocket | null = null;
  private applyFailed = false;
  private gen = 0;
  private status: VaultSyncStatus = "idle";
  private stopped = false;
  private attempt = 0;
  private reconnectTimer: unknown = null;
  private retryTimer: unknown = null;
  private retryRounds = 0;
  private readonly retryCounts = new Map<string, number>();
  private readonly givenUp = new Set<string>();
  private tooLargeRounds = 0;
  private reconnectFloorMs = 0;
  private floorUntil = 0;
  private pendingMarker: string | null = null;
  private silenceMs: number | null = null;
  private silenceTimer: unknown = null;
  private errorCloseTimer: unknown = null;
  private presence: LocalPresence | null = null;
  private ready = false;
  private revokedHeld: string[] = [];
  private helloSent = false;
  private waitingForSink = -1;
  private queue: Queued[] = [];
  private inboundBytes = 0;
  private draining = false;
  /** Wakes a drain waiting on the applies under way when a frame comes. */
  private wakeDrain: (() => void) | null = null;
  private inboundTotal = 0;
  private inboundDone = 0;
  private backfilling = false;
  private backpressured = false;
  private closeWaiters: (() => void)[] = [];

  constructor(options: VaultSyncOptions) {
    this.o = options;
    this.random = options.random ?? Math.random;
    this.now = options.now ?? Date.now;
    this.setTimer = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    this.log = options.log ?? ((line) => console.info(line));
    this.baseMs = options.reconnect?.baseMs ?? 150;
    this.maxMs = options.reconnect?.maxMs ?? 15_000;
    this.maxBytes = options.inboundQueueMaxBytes ?? 8_388_608;
    this.deviceId = makeDeviceId(this.random);
  }

  // ---- operations ----

  /** Connects unless stopped, connected, or already waiting for the sink. */
  start(): void {
    if (this.stopped || this.socket !== null || this.waitingForSink === this.gen) return;
    this.connect();
  }

  /** Stops for good; settles when the socket's close completes or after 2 s. */
  stop(): Promise<void> {
    const hadSocket = this.socket !== null;
    const closed = hadSocket ? new Promise<void>((resolve) => this.closeWaiters.push(resolve)) : Promise.resolve();
    this.stopped = true;
    this.ready = false;
    this.clearTimers();
    this.queue = [];
    this.inboundBytes = 0;
    this.o.inboundLane?.close();
    this.backpressured = false;
    this.backfilling = false;
    this.closeSocket();
    this.setStatus("idle");
    let timer: unknown;
    const timeout = new Promise<void>((resolve) => (timer = this.setTimer(resolve, STOP_WAIT_MS)));
    return Promise.race([closed, timeout]).then(() => this.clearTimer(timer));
  }

  /** Drops the connection and reconnects through the back-off. */
  refresh(): void {
    this.disconnect("connecting");
  }

  /** Reconnects at once (on wake or network return), but never inside a floor the server set. */
  reconnectNow(): void {
    if (this.stopped || this.backpressured) return;
    if (this.floorUntil > this.now()) {
      this.attempt = 0;
      if (this.reconnectTimer === null) this.armReconnect(this.floorUntil - this.now());
      return;
    }
    this.clearTimers();
    this.closeSocket();
    this.attempt = 0;
    this.reconnectFloorMs = 0;
    this.floorUntil = 0;
    this.connect();
  }

  setPresence(presence: LocalPresence): void {
    this.presence = presence;
    if (this.helloSent) this.sendPresence();
  }

  /** Sends one voice frame; false without a socket or before `ready`. */
  sendVoice(header: VoiceHeader, pcm: Uint8Array): boolean {
    if (this.socket === null || !this.ready || this.socket.readyState !== OPEN) return false;
    this.socket.send(encodeVoiceFrame(header, pcm));
    return true;
  }

  getStatus(): VaultSyncStatus {
    return this.status;
  }

  inboundProgress(): { done: number; total: number; queued: number } {
    return { done: this.inboundDone, total: this.inboundTotal, queued: this.queue.length };
  }

  inboundIdle(): boolean {
    return this.queue.length === 0 && !this.draining;
  }

  backfillSettled(): boolean {
    return !this.backfilling && this.inboundIdle();
  }

  /** Forgets one note's retry count and its given-up mark. */
  forgetRetry(docId: string): void {
    this.retryCounts.delete(docId);
    this.givenUp.delete(docId);
  }

  // ---- connection ----

  private setStatus(next: VaultSyncStatus): void {
    const old = this.status;
    if (old === next) return;
    this.status = next;
    this.log(`[vault-sync] ${this.o.vaultId.slice(0, 8)} ${old} → ${next} (attempt ${this.attempt})`);
    this.o.onStatus?.(next, old);
  }

  private connect(): void {
    this.floorUntil = 0;
    this.setStatus("connecting");
    const gen = ++this.gen;
    this.waitingForSink = gen;
    this.o.sink.whenReady().then(
      () => this.afterSink(gen),
      () => this.afterSink(gen),
    );
  }

  private afterSink(gen: number): void {
    if (this.waitingForSink === gen) this.waitingForSink = -1;
    if (gen !== this.gen || this.stopped || this.socket !== null) return;
    this.open();
  }

  private open(): void {
    const gen = this.gen;
    const token = this.o.api.vaultSyncToken(this.o.vaultId);
    token.catch(() => {});
    const url = this.o.wsUrl ?? vaultSyncUrl(this.o.api.getBaseUrl());
    let ws: SyncSocket;
    try {
      if (url === null) throw new Error("no socket address for this server");
      ws = (this.o.wsFactory ?? ((u) => new WebSocket(u) as unknown as SyncSocket))(url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    ws.binaryType = "arraybuffer";
    this.socket = ws;
    const current = () => this.socket === ws && this.gen === gen && !this.stopped;
    ws.onopen = () => {
      bootMark("socket-open");
      void this.onOpen(ws, token, current);
    };
    ws.onmessage = (ev) => {
      if (!current()) return;
      this.armSilence();
      if (typeof ev.data === "string") {
        const frame = parseServerFrame(ev.data);
        if (frame !== null) this.onFrame(frame);
      } else if (ev.data instanceof ArrayBuffer || ArrayBuffer.isView(ev.data)) {
        const bytes =
          ev.data instanceof ArrayBuffer
            ? new Uint8Array(ev.data)
            : new Uint8Array(ev.data.buffer, ev.data.byteOffset, ev.data.byteLength);
        this.onBinary(bytes);
      }
    };
    ws.onclose = (ev) => {
      this.log(
        `[vault-sync] socket closed code=${ev.code} reason=${JSON.stringify(ev.reason)} clean=${ev.wasClean} attempt=${this.attempt}`,
      );
      this.settleClose();
      if (!current()) return;
      this.socket = null;
      this.onClose(ev.code);
    };
    ws.onerror = () => {
      this.log(`[vault-sync] socket error readyState=${ws.readyState} attempt=${this.attempt} url=${url}`);
      if (current()) this.disconnect("error");
    };
  }

  private async onOpen(ws: SyncSocket, token: Promise<{ token: string }>, current: () => boolean): Promise<void> {
    let minted: string;
    try {
      minted = (await token).token;
    } catch (error) {
      if (!current()) return;
      const status = statusOf(error);
      if (status === 403 || status === 404) return this.endForGood();
      if (status === 401) this.o.onSessionRejected?.();
      if (status === 429) {
        const after = (error as { retryAfterMs?: number | null }).retryAfterMs ?? 1_000;
        this.reconnectFloorMs = after * (1 + 0.5 * this.random());
        return this.disconnect("connecting");
      }
      return this.disconnect("error");
    }
    bootMark("token-minted");
    if (!current()) return;
    await this.o.sink.whenReady().catch(() => {});
    const manifest = await this.buildManifest();
    let marker: string | null = null;
    if (this.o.sink.storeMarker !== undefined && this.o.sink.markerForHello !== undefined) {
      marker = await this.o.sink.markerForHello().catch(() => null);
    }
    if (!current()) return;
    const recent = this.o.sink.recentDocs();
    const held = (this.o.heldNoteIds?.() ?? []).filter((id) => !(id in manifest));
    const caps = this.o.sink.storeMarker !== undefined ? [...CAPS, "marker"] : CAPS;
    this.backfilling = true;
    this.applyFailed = false;
    this.revokedHeld = [];
    ws.send(
      JSON.stringify({
        t: "hello",
        token: minted,
        manifest,
        priority: recent,
        origin: this.o.api.getClientId(),
        caps,
        device: this.deviceId,
        ...(marker !== null && marker !== "" ? { marker } : {}),
        ...(held.length > 0 ? { held } : {}),
      }),
    );
    this.helloSent = true;
    bootMark("hello-sent");
    this.sendPresence();
  }

  private async buildManifest(): Promise<Record<string, string>> {
    try {
      const ids = this.o.sink.knownDocs();
      const vectors = await Promise.all(
        ids.map(async (id) => {
          try {
            return await this.o.sink.stateVector(id);
          } catch {
            return null;
          }
        }),
      );
      const manifest: Record<string, string> = {};
      ids.forEach((id, i) => {
        const v = vectors[i];
        if (v) manifest[id] = base64(v);
      });
      return manifest;
    } catch {
      return {};
    }
  }

  private onClose(code: number): void {
    if (code === 4401) return this.endForGood();
    if (code === 1009) {
      this.reconnectFloorMs = Math.min(60_000, 2_000 * 2 ** this.tooLargeRounds) * (0.5 + 0.5 * this.random());
      this.tooLargeRounds += 1;
    } else if (code === 4429) {
      this.reconnectFloorMs = 30_000 * (0.5 + 0.5 * this.random());
      this.disconnect("error");
      this.o.onTooMany?.();
      return;
    }
    this.disconnect("error");
  }

  private endForGood(): void {
    this.stopped = true;
    this.ready = false;
    this.clearTimers();
    this.closeSocket();
    this.setStatus("no-access");
  }

  private disconnect(status: VaultSyncStatus = "error"): void {
    if (this.stopped) return;
    this.clearTimer(this.retryTimer);
    this.retryTimer = null;
    this.ready = false;
    this.helloSent = false;
    this.backfilling = false;
    this.closeSocket();
    this.setStatus(status);
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.stopped || this.reconnectTimer !== null) return;
    const base = this.attempt === 0 ? 50 : Math.min(this.maxMs, this.baseMs * 2 ** this.attempt);
    const delay = Math.max(base * (0.5 + 0.5 * this.random()), this.reconnectFloorMs);
    this.floorUntil = this.reconnectFloorMs > 0 ? this.now() + delay : 0;
    this.reconnectFloorMs = 0;
    this.attempt += 1;
    this.armReconnect(delay);
  }

  private armReconnect(ms: number): void {
    this.reconnectTimer = this.setTimer(() => {
      this.reconnectTimer = null;
      if (!this.stopped) this.connect();
    }, ms);
  }

  private closeSocket(): void {
    if (this.revokedHeld.length > 0) {
      const held = this.revokedHeld;
      this.revokedHeld = [];
      this.o.onServerRevoked?.(held, true);
    }
    this.gen += 1;
    this.pendingMarker = null;
    this.silenceMs = null;
    this.clearTimer(this.silenceTimer);
    this.clearTimer(this.errorCloseTimer);
    this.silenceTimer = null;
    this.errorCloseTimer = null;
    const ws = this.socket;
    if (ws === null) return;
    this.socket = null;
    ws.onopen = null;
    ws.onmessage = null;
    ws.onerror = null;
    ws.onclose = (ev) => {
      this.log(`[vault-sync] socket closed (after detach) code=${ev.code} reason=${ev.reason}`);
      this.settleClose();
    };
    try {
      ws.close();
    } catch {
      this.settleClose();
    }
  }

  private settleClose(): void {
    const waiters = this.closeWaiters;
    this.closeWaiters = [];
    for (const resolve of waiters) resolve();
  }

  private clearTimers(): void {
    this.clearTimer(this.reconnectTimer);
    this.clearTimer(this.retryTimer);
    this.reconnectTimer = null;
    this.retryTimer = null;
  }

  private sendPresence(): void {
    const ws = this.socket;
    if (ws === null || this.presence === null || ws.readyState !== OPEN) return;
    const p = this.presence;
    ws.send(JSON.stringify({ t: "presence", docId: p.docId, name: p.name, color: p.color, status: p.status }));
  }

  private armSilence(): void {
    this.clearTimer(this.silenceTimer);
    this.silenceTimer = null;
    const ms = this.silenceMs;
    if (ms === null) return;
    const gen = this.gen;
    this.silenceTimer = this.setTimer(() => {
      if (gen !== this.gen || this.stopped) return;
      this.log(`[vault-sync] ${this.o.vaultId.slice(0, 8)} heard nothing for ${Math.round(ms / 1000)} s; reconnecting`);
      this.disconnect("connecting");
    }, ms);
  }

  // ---- frames ----

  private onFrame(frame: ServerFrame): void {
    const o = this.o;
    switch (frame.t) {
      case "ready":
        return this.onReady(frame);
      case "beat":
        return;
      case "revoked":
        if (this.ready) o.onServerRevoked?.(frame.docIds, false);
        else this.revokedHeld.push(...frame.docIds);
        return;
      case "retry":
        this.log(`[vault-sync] server could not read ${frame.docs.length} newly readable note(s)`);
        return this.handleRetry(frame.docs, false);
      case "reauth":
        return o.onAclChanged?.();
      case "registry":
        return o.onRegistryChanged?.();
      case "member":
        return o.onMemberJoined?.(frame.name);
      case "file-types-changed":
        return o.onFileTypesChanged?.(frame.version);
      case "presence": {
        const { userId, docId, name, color, status } = frame;
        return o.onPresence?.({ userId, docId, name, color, status });
      }
      case "drop":
        o.sink.drop(frame.docId);
        return o.onServerDrop?.(frame.docId);
      case "err":
        return this.onServerError(frame.message);
    }
  }

  private onServerError(message: string): void {
    this.log(`[vault-sync] server error: ${JSON.stringify(message)}; waiting for its close`);
    this.ready = false;
    if (this.errorCloseTimer !== null) return;
    const ws = this.socket;
    this.errorCloseTimer = this.setTimer(() => {
      this.errorCloseTimer = null;
      if (this.socket !== ws || this.stopped) return;
      this.log(`[vault-sync] no close within ${ERROR_CLOSE_MS} ms of the server's error; reconnecting`);
      this.disconnect("error");
    }, ERROR_CLOSE_MS);
  }

  private onReady(f: ReadyFrame): void {
    const o = this.o;
    this.attempt = 0;
    this.ready = true;
    this.silenceMs = f.beat !== null ? Math.max(70_000, 2 * f.beat + 10_000) : null;
    this.armSilence();
    this.backfilling = false;
    const clean =
      f.retry.length + f.empty.length + f.behind.length + f.revoked.length === 0 &&
      !f.emptyTruncated &&
      !f.behindTruncated &&
      !f.revokedTruncated &&
      !f.retryTruncated;
    this.pendingMarker = clean && !this.applyFailed ? f.marker : null;
    bootMark("channel-ready");
    const revoked = [...this.revokedHeld, ...f.revoked];
    this.revokedHeld = [];
    if (revoked.length > 0) o.onServerRevoked?.(revoked, f.revokedTruncated);
    o.onServerBehind?.(f.behind);
    o.onServerEmpty?.(f.empty, f.emptyTruncated);
    if (this.backfillSettled()) void this.signalIdle();
    this.setStatus("synced");
    this.sendPresence();
    this.tooLargeRounds = 0;
    if (f.retry.length > 0) {
      this.log(`[vault-sync] server could not read ${f.retry.length}${f.retryTruncated ? "+" : ""} note(s)`);
      this.handleRetry(f.retry, true);
    } else {
      this.retryRounds = 0;
      this.retryCounts.clear();
      this.givenUp.clear();
    }
  }

  private handleRetry(docIds: string[], wholeList: boolean): void {
    if (wholeList) {
      const listed = new Set(docIds);
      for (const id of [...this.retryCounts.keys()]) if (!listed.has(id)) this.forgetRetry(id);
      for (const id of [...this.givenUp]) if (!listed.has(id)) this.givenUp.delete(id);
    }
    let worth = false;
    const gaveUp: string[] = [];
    for (const id of docIds) {
      const count = (this.retryCounts.get(id) ?? 0) + 1;
      this.retryCounts.set(id, count);
      if (count < RETRY_GIVE_UP) worth = true;
      else if (!this.givenUp.has(id)) {
        this.givenUp.add(id);
        gaveUp.push(id);
      }
    }
    if (gaveUp.length > 0) {
      this.log(`[vault-sync] giving up reconnecting for ${gaveUp.length} note(s) the server cannot read`);
      this.o.onRetryGivenUp?.(gaveUp);
    }
    if (!worth || this.retryTimer !== null) return;
    const ms = Math.min(60_000, 2_000 * 2 ** this.retryRounds) * (0.5 + 0.5 * this.random());
    this.retryRounds += 1;
    this.retryTimer = this.setTimer(() => {
      this.retryTimer = null;
      if (!this.stopped) this.refresh();
    }, ms);
  }

  // ---- inbound queue ----

  private onBinary(bytes: Uint8Array): void {
    const frame = parseBinaryFrame(bytes);
    if (frame === null) return;
    if (frame.kind === "voice") return this.o.onVoice?.({ header: frame.header, audio: frame.audio });
    const counted = this.backfilling;
    if (this.ready) this.pendingMarker = null;
    this.queue.push({ docId: frame.docId, update: frame.update, counted });
    this.inboundBytes += frame.update.byteLength;
    this.o.inboundLane?.report(this.inboundBytes);
    if (counted) this.inboundTotal += 1;
    const lane = this.o.inboundLane;
    if (!this.backpressured && (this.inboundBytes > this.maxBytes || lane?.shouldPause() === true)) {
      this.backpressured = true;
      this.log(`[vault-sync] inbound queue at ${this.inboundBytes} bytes — pausing the feed to catch up`);
      this.closeSocket();
      this.ready = false;
      this.helloSent = false;
      this.backfilling = false;
      this.setStatus("connecting");
    }
    if (this.draining) this.wakeDrain?.();
    else void this.drain();
  }

  /**
   * Applies the queued frames in arrival order, up to `DRAIN_AT_ONCE` at a time: the store keeps
   * each note's updates on that note's lane, one after another, so only different notes overlap
   * (each cold apply waits mostly on the host). The drain ends once every apply has settled.
   */
  private async drain(): Promise<void> {
    if (this.draining) return;
    this.draining = true;
    const inFlight = new Set<Promise<void>>();
    let stale = false;
    const applyOne = async (item: Queued): Promise<void> => {
      let outcome: ApplyOutcome | void = undefined;
      try {
        outcome = await this.o.sink.applyUpdate(item.docId, item.update);
      } catch (error) {
        const message = error instanceof Error ? error.message : String(error);
        if (message.startsWith("vault-mismatch")) {
          if (stale) return;
          stale = true;
          this.log(
            `[vault-sync] vault epoch is stale — stopping this engine (${this.queue.length + 1} frames dropped)`,
          );
          void this.stop();
          return;
        }
        this.log(`[vault-sync] applyUpdate failed for ${item.docId}`);
        this.applyFailed = true;
        this.pendingMarker = null;
      }
      // Only an applied update is in the note's history: no marker may cover any other.
      if (outcome !== undefined && outcome !== "applied") {
        this.applyFailed = true;
        this.pendingMarker = null;
      }
      if (item.counted) {
        this.inboundDone += 1;
        this.o.onInboundProgress?.(this.inboundDone, this.inboundTotal);
      }
    };
    try {
      for (;;) {
        // Frames that come while applies are under way are taken before the drain waits for room.
        while ((this.queue.length > 0 || inFlight.size > 0) && !this.stopped && !stale) {
          if (inFlight.size >= DRAIN_AT_ONCE) {
            await Promise.race(inFlight);
            continue;
          }
          if (this.queue.length === 0) {
            // Woken by the next frame as well, so that it need not wait for these to settle.
            await Promise.race([...inFlight, new Promise<void>((r) => (this.wakeDrain = r))]);
            this.wakeDrain = null;
            continue;
          }
          const item = this.queue.shift()!;
          this.inboundBytes = Math.max(0, this.inboundBytes - item.update.byteLength);
          this.o.inboundLane?.report(this.inboundBytes);
          const step: Promise<void> = applyOne(item).finally(() => inFlight.delete(step));
          inFlight.add(step);
        }
        if (this.stopped || stale) return;
        if (this.backpressured) {
          const lane = this.o.inboundLane;
          if (lane !== undefined && !lane.onScreen) await lane.whenMayRead();
          if (this.stopped) return;
          this.backpressured = false;
          if (this.socket === null) this.scheduleReconnect();
        }
        if (this.queue.length === 0) break;
      }
    } finally {
      // A stopped drain still lets the applies under way settle before it counts as ended.
      await Promise.all(inFlight);
      this.draining = false;
    }
    void this.signalIdle();
  }

  private async signalIdle(): Promise<void> {
    if (this.stopped || !this.backfillSettled()) return;
    const marker = this.pendingMarker;
    this.pendingMarker = null;
    if (marker !== null && this.o.sink.storeMarker !== undefined) {
      try {
        await this.o.sink.storeMarker(marker);
      } catch {
        this.log("[vault-sync] marker store failed");
      }
    }
    this.o.onInboundIdle?.();
  }
}
