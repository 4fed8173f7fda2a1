/**
 * The bottom of the channel sync session: every field of its state, set up by the constructor from
 * the owner's inputs, and the plain questions about it (its phase, whose scope). It
 * owns no behaviour and calls nothing; the session's modules above read and write these fields.
 *
 * The session is one object built as a chain of modules, each one concept, each extending the one
 * below: state, reporting, connection, inbound, presence and voice, outbound, open-note hooks,
 * disk changes, the delete judgement, pictures, and the lifecycle on top (channelSyncSession.ts).
 * A module calls what is below it; where it must call up, it declares the method abstract at its
 * top and the module above answers it.
 */
import { notify, type NoticeOptions, type NoticeTone } from "../bridge/notices";
import { vaultScopes, type VaultScope, type VaultScopes } from "../bridge/vaultScopes";
import type { BulkTicket } from "./bulkRunGate";
import type { ChannelReport } from "./channelSyncState";
import { ContentBackoff } from "./orgFileTypes";
import { ProgressSink, type ProgressPhase } from "./progressSink";
import type { SessionDisk, SessionDrain, SessionEngine, SessionRegistry } from "./sessionParts";
import { SessionLifecycle } from "./sessionLifecycle";
import { StructuralQueue } from "./structuralQueue";
import { SyncLog } from "./syncLog";
import { syncBudgets, type SyncBudgets } from "./syncBudgets";
import type { UploadNote } from "./uploadRun";
import type {
  ContentFailure,
  LocalFileChange,
  MemberPresence,
  SessionAccount,
  SessionHost,
  SessionInputsOf,
  SessionPartsOf,
  SessionPictures,
  SessionVault,
} from "./sessionTypes";

export abstract class SessionState {
  readonly vault: SessionVault | null;
  readonly onScreen: boolean;
  protected readonly account: SessionAccount | null;
  protected readonly host: SessionHost;
  protected readonly scopes: VaultScopes;
  protected readonly budget: SyncBudgets;
  protected readonly parts: SessionPartsOf<unknown>;
  protected readonly registry: SessionRegistry;
  protected readonly disk: SessionDisk;
  protected readonly now: () => number;
  protected readonly setTimer: (fn: () => void, ms: number) => unknown;
  protected readonly clearTimer: (handle: unknown) => void;
  protected readonly tellNotice: (text: string, tone: NoticeTone, options?: NoticeOptions) => number;
  protected readonly line: (text: string) => void;

  // ---- lifecycle and connection ----
  /** The session's phase (see sessionLifecycle.ts); the questions below are read from it. */
  protected readonly lifecycle = new SessionLifecycle();
  protected presence: { id: string; name: string } | null = null;
  protected scope: VaultScope | null = null;
  protected lastScope: VaultScope | null = null;
  protected engine: SessionEngine | null = null;
  /** A voice frame came in since the socket last stopped. */
  protected voiceHeard = false;
  protected engineVaultId: string | null = null;
  protected readonly log: SyncLog;
  protected progress: ProgressSink | null = null;
  protected lastPhase: ProgressPhase = "idle";
  protected vaultStatus = "idle";
  /** The socket said synced once (the first half of going live). */
  protected everSynced = false;
  protected liveSince = 0;
  /** The registry was pulled once (the second half). */
  protected pulledOnce = false;
  protected aclChangedAt = 0;
  protected readonly serverRevoked = new Set<string>();
  protected pullFailures: { count: number; since: number; reason: string } | null = null;
  protected downloadPhase = false;
  protected channelStalled = false;
  protected channelWatchdog: unknown = null;
  protected lastInboundDone = 0;
  protected lastInboundTotal = 0;
  protected firstSyncTicket: BulkTicket | null = null;
  protected waitingTurn = false;
  protected turnHoldTimer: unknown = null;
  protected readonly runTickets = new Set<BulkTicket>();
  protected runsWaiting = 0;
  protected readonly vaultPresence = new Map<string, MemberPresence>();
  protected viewing: { path: string | null; localId: string | null } = { path: null, localId: null };
  protected announcedDocId: string | null = null;
  protected readonly warnedUnmapped = new Set<string>();
  protected stops: (() => void)[] = [];
  protected suppressedDocId: string | null = null;
  /** The suppressed note once its live session is made over its loaded file (see `reportOpenDocState`). */
  protected openedDocId: string | null = null;
  /**
   * Outside changes of the note being opened, by document, left to its opening's read of the file:
   * judged again if the note is left before its session takes the file (see `setSuppressedDoc`).
   */
  protected readonly leftToOpening = new Map<string, string>();
  /** Notes the editor handed back before sync was enabled, caught up once it is (see `rejoinDoc`). */
  protected readonly rejoinOwed = new Set<string>();
  /** The note the editor holds apart from this channel's sync until it is caught up (see `holdApartForEditor`). */
  protected heldApart: string | null = null;
  protected stopDone: Promise<void> | null = null;
  protected burstStart: number | null = null;
  protected burstTimer: unknown = null;
  /**
   * The reason of a pull asked for after the start opened the socket but before sync was enabled.
   * The start's reconcile read the server's listings early on, so a change announced meanwhile may
   * be missing from it: the pull is made once sync is enabled.
   */
  protected pullBeforeEnabled: string | null = null;
  protected pullAuthority = false;
  protected authorityPulls = 0;
  protected reauthRetryAt = 0;
  protected reauthTimer: unknown = null;
  protected presenceTimer: unknown = null;
  protected pictures: SessionPictures | null = null;
  protected reportFields: Partial<ChannelReport> = {};

  // ---- moving content ----
  protected readonly localChanges = new Map<string, string>();
  protected readonly localInFlight = new Map<string, string>();
  protected readonly localFailures = new Map<string, string>();
  /** The last upload failure's reason of each note, for the failures a finished run leaves behind. */
  protected readonly failureReasons = new Map<string, string>();
  protected unsentAtStop: UploadNote[] = [];
  protected localChangeTimer: unknown = null;
  protected contentRunAfterLocal = false;
  /** A content run was asked for while one ran: notes mapped since (a pull's) are not in its list. */
  protected contentRunAfterRun = false;
  protected syncNowAfterLocal = false;
  protected liveStampOwed = false;
  protected readonly divergedDocs = new Set<string>();
  protected serverEmpty = new Set<string>();
  protected serverEmptyTruncated = false;
  protected serverBehind = new Set<string>();
  protected readonly emptyEverywhere = new Set<string>();
  protected emptyProbe: Promise<void> | null = null;
  protected readonly permanentFailures = new Map<string, ContentFailure>();
  protected readonly contentBackoff = new ContentBackoff();
  protected contentBackoffTimer: unknown = null;
  protected drain: SessionDrain | null = null;
  protected localDrain: SessionDrain | null = null;
  protected bulkRunDone: Promise<void> | null = null;
  protected readonly heldUnsettled = new Set<string>();
  protected toldPausedUntil = 0;

  // ---- deletes and renames ----
  /** `reported`: the host reported the file itself removed (not only a change of its folder, or the start). */
  protected readonly pendingDiskDeletes = new Map<string, { relPath: string; seenAt: number; reported?: boolean }>();
  /**
   * What the file of a note open here held when it and the editor last agreed, taken as its removal
   * was queued: the note may have left the screen before the drain judges it, and its file, renamed,
   * holds that text at its new path.
   */
  protected readonly agreedAtRemoval = new Map<string, string>();
  /** Notes found gone with no report of their own removal, judged once more by the next drain. */
  protected readonly judgedAgain = new Set<string>();
  protected readonly pendingDeleteByPath = new Map<string, string>();
  /** The removals the running delete drain is judging: note id by path. */
  protected judgedPaths = new Map<string, string>();
  protected diskDeleteTimer: unknown = null;
  protected readonly heldStartupDeletes = new Set<string>();
  /** Changes reported after the start read the folder but before sync was enabled, by path. */
  protected readonly changesBeforeEnabled = new Map<string, LocalFileChange>();
  protected renameCandidates = new Map<string, number>();
  /**
   * Files new to the registry seen before the channel was live, while its removals are held: a
   * note of the start's download renamed on disk comes back as one of these, so none is
   * registered as a new note before the delete drain has paired them.
   */
  protected readonly startupCandidates = new Map<string, number>();
  /** The candidates the running delete drain is judging. */
  protected judgedCandidates = new Map<string, number>();
  /**
   * Files the page itself made (a new note), until their path is removed: never a note renamed on
   * disk, so no candidate of the delete drain's.
   */
  protected readonly madeHere = new Set<string>();
  /** Files new to the registry the host has reported, until they are mapped or removed: no report of them is awaited. */
  protected readonly reportedNew = new Set<string>();
  /** Asks for a registry pass once startup candidates no longer wait for the channel to be live. */
  protected startupCandidateTimer: unknown = null;
  /** Asks for a registry pass once new files a pass held back may register (see `requestPassAfter`). */
  protected heldFilesTimer: unknown = null;
  protected heldFilesDue = 0;
  /** Since when texts wait for the delete drain (see `whenLeftDiskJudged`); null while none waits. */
  protected renameWaitSince: number | null = null;
  /** Since when texts wait for a removal's report (see `whenLeftDiskJudged`); null while none waits. */
  protected reportWaitSince: number | null = null;
  /** Since when a pass's notes gone from disk wait for the host's index (see `whileIndexHolds`). */
  protected indexWaitSince: number | null = null;
  /** The notes whose texts wait for the delete drain (see `whenLeftDiskJudged`), with how many wait for each. */
  protected readonly textsWaiting = new Map<string, number>();
  /** When a delete drain last began or judged a removal: texts wait on while it keeps judging. */
  protected drainStepAt = -Infinity;
  /** Changes of paths the sync wrote itself, while their files are compared with what it wrote. */
  protected readonly ownWriteChecks = new Map<string, { change: LocalFileChange; hashes: string[] }>();
  protected readonly pairedThisDrain = new Set<string>();
  protected pullAfterDiskDeletes = false;
  protected pullHeldSince: number | null = null;
  protected pullHoldTimer: unknown = null;
  protected deletedForEveryone = { notes: 0, folders: 0 };
  protected deleteNoticeTimer: unknown = null;
  protected lastTrashStamp: string | null = null;
  protected draining = false;
  protected deleteDrain: Promise<void> | null = null;
  /** The person's structural operations, one at a time in the order asked (see structuralQueue.ts). */
  protected readonly structural = new StructuralQueue();
  /** Moves made in the program now under way (see `whileMovingHere`). */
  protected movesHere = 0;
  /** A delete drain came due while a move made in the program ran: it is armed once the moves end. */
  protected drainAfterMoves = false;

  constructor(inputs: SessionInputsOf<unknown>) {
    this.vault = inputs.vault;
    this.account = inputs.account ?? null;
    this.host = inputs.host ?? {};
    this.scopes = inputs.scopes ?? vaultScopes;
    this.onScreen = inputs.onScreen ?? true;
    this.budget = inputs.budget ?? syncBudgets();
    this.parts = inputs.parts;
    this.registry = inputs.parts.registry;
    this.disk = inputs.parts.disk;
    const clock = inputs.parts.clock;
    this.now = clock ? () => clock.now() : Date.now;
    this.setTimer = clock ? (fn, ms) => clock.setTimeout(fn, ms) : (fn, ms) => setTimeout(fn, ms);
    this.clearTimer = clock ? (h) => clock.clearTimeout(h) : (h) => clearTimeout(h as ReturnType<typeof setTimeout>);
    this.tellNotice = inputs.parts.notify ?? notify;
    this.line = inputs.parts.line ?? ((text) => console.info(text));
    this.log = new SyncLog(200, this.now);
  }

  /** Started: any phase after idle, the stopped one too. */
  protected get started(): boolean {
    return !this.lifecycle.is("idle");
  }
  protected get stopped(): boolean {
    return this.lifecycle.is("stopped");
  }
  /** The registry answered: content moves both ways. */
  protected get enabled(): boolean {
    return this.lifecycle.is("enabled", "live");
  }
  /** Primed from the local record, the registry's answer still to come. */
  protected get primed(): boolean {
    return this.lifecycle.is("primed");
  }

  isActive(): boolean {
    return this.started && !this.stopped;
  }
  isEnabled(): boolean {
    return this.enabled;
  }
  /** Enabled, or primed from the local record. */
  isSyncable(): boolean {
    return this.enabled || this.primed;
  }
  get syncable(): boolean {
    return this.isSyncable();
  }
  currentScope(): VaultScope | null {
    return this.scope;
  }
  /** The scope work is done under: the current one, else the last one. */
  workScope(): VaultScope | null {
    return this.scope ?? this.lastScope;
  }
  /** The scope is this session's and still live. */
  owns(scope: VaultScope | null | undefined = this.scope): boolean {
    return !!scope && scope === this.scope && scope.isCurrent();
  }
  /** The session can sync the note at `path`. */
  willSync(path: string): boolean {
    const registry = this.registry;
    return this.isSyncable() && (registry.noteAt ? registry.noteAt(path) : registry.getMapping(path)) !== undefined;
  }
}
