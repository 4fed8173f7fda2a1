/**
 * The channel sync session's types: what its owner hands it (the channel, the account, the parts it
 * drives, the host's callbacks) and what it answers (its start, its failure lists). Types only; the
 * modules of the session import them from here, its callers through channelSyncSession.ts.
 */
import type { NoticeOptions, NoticeTone } from "../bridge/notices";
import type { VaultScope, VaultScopes } from "../bridge/vaultScopes";
import type { ChannelGate } from "./channelGate";
import type { RegistryFailure } from "./channelRegistry";
import type { ChannelSyncReports } from "./channelSyncReports";
import type { DocState, ProgressSnapshot } from "./progressSink";
import type { LastEdit } from "./reconcileListings";
import type {
  DrainOptions,
  EngineHandlers,
  SessionDisk,
  SessionDrain,
  SessionEngine,
  SessionRegistry,
  SessionServer,
} from "./sessionParts";
import type { SyncBudgets } from "./syncBudgets";

/** The channel a session syncs. */
export interface SessionVault {
  orgId: string;
  path: string;
  epoch: number | null;
  /** The server's id of the channel. */
  vaultId: string;
  name: string;
  orgName?: string;
  seedIfEmpty?: boolean;
}

/** The signed-in account as the session uses it. */
export interface SessionAccount {
  userId: string;
  /** The account's REST client (kept on the scope). */
  client?: unknown;
  /** The server's address, for the connection log line. */
  serverUrl?: string;
}

/** A member's presence on the channel. */
export interface MemberPresence {
  userId: string;
  docId: string | null;
  name: string;
  color?: string;
  status?: string;
}

/** What the session tells its owner; every callback is optional. */
export interface SessionHost {
  onSyncProgress?(progress: ProgressSnapshot | null): void;
  onDocState?(states: Map<string, DocState | null>): void;
  onVaultStatus?(status: string): void;
  emitStatus?(): void;
  onRegistryChanged?(): void;
  onAclChanged?(): void;
  onMemberJoined?(member: string): void;
  onVaultPresence?(list: MemberPresence[]): void;
  /** A voice frame heard on the channel's socket (the channel on screen only). */
  onVoiceFrame?(frame: { header: Record<string, unknown>; audio: Uint8Array }): void;
  /** The channel's socket stopped or went away: every stream heard on it has ended. */
  voiceEnded?(): void;
  onNotePathChanged?(docId: string, from: string, to: string): void;
  onNoteRemoved?(docId: string, path: string, copy: string | null, reason: string): void;
  /** A note deleted on disk here was removed from the server (not taken for a rename). */
  onNoteDeletedOnDisk?(docId: string, path: string): void;
  /** The colours the team gave folders and notes, by path here, after each registry pass. */
  onColors?(colors: Record<string, string>): void;
  /** Who last edited each note and when notes were added, by path here, after each registry pass. */
  onNoteMeta?(edited: Record<string, LastEdit>, added: Record<string, number>): void;
  /** The notes the index's links lead to changed with no file changing (the server's former paths). */
  onLinksChanged?(): void;
  publishRegistryMap?(): void;
  /** The registry's map of paths to documents changed (the screen passes it on, paced). */
  registryMapChanged?(): void;
  sessionRejected?(): void;
  sessionFailed?(error: unknown): void;
  /** The user's presence status; `online` when absent. */
  activityStatus?(): string;
  /** Closes the note in the editor when it is this one. */
  closeOpenNote?(docId: string): void;
  /** What the file of the note in the editor held when the two last agreed, when it is this one. */
  openNoteFileText?(docId: string): string | undefined;
  /** The open note has edits the server has not confirmed (on screen only). */
  openNoteUnsent?(): boolean;
  /** The open note refreshes its access after a permission change. */
  refreshOpenAccess?(): void;
  /** The failure lists of `syncFailures` may have changed. */
  onFailuresChanged?(): void;
}

/** The pictures sync of the channel, as far as the session drives it. */
export interface SessionPictures {
  reconcile(): void;
  accessChanged?(): void;
  /** A batch of the folder's file changes: a pass soon when pictures are among them. */
  filesChanged?(changes: LocalFileChange[]): void;
  /** The channel's socket said its registry or files changed on the server. */
  serverChanged?(): void;
  agreedIdsUnder?(folder: string): Promise<string[]>;
  onlyAgreedUnder?(folder: string): Promise<boolean>;
  stop(): void;
}

/** The parts the session drives, wired by its owner. */
export interface SessionPartsOf<Session> {
  registry: SessionRegistry;
  makeEngine(handlers: EngineHandlers): SessionEngine;
  makeDrain(options: DrainOptions): SessionDrain;
  disk: SessionDisk;
  server?: SessionServer;
  /** True when the channel is on its first sync: the registry maps notes the document store has none of. */
  isFirstSync?(): boolean;
  /** Starts the listeners the session keeps while it runs (bridge reports, file types); answers their stops. */
  attach?(session: Session): Promise<(() => void)[]>;
  /** Updates the socket brought for notes the registry did not map yet, held until they are. */
  parked?: SessionParked;
  /** Fetches the organisation's list of file types and hands it to the channel; true when applied. */
  refreshFileTypes?(): Promise<boolean>;
  makePictures?(session: Session): SessionPictures | null;
  /** Prunes the stored documents of notes that left the channel, keeping the registry's and `pinned`. */
  sweep?(pinned: string[]): Promise<unknown>;
  /** Edits made here while the user could only view a note, and how they are set aside. */
  held?: SessionHeldEdits;
  /** The fence every disk write of the session passes; closed at stop. */
  gate?: ChannelGate;
  /** The page's read model of channel reports; none keeps reports to the session. */
  reports?: ChannelSyncReports;
  /** Shows a notice; the page's notice list by default. */
  notify?(text: string, tone: NoticeTone, options?: NoticeOptions): number;
  clock?: { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  /** Where the tagged console lines go; the console by default. */
  line?(text: string): void;
}

/** The channel's document store's updates parked for notes not yet mapped. */
export interface SessionParked {
  /** The number of the last update parked so far. */
  mark(): number;
  /** Applies the parked updates of notes now mapped; drops unmapped ones parked at or before `mark`. */
  settle(mark?: number): Promise<void>;
  /** Notes whose early updates overflowed the buffer and that are mapped now: they are asked for again. */
  takeOverflowed(): Promise<string[]>;
}

/** Notes edited on this computer while their user could only view them. */
export interface SessionHeldEdits {
  has(docId: string): boolean;
  delete(docId: string): void;
  /** True when the user may edit the note now, false when not, null when it could not be asked. */
  mayEdit(docId: string): Promise<boolean | null>;
  /** Keeps the held text as a trash copy and makes the note the server's again; answers the copy's name. */
  setAside(docId: string, path: string): Promise<string>;
}

/** The session's constructor record. */
export interface SessionInputsOf<Session> {
  account?: SessionAccount | null;
  vault: SessionVault | null;
  host?: SessionHost;
  scopes?: VaultScopes;
  onScreen?: boolean;
  budget?: SyncBudgets;
  parts: SessionPartsOf<Session>;
}

export interface StartAuth {
  activeOrganizationId?: string | null;
  user?: { id: string; name?: string | null; email?: string | null } | null;
}

export type StartAnswer = { ok: true; seeded: boolean; scope: VaultScope } | { ok: false; reason: string };

/** A failure kept for the sync panel. */
export interface ContentFailure {
  docId: string;
  relPath: string;
  reason: string;
  permanent?: boolean;
}

export interface SyncFailures {
  registry: (RegistryFailure | { kind: "pull"; path: ""; docId: null; reason: string; code: "registry_pull_failed" })[];
  content: ContentFailure[];
}

/** How a file change of the `files-changed` event reads. */
export interface LocalFileChange {
  path: string;
  kind?: string;
}
