/**
 * The one manager of the channel on screen: it owns that channel's sync session and the open-note
 * manager bound to it, replaces both on every `enable`, and is where the page reads the channel's
 * status, sync log, registry map and voice speakers, and where push-to-talk sends and plays. A
 * drop from a good status is held briefly so a short flicker never shows; the registry map is
 * published a moment after it changes (paced during large runs). Background channels belong to the
 * fleet.
 */
import type { Awareness } from "y-protocols/awareness";
import { SessionProbe } from "../server/accounts";
import type { SessionHost as ChannelSessionHost, SyncFailures } from "./channelSyncSession";
import type { SessionStatus } from "./noteStatus";
import type { DocState } from "./progressSink";
import type { OpenNoteBridge, OpenNoteHost } from "./openNoteSession";
import type { LastEdit } from "./reconcileListings";
import { paceRunner, type PaceRunner } from "./paceRunner";
import { SpeakerTracker, type VoiceSpeaker } from "./speakerTracker";
import type { SyncLog } from "./syncLog";
import type { VoiceHeader } from "./vaultSyncFrames";
import { VoicePlayer } from "./voicePlayer";
import { VOICE_RATE, voiceStreamId } from "./voicePcm";

/** The statuses that read as good; a drop from them is held before it shows. */
const GOOD = new Set(["synced", "read-only"]);
/** The open note's statuses that win over the channel's. */
const OVERRIDES = new Set(["read-only", "no-access", "deleted", "too-large", "paused"]);
const BUSY_PHASES = new Set(["registering", "uploading", "downloading"]);
const LARGE_RUN = 50;
const STATUS_HOLD_MS = 400;
const MAP_PUBLISH_MS = 100;
/** How long a change made on the page waits for the channel's start before it is made without it. */
const START_WAIT_MS = 15_000;

/** A run's progress as sessions report it. */
export interface RunProgress {
  phase: string;
  done?: number;
  total?: number;
  failed?: number;
}

/** The callbacks a channel sync session calls on the page around it, with the screen's own seams. */
export interface SessionHost extends ChannelSessionHost {
  onNoteMeta?(meta: Record<string, LastEdit>, extra: Record<string, number>): void;
  onColors?(colors: Record<string, string>): void;
  openNote?(): unknown;
}

/** The registry of a session, as the manager reads it. */
export interface ScreenRegistry {
  mappedNotes(): { docId: string; relPath: string }[];
  getMapping(path: string): { docId: string } | undefined;
  /** The note paths whose mapping changed since last taken ("all": too many, or not kept); takes them. */
  takeMapChanges?(): readonly string[] | "all";
  /** The note at `path` through the moves made here the server has not taken yet (see the registry's). */
  noteAt?(path: string): { docId: string } | undefined;
  /** Whether the path holds an empty file the sync made for a note whose text had not come. */
  isPlaceholder?(path: string): boolean;
}

/**
 * A change of the registry's map as the page is told it: every mapping anew, or the mappings of
 * the paths that changed since it was last told (null: the path is no longer mapped).
 */
export type RegistryMapChange =
  { all: true; entries: (readonly [string, string])[] } | { all: false; entries: (readonly [string, string | null])[] };

/** What the manager needs of a channel sync session. */
export interface ScreenSession {
  start(auth: unknown, options: unknown): Promise<{ ok: boolean; reason?: string; seeded?: boolean; scope?: unknown }>;
  stop(): Promise<void>;
  isActive(): boolean;
  isEnabled(): boolean;
  isSyncable(): boolean;
  willSync(path: string): boolean;
  /** The channel's connection state read as a sync status. */
  vaultStatusAsSync(): string;
  syncLog(): SyncLog;
  onSyncLog(listener: () => void): () => void;
  logStatus(status: string): void;
  currentScope(): unknown;
  /** True when `scope` is the session's current scope and still current. */
  owns(scope: unknown): boolean;
  setViewing(path: string | null, localId?: string | null): void;
  announcePresence(): void;
  setPresenceName?(name: string): void;
  handleLocalFilesChanged(changes: { path: string; kind?: string }[]): void;
  handlePicturesChanged(paths: string[]): void;
  /** Whether the removal from disk of the note at `path` waits for or is being judged by the sync. */
  isRemovalQueued?(path: string): boolean;
  /** Sends a voice frame on the channel's socket; false when it is not open. */
  sendVoice?(header: VoiceHeader, pcm: Uint8Array): boolean;
  /** Gives an item its colour for the team; false when nothing was sent (sync off, unknown path). */
  setItemColor?(path: string, colour: string | null): Promise<boolean>;
  /** Reconnects the channel's socket now. */
  reconnectChannel?(): void;
  /** Sync now: pulls the registry, runs content and sends failed changes again (nothing when sync is off). */
  retrySync?(): void;
  /** Replaces the note's history here and on the server with its file's text; rejects when sync is off. */
  resetNoteHistory?(docId: string): Promise<{ bytesFreed: number }>;
  /** The registry and content failures the session holds now. */
  syncFailures?(): SyncFailures;
  /** Sends one mapped note again, even when it failed for good. */
  retryDoc?(docId: string): void;
  /** What the session knows of one note. */
  describeDoc?(docId: string): DocFacts;
}

/** What a session knows of one note: pushed, queued, diverged, failed for good, empty everywhere. */
export interface DocFacts {
  pushed: boolean;
  queued: boolean;
  diverged: boolean;
  permanentFailure: string | null;
  emptyEverywhere: boolean;
}

/** Starts microphone capture; the callback takes each chunk's PCM bytes and sequence number. */
type VoiceCapture = (onChunk: (pcm: Uint8Array, seq: number) => void) => Promise<{ stop(): Promise<void> }>;

/** The open-note manager made with each session. */
export interface ScreenNote {
  open(
    bridge: OpenNoteBridge,
    path: string,
    docId: string | null,
  ): { awareness: Awareness; sync: unknown; readOnly: boolean; status: SessionStatus };
  prepare(path: string): Promise<void>;
  close(holdUntil?: Promise<unknown>): void;
  applyPresenceAll(): void;
  readonly providerStatus: SessionStatus | null;
  /** What the file of the open note `docId` held when it and the editor last agreed. */
  agreedFileText?(docId: string): string | undefined;
}

/** The listeners the page sets; each may be left out. */
export interface ScreenListeners {
  status(status: string): void;
  sessionRejected(accountKey: string | null): void;
  progress(progress: RunProgress | null): void;
  docState(state: Record<string, DocState | null>): void;
  /** Whether the open note has changes still to send, each time that changes. */
  pending(pending: boolean): void;
  flushed(): void;
  registryChanged(): void;
  /** The links of the channel on screen lead elsewhere now, with no file changed. */
  linksChanged(): void;
  accessChanged(): void;
  notePathChanged(from: string, to: string): void;
  noteRemoved(path: string, reason: string, trashedTo: string | null): void;
  /** A note of the channel on screen deleted on disk here, and so for everyone. */
  noteDeletedOnDisk(path: string): void;
  memberJoined(member: unknown): void;
  registryMap(change: RegistryMapChange): void;
  noteMeta(edited: Record<string, LastEdit>, added: Record<string, number>): void;
  colours(colours: Record<string, string>): void;
  vaultStatus(status: string): void;
  vaultPresence(presence: unknown[]): void;
  voice(speakers: VoiceSpeaker[]): void;
}

/** A session's account as far as the session guard needs it. */
export interface ScreenAccount {
  key: string;
}

/** A made session with its registry. */
interface MadeSession<R> {
  session: ScreenSession;
  registry: R | null;
}

export interface ScreenSyncOptions<R extends ScreenRegistry = ScreenRegistry> {
  /**
   * Makes the on-screen session for an account and a channel (both null for the idle one), with
   * its registry; a real session may come once the sync engine's code has loaded, the idle one at once.
   */
  makeSession(input: {
    account: unknown;
    vault: unknown;
    host: SessionHost;
    onScreen: true;
  }): MadeSession<R> | Promise<MadeSession<R>>;
  /** Makes the open-note manager bound to `session`. */
  makeNote(session: ScreenSession, host: OpenNoteHost): ScreenNote;
  /** Asks whether the account's session still holds; a missing account reads "unreachable". */
  revalidate?(account: ScreenAccount): Promise<"valid" | "gone" | "unreachable">;
  /** Ends the page's current vault scope. */
  endScope?(): void;
  pace?: PaceRunner;
  /** The microphone capture of push-to-talk; the page's audio worklet by default. */
  capture?: VoiceCapture;
  /** The audio engine that plays others' voice. */
  voicePlayer?: VoicePlayer;
  setTimeout?(fn: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
}

type Timer = unknown;

/** Calls each listener; one that throws is logged and the rest still hear. */
function tellAll(listeners: ReadonlySet<() => void>, what: string): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.warn(`[sync] ${what} listener threw`, error);
    }
  }
}

/** The screen sync manager of the page. */
export class ScreenSyncManager<R extends ScreenRegistry = ScreenRegistry> {
  private session: ScreenSession;
  private sessionRegistry: R | null = null;
  private note: ScreenNote;
  private account: ScreenAccount | null = null;
  private listeners: Partial<ScreenListeners> = {};
  private readonly logListeners = new Set<() => void>();
  private readonly failureListeners = new Set<() => void>();
  private logStop: () => void = () => {};
  private emitted: string | null = null;
  private holdTimer: Timer = null;
  private mapTimer: Timer = null;
  /** The registry and scope the page was last told every mapping of: changes of another are told anew. */
  private mapOf: { registry: R; scope: unknown } | null = null;
  private paced = false;
  private presence = "online";
  private photo: string | null = null;
  private readonly guard: SessionProbe<ScreenAccount>;
  /** Who is speaking on the channel on screen. */
  readonly voiceRoster = new SpeakerTracker();
  /** Plays others' voice on the channel on screen. */
  readonly voicePlayer: VoicePlayer;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;
  /** Counts the teardowns: a session made after a later one is stopped unstarted. */
  private turn = 0;
  /** The enable under way, until it has answered (see `whenStarted`). */
  private starting: Promise<unknown> | null = null;

  constructor(private readonly options: ScreenSyncOptions<R>) {
    this.setTimer = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    this.guard = new SessionProbe<ScreenAccount>({
      subject: () => (this.session.isActive() ? (this.account ?? undefined) : undefined),
      probe: (account) => options.revalidate?.(account) ?? Promise.resolve("unreachable"),
      onSessionGone: (account) => this.listeners.sessionRejected?.(account.key),
    });
    this.voicePlayer = options.voicePlayer ?? new VoicePlayer();
    this.voicePlayer.onSpeakingChange = (userId, speaking) => {
      if (this.voiceRoster.setSpeaking(userId, speaking)) this.listeners.voice?.(this.voiceRoster.list());
    };
    const idle = this.makeSession(null, null);
    if (idle instanceof Promise) throw new Error("the idle channel session is made at once");
    this.session = idle.session;
    this.sessionRegistry = idle.registry;
    this.note = this.makeNote(this.session);
  }

  /** The on-screen channel sync session. */
  onScreenSession(): ScreenSession {
    return this.session;
  }

  /** The open-note manager of the on-screen session. */
  onScreenNote(): ScreenNote {
    return this.note;
  }

  /** The on-screen session's registry. */
  registry(): R | null {
    return this.sessionRegistry;
  }

  /** Sets any of the page's listeners at once. */
  listen(listeners: Partial<ScreenListeners>): void {
    this.listeners = { ...this.listeners, ...listeners };
    if (listeners.registryMap) this.publishMap();
  }

  setStatusListener = (fn: ScreenListeners["status"]) => this.listen({ status: fn });
  setSessionRejectedListener = (fn: ScreenListeners["sessionRejected"]) => this.listen({ sessionRejected: fn });
  setSyncProgressListener = (fn: ScreenListeners["progress"]) => this.listen({ progress: fn });
  setDocStateListener = (fn: ScreenListeners["docState"]) => this.listen({ docState: fn });
  setActivityListeners = (fns: { onPending(pending: boolean): void; onFlushed(): void }) =>
    this.listen({ pending: fns.onPending, flushed: fns.onFlushed });
  setRegistryListener = (fn: ScreenListeners["registryChanged"]) => this.listen({ registryChanged: fn });
  setAclListener = (fn: ScreenListeners["accessChanged"]) => this.listen({ accessChanged: fn });
  setRegistryMapListener = (fn: ScreenListeners["registryMap"]) => this.listen({ registryMap: fn });
  setNoteMetaListener = (fn: ScreenListeners["noteMeta"]) => this.listen({ noteMeta: fn });
  setColorListener = (fn: ScreenListeners["colours"]) => this.listen({ colours: fn });
  setMemberJoinedListener = (fn: ScreenListeners["memberJoined"]) => this.listen({ memberJoined: fn });
  setInboundListeners = (fns: Pick<ScreenListeners, "notePathChanged" | "noteRemoved">) => this.listen(fns);
  setVaultPresenceListener = (fn: ScreenListeners["vaultPresence"]) => this.listen({ vaultPresence: fn });
  setVoiceListener = (fn: ScreenListeners["voice"]) => this.listen({ voice: fn });

  /** Starts sync of the channel on screen for the account; answers the session's start. */
  async enable(
    auth: unknown,
    vault: unknown,
    options: unknown,
    account: unknown,
  ): Promise<{ ok: boolean; reason?: string; seeded?: boolean; scope?: unknown }> {
    const run = this.enableOnce(auth, vault, options, account);
    this.starting = run;
    try {
      return await run;
    } finally {
      if (this.starting === run) this.starting = null;
    }
  }

  /**
   * Resolves once the start under way of the channel on screen has ended (its code loaded, the
   * channel taken over from the background and its first pass run), at once when none runs, and
   * after `boundMs` at the latest, for a start that does not end (a server that does not answer).
   */
  whenStarted(boundMs = START_WAIT_MS): Promise<void> {
    const starting = this.starting;
    if (starting === null) return Promise.resolve();
    return new Promise((done) => {
      const timer = this.setTimer(done, boundMs);
      void starting.then(
        () => (this.clearTimer(timer), done()),
        () => (this.clearTimer(timer), done()),
      );
    });
  }

  /**
   * The registry a change of the channel's files made on this page goes through: once the start
   * under way has ended (see `whenStarted`), the on-screen session's while sync is enabled, else
   * null (the change is made on disk alone). Made on disk while the start brings the registry and
   * the disk into agreement, a rename or move reaches the sync as folders changed with no file of
   * its own, and the start takes what moved for notes deleted and new ones. Null too when the
   * channel on screen changed meanwhile: the registry then is another channel's.
   */
  async registryForChange(boundMs = START_WAIT_MS): Promise<R | null> {
    const turn = this.turn;
    await this.whenStarted(boundMs);
    if (turn !== this.turn) return null;
    return this.session.isEnabled() ? this.sessionRegistry : null;
  }

  private async enableOnce(
    auth: unknown,
    vault: unknown,
    options: unknown,
    account: unknown,
  ): Promise<{ ok: boolean; reason?: string; seeded?: boolean; scope?: unknown }> {
    const orgId = (auth as { activeOrganizationId?: unknown } | null)?.activeOrganizationId;
    if (typeof orgId !== "string" || orgId === "") {
      this.disable();
      return { ok: false, reason: "no active workspace" };
    }
    this.guard.reset();
    this.teardown();
    // The previous channel's registry answers no more, also while this one's code loads. A plain
    // disable keeps it: its writes still in flight are awaited through it.
    this.sessionRegistry = null;
    const turn = this.turn;
    this.account = (account as ScreenAccount | null | undefined) ?? null;
    let made = this.makeSession(account, vault);
    // While the engine's code loads the manager stays as a disable left it; a disable or another
    // enable meanwhile means this session never starts.
    if (made instanceof Promise) {
      try {
        made = await made;
      } catch (error) {
        if (turn === this.turn) this.disable();
        return { ok: false, reason: error instanceof Error ? error.message : String(error) };
      }
      if (turn !== this.turn) {
        void made.session.stop().catch(() => {});
        return { ok: false, reason: "channel changed" };
      }
    }
    const session = made.session;
    this.sessionRegistry = made.registry;
    this.session = session;
    this.note = this.makeNote(session);
    this.logStop();
    this.logStop = session.onSyncLog(() => this.tellLog());
    this.tellLog();
    let answer: { ok: boolean; reason?: string };
    try {
      answer = await session.start(auth, options);
    } catch (error) {
      answer = { ok: false, reason: error instanceof Error ? error.message : String(error) };
    }
    if (!answer.ok) {
      if (session === this.session) this.disable();
      else void session.stop().catch(() => {});
    }
    return answer;
  }

  /** Stops sync of the channel on screen and publishes the status. */
  disable(): void {
    this.teardown();
    this.emitStatus();
  }

  isEnabled = () => this.session.isEnabled();
  isSyncable = () => this.session.isSyncable();
  isLive = () => this.session.isActive();
  currentScope = () => this.session.currentScope();
  willSync = (path: string) => this.session.willSync(path);
  setViewing = (path: string | null, localId?: string | null) => this.session.setViewing(path, localId);
  announcePresence = () => this.session.announcePresence();
  handleLocalFilesChanged = (changes: { path: string; kind?: string }[]) =>
    this.session.handleLocalFilesChanged(changes);
  handlePicturesChanged = (paths: string[]) => this.session.handlePicturesChanged(paths);
  setItemColor = async (path: string, colour: string | null) =>
    (await this.session.setItemColor?.(path, colour)) ?? false;
  syncLog = () => this.session.syncLog();
  retrySync = () => this.session.retrySync?.();
  reconnectChannel = () => this.session.reconnectChannel?.();
  resetNoteHistory = (docId: string): Promise<{ bytesFreed: number }> =>
    this.session.resetNoteHistory?.(docId) ?? Promise.reject(new Error("sync is not enabled for this channel"));

  /** The on-screen session's failures; none while it has no such lists. */
  syncFailures = (): SyncFailures => this.session.syncFailures?.() ?? { registry: [], content: [] };
  /** Sends one note of the channel on screen again; nothing when sync is off. */
  retryDoc = (docId: string) => this.session.retryDoc?.(docId);
  /** What the on-screen session knows of one note; null while sync is off. */
  describeDoc = (docId: string): DocFacts | null => this.session.describeDoc?.(docId) ?? null;

  /**
   * Calls `listener` whenever the on-screen session's failures may have changed: a failure
   * recorded or cleared, a log entry, or the session replaced.
   */
  onSyncFailures(listener: () => void): () => void {
    this.failureListeners.add(listener);
    return () => void this.failureListeners.delete(listener);
  }

  /** Calls `listener` whenever the on-screen session's log changes or the session is replaced. */
  onSyncLog(listener: () => void): () => void {
    this.logListeners.add(listener);
    return () => void this.logListeners.delete(listener);
  }

  /** Readies a mapped note for opening. */
  prepareOpen = (path: string) => this.note.prepare(path);

  /** Whether the removal from disk of the note at `path` waits for or is being judged by the sync. */
  leftDisk = (path: string) => this.session.isRemovalQueued?.(path) ?? false;

  /** Opens the note in `bridge` at `path` through the open-note manager. */
  async openDoc(bridge: OpenNoteBridge, path: string) {
    // A file the download made empty, its text not here yet: the note waits for it, read-only.
    if (this.sessionRegistry?.isPlaceholder?.(path) && bridge.serialize() === "") bridge.holdUntilTextComes?.();
    const registry = this.sessionRegistry;
    const mapping = registry?.noteAt ? registry.noteAt(path) : registry?.getMapping(path);
    const opened = this.note.open(bridge, path, mapping?.docId ?? null);
    return {
      awareness: opened.awareness,
      readOnly: opened.readOnly,
      status: opened.status,
      sync: opened.sync !== null,
    };
  }

  /** The open note's live session, or null. */
  currentSync = () => (this.note as { sync?: unknown }).sync ?? null;

  /** Ends the open note's session; the store keeps off the note until `closing` settles. */
  closeCurrent(closing: Promise<void>): void {
    void closing.catch((error) => console.warn("[pane] closing the note failed", error));
    this.note.close(closing);
  }

  /** True when the open note's last status is read-only. */
  openNoteReadOnly = () => this.note.providerStatus === "read-only";

  /** The status the page shows: the channel's, with the open note's where it counts. */
  effectiveStatus(): string {
    const channel = this.session.vaultStatusAsSync();
    const open = this.note.providerStatus;
    if (open === null) return channel;
    if (OVERRIDES.has(open)) return open;
    if (channel === "synced") return "synced";
    return open;
  }

  /** Publishes the effective status when it changed; a drop from a good status waits 400 ms. */
  emitStatus(): void {
    const next = this.effectiveStatus();
    if (next === this.emitted) return this.endHold();
    if (this.emitted === null || !GOOD.has(this.emitted) || GOOD.has(next)) {
      this.endHold();
      return this.publish(next);
    }
    if (this.holdTimer !== null) return;
    this.holdTimer = this.setTimer(() => {
      this.holdTimer = null;
      const now = this.effectiveStatus();
      if (now !== this.emitted) this.publish(now);
    }, STATUS_HOLD_MS);
  }

  /** Stores the presence status, applies it to the open note and announces it on the channel. */
  setPresenceStatus(status: string): void {
    this.presence = status;
    this.note.applyPresenceAll();
    this.session.announcePresence();
  }

  setPresencePhoto(photo: string | null): void {
    this.setPresenceProfile({ photo });
  }

  /** Stores the photo, renames the presence when a name is given, applies and announces. */
  setPresenceProfile(profile: { photo: string | null; name?: string }): void {
    this.photo = profile.photo;
    if (profile.name) this.session.setPresenceName?.(profile.name);
    this.note.applyPresenceAll();
    this.session.announcePresence();
  }

  /**
   * Push-to-talk: captures the microphone and sends each chunk as a voice frame of one new stream
   * on the socket of the channel on screen now. `stop` ends the capture, then sends the closing
   * frame (when any chunk went out).
   */
  async startBroadcast(): Promise<{ stop(): Promise<void> }> {
    const session = this.session;
    const s = voiceStreamId();
    let last = -1;
    const send = (header: VoiceHeader, pcm: Uint8Array) => session === this.session && session.sendVoice?.(header, pcm);
    const capture =
      this.options.capture ?? ((onChunk) => import("./voiceCapture").then((m) => m.startCapture(onChunk)));
    const running = await capture((pcm, n) => {
      last = n;
      send(n === 0 ? { s, n, fmt: "pcm16", sr: VOICE_RATE } : { s, n }, pcm);
    });
    let stopping: Promise<void> | null = null;
    return {
      stop: () =>
        (stopping ??= (async () => {
          await running.stop();
          if (last >= 0) send({ s, n: last + 1, f: 1 }, new Uint8Array(0));
        })()),
    };
  }

  /** Stops all voice playback, clears the speakers and publishes the empty list. */
  stopVoice(): void {
    this.voicePlayer.stopAll();
    this.voiceRoster.clear();
    this.listeners.voice?.([]);
  }

  /** A voice frame heard on the channel on screen: the speaker is learnt and the chunk played. */
  private voiceFrame(frame: { header: Record<string, unknown>; audio: Uint8Array }): void {
    const h = frame.header;
    if (typeof h.u !== "string" || h.u === "" || typeof h.s !== "string" || typeof h.n !== "number") return;
    this.voiceRoster.learn(h.u, h.m as string | undefined, h.c as string | undefined);
    this.voicePlayer.push({
      streamId: h.s,
      userId: h.u,
      seq: h.n,
      audio: frame.audio,
      sampleRate: typeof h.sr === "number" ? h.sr : undefined,
      final: h.f === 1,
    });
  }

  private publish(status: string): void {
    this.emitted = status;
    this.session.logStatus(status);
    this.listeners.status?.(status);
  }

  private endHold(): void {
    if (this.holdTimer !== null) this.clearTimer(this.holdTimer);
    this.holdTimer = null;
  }

  private tellLog(): void {
    tellAll(this.logListeners, "sync-log");
    this.tellFailures();
  }

  private tellFailures(): void {
    tellAll(this.failureListeners, "failure");
  }

  /** The registry of the session's current scope with that scope, or null. */
  private ownedMap(): { registry: R; scope: unknown } | null {
    const session = this.session;
    const scope = session.currentScope();
    if (scope === null || scope === undefined || !session.owns(scope) || this.sessionRegistry === null) return null;
    return { registry: this.sessionRegistry, scope };
  }

  /** Tells the page every mapping anew. */
  private publishMap(): void {
    const owned = this.ownedMap();
    this.mapOf = owned;
    owned?.registry.takeMapChanges?.();
    const entries = (owned?.registry.mappedNotes() ?? []).map((m) => [m.relPath, m.docId] as const);
    this.listeners.registryMap?.({ all: true, entries });
    // A failure is listed only while its note is mapped.
    this.tellFailures();
  }

  /**
   * Tells the page the mappings of the paths that changed since it was last told; every mapping
   * anew when the registry or its scope is not the one it was last told every mapping of.
   */
  private publishMapChanges(): void {
    const owned = this.ownedMap();
    const was = this.mapOf;
    if (owned === null || was === null || owned.registry !== was.registry || owned.scope !== was.scope)
      return this.publishMap();
    const paths = owned.registry.takeMapChanges?.() ?? "all";
    if (paths === "all") return this.publishMap();
    if (paths.length === 0) return;
    const entries = paths.map((path) => [path, owned.registry.getMapping(path)?.docId ?? null] as const);
    this.listeners.registryMap?.({ all: false, entries });
    this.tellFailures();
  }

  private mapChanged(): void {
    if (!this.listeners.registryMap) return;
    if (this.paced) {
      (this.options.pace ?? paceRunner()).run("screen.registryMap", () => this.publishMapChanges(), true);
      return;
    }
    if (this.mapTimer !== null) return;
    this.mapTimer = this.setTimer(() => {
      this.mapTimer = null;
      this.publishMapChanges();
    }, MAP_PUBLISH_MS);
  }

  private progressed(progress: RunProgress | null): void {
    const busy = progress !== null && BUSY_PHASES.has(progress.phase);
    if (busy && (progress.total ?? 0) > LARGE_RUN) this.paced = true;
    else if (!busy) this.paced = false;
    this.listeners.progress?.(progress);
  }

  private makeSession(account: unknown, vault: unknown): MadeSession<R> | Promise<MadeSession<R>> {
    let made: ScreenSession | null = null;
    const current = () => made !== null && made === this.session;
    const host: SessionHost = {
      onSyncProgress: (p) => this.progressed(p),
      onDocState: (s) => this.listeners.docState?.(Object.fromEntries(s)),
      onVaultStatus: (s) => this.listeners.vaultStatus?.(s),
      emitStatus: () => current() && this.emitStatus(),
      onRegistryChanged: () => this.listeners.registryChanged?.(),
      onAclChanged: () => this.listeners.accessChanged?.(),
      onMemberJoined: (m) => this.listeners.memberJoined?.(m),
      onVaultPresence: (list) => this.listeners.vaultPresence?.(list),
      onVoiceFrame: (frame) => current() && this.voiceFrame(frame),
      voiceEnded: () => current() && this.stopVoice(),
      onNotePathChanged: (_docId, from, to) => this.listeners.notePathChanged?.(from, to),
      onNoteRemoved: (_docId, path, keptAt, reason) => this.listeners.noteRemoved?.(path, reason, keptAt),
      onNoteDeletedOnDisk: (_docId, path) => current() && this.listeners.noteDeletedOnDisk?.(path),
      onNoteMeta: (meta, extra) => this.listeners.noteMeta?.(meta, extra),
      onFailuresChanged: () => current() && this.tellFailures(),
      onColors: (colors) => current() && this.listeners.colours?.(colors),
      onLinksChanged: () => current() && this.listeners.linksChanged?.(),
      registryMapChanged: () => current() && this.mapChanged(),
      publishRegistryMap: () => current() && this.publishMap(),
      sessionRejected: () => void this.guard.reject(),
      sessionFailed: () => {
        if (current()) this.disable();
        else if (made !== null) void made.stop().catch(() => {});
      },
      activityStatus: () => this.presence,
      openNote: () => (current() ? this.note : null),
      openNoteFileText: (docId) => (current() ? this.note.agreedFileText?.(docId) : undefined),
    };
    const taken = (answer: MadeSession<R>) => {
      made = answer.session;
      return answer;
    };
    const answer = this.options.makeSession({ account, vault, host, onScreen: true });
    return answer instanceof Promise ? answer.then(taken) : taken(answer);
  }

  private makeNote(session: ScreenSession): ScreenNote {
    const host: OpenNoteHost = {
      emitStatus: () => session === this.session && this.emitStatus(),
      sessionRejected: () => void this.guard.reject(),
      activityListeners: {
        onPending: (pending) => this.listeners.pending?.(pending),
        onFlushed: () => this.listeners.flushed?.(),
      },
      activityStatus: () => this.presence,
      presencePhoto: () => this.photo,
    };
    return this.options.makeNote(session, host);
  }

  private teardown(): void {
    this.turn++;
    this.tellFailures();
    this.endHold();
    this.emitted = null;
    this.paced = false;
    this.guard.abandon();
    void this.session.stop().catch((error) => console.warn("[sync] stopping the channel failed", error));
    this.stopVoice();
    this.options.endScope?.();
  }
}
