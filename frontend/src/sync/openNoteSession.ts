/**
 * The live session of the note open in the editor, one per window. Opening a mapped note makes a
 * `NoteSession` on the note bridge's document, tells the channel's engine to leave that note's
 * inbound updates to it, shows this person's presence, and confirms in the background that the
 * server holds the note. A note the engine cannot sync opens locally, with presence on a local
 * awareness and status "offline". A note open locally as the next channel's sync starts is kept
 * from that sync until its editor closes (see `shieldFrom`).
 */
import { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";
import { awaitFirstSync, settleFirstSync, type HeldBridge } from "../bridge/firstSync";
import type { NoteSession, NoteSessionOptions, SessionApi } from "./noteSession";
import { REFUSALS, type SessionStatus } from "./noteStatus";
import { presenceRecord } from "./presence";

/** What the session asks of the channel's sync engine. */
export interface OpenNoteEngine {
  isSyncable(): boolean;
  registry: {
    getMapping(path: string): { docId: string } | null;
    heldEdits(docId: string): boolean;
  };
  holdsUnsettledEdits(docId: string): boolean;
  setSuppressedDoc(docId: string | null): void;
  forgetEmptyVerdict(docId: string): void;
  client: SessionApi;
  heldOnUnlock(docId: string): void;
  /** Edits were made while the note was view-only: the engine holds them. */
  changedWhileReadOnly?(docId: string): void;
  reportOpenDocState(docId: string, state: OpenDocState): void;
  confirmOpenDocPushed(docId: string): void;
  releaseForOpen(docId: string): Promise<void> | void;
  settleHeldForOpen(docId: string): Promise<void> | void;
  holdDocUntil(docId: string, until: Promise<unknown>): void;
  /**
   * Runs the open note's seeding from its file where a move of the note waits for it, and skips it
   * once a move of the note made here has begun: the file is leaving, or has left, the path read.
   */
  seedUnlessMoving?(docId: string, seed: () => Promise<unknown>): Promise<void>;
  /**
   * The note the editor held apart from the channel's sync (see `shieldFrom`) is the channel's
   * again: it takes in what the server has of it and sends what was typed in it meanwhile.
   */
  rejoinDoc(docId: string): void;
  /**
   * The open note's document changed after its live session ended, as its editor closed (the
   * closing's merge of an outside edit of its file): nothing sent that change, so the channel does.
   */
  changedAfterSession?(docId: string): void;
  /**
   * The open note's live session ended holding edits the server had not confirmed (typed as it
   * opened, just before the person went on): the channel sends them once the editor hands it back.
   */
  closedWithUnsentEdits?(docId: string): void;
  /** The editor holds the note apart from the channel's sync until it hands it back (`rejoinDoc`). */
  holdApart(docId: string): void;
  presenceIdentity(): { id: string; name: string } | null;
  scope: { vaultId: string };
  /** Makes the open note's live session (the engine brings the session's code with it). */
  noteSession(options: NoteSessionOptions): NoteSession;
}

/** What the session tells the page around it. */
export interface OpenNoteHost {
  emitStatus(status: SessionStatus): void;
  sessionRejected(): void;
  activityListeners: { onPending(pending: boolean): void; onFlushed(): void };
  activityStatus(): string | null;
  presencePhoto(): string | null;
}

/** The note bridge of the open note, as the session uses it (its hold and seeding for the first sync). */
export interface OpenNoteBridge extends HeldBridge {
  readonly doc: Y.Doc;
  /** The note's document id. */
  readonly docId?: string;
  serialize(): string;
  /** What the file held when it and the document last agreed. */
  readonly diskReplicaText?: string;
  /** Holds an empty note until its first sync: its text is on its way. */
  holdUntilTextComes?(): void;
}

type OpenDocState = "synced" | "syncing" | "error";

/** The open document's state for a session status. */
export function openDocState(status: SessionStatus): OpenDocState {
  if (status === "synced" || status === "read-only") return "synced";
  if (REFUSALS.has(status) || status === "error") return "error";
  return "syncing";
}

export interface OpenedNote {
  awareness: Awareness;
  sync: NoteSession | null;
  readOnly: boolean;
  status: SessionStatus;
}

export interface OpenNoteSessionOptions {
  engine: () => OpenNoteEngine | null;
  host: OpenNoteHost;
  /** Extra options for each session (socket class, timers); tests and Node pass them. */
  sessionOptions?: Partial<NoteSessionOptions>;
  log?(message: string, error: unknown): void;
}

const CONFIRM_FLUSH_MS = 30_000;

export class OpenNoteSession {
  private session: NoteSession | null = null;
  private current: string | null = null;
  private bridge: OpenNoteBridge | null = null;
  private prepared: string | null = null;
  private localAwareness: Awareness | null = null;
  private lastStatus: SessionStatus | null = null;
  /** The note open in the editor with no live session, while it is. */
  private local: { path: string; docId: string } | null = null;
  /** The document of that note, when the channel's sync is kept from it (see `shieldFrom`). */
  private shielded: string | null = null;

  constructor(private readonly options: OpenNoteSessionOptions) {}

  get docId(): string | null {
    return this.current;
  }

  get hasProvider(): boolean {
    return this.session !== null;
  }

  /** A session exists and still has edits pending, or has not synced. */
  get unsent(): boolean {
    return this.session !== null && (this.session.pending || !this.session.isSynced);
  }

  get sync(): NoteSession | null {
    return this.session;
  }

  /** The last status the session reported, else its own. */
  get providerStatus(): SessionStatus | null {
    return this.lastStatus ?? this.session?.status ?? null;
  }

  /** Opens the note at `path` whose bridge holds document `docId`. */
  open(bridge: OpenNoteBridge, path: string, docId: string | null): OpenedNote {
    this.close();
    this.bridge = bridge;
    const engine = this.options.engine();
    const mapping = engine !== null && engine.isSyncable() ? engine.registry.getMapping(path) : null;
    if (engine === null || mapping === null || mapping.docId !== docId || engine.holdsUnsettledEdits(mapping.docId)) {
      engine?.setSuppressedDoc(null);
      const id = docId ?? bridge.docId;
      if (id !== undefined) this.local = { path, docId: id };
      // Opened before the channel's sync is ready, the note is this editor's alone until it closes,
      // as one open when that sync starts is (see `shieldFrom`): else the channel, once ready, takes
      // in an update or an outside edit of the note through a bridge of its own, and the editor's
      // bridge merges the same outside edit once more.
      if (engine !== null && !engine.isSyncable() && this.local !== null) this.holdApart(engine, this.local);
      const awareness = new Awareness(bridge.doc);
      this.localAwareness = awareness;
      this.applyPresence(awareness);
      return { awareness, sync: null, readOnly: false, status: "offline" };
    }
    engine.setSuppressedDoc(docId);
    engine.forgetEmptyVerdict(docId);
    this.current = docId;
    const { host } = this.options;
    const session = engine.noteSession({
      ...this.options.sessionOptions,
      api: engine.client,
      doc: bridge.doc,
      docId,
      vaultId: engine.scope.vaultId,
      onStatus: (status) => this.handleDocStatus(engine, docId, status),
      onSessionRejected: () => host.sessionRejected(),
      onPending: (pending) => host.activityListeners.onPending(pending),
      onFlushed: () => host.activityListeners.onFlushed(),
      onHeldOnUnlock: () => engine.heldOnUnlock(docId),
      onChangedWhileReadOnly: () => engine.changedWhileReadOnly?.(docId),
      isHeld: () => engine.registry.heldEdits(docId),
    });
    this.session = session;
    engine.reportOpenDocState(docId, "syncing");
    this.applyPresence(session.awareness!);
    void this.confirm(engine, session, bridge, docId).catch((error) =>
      this.log("[sync] open note confirmation failed", error),
    );
    return { awareness: session.awareness!, sync: session, readOnly: session.readOnly, status: session.status };
  }

  /** Readies a mapped note for opening: out of the store's resident set, its held edits settled. */
  async prepare(path: string): Promise<void> {
    const engine = this.options.engine();
    const mapping = engine?.registry.getMapping(path) ?? null;
    if (engine === null || mapping === null) return;
    this.prepared = mapping.docId;
    // The note is the editor's from now on, not only once its session exists: an inbound update
    // that reached the store while the editor's bridge loads would open a second bridge on the
    // note, whose write the editor's bridge then merges as an outside edit of text it already has.
    // A note the editor still holds apart from the channel's sync stays so until that editor closes.
    const held = this.current ?? this.shielded;
    if (held === null || held === mapping.docId) engine.setSuppressedDoc(mapping.docId);
    await engine.releaseForOpen(mapping.docId);
    await engine.settleHeldForOpen(mapping.docId);
  }

  /**
   * Takes over the note that `before`, the manager of no channel sync (or one kept from its own),
   * has open in the editor, as this manager's channel starts to sync under it: the channel leaves
   * the note to that editor (it takes no inbound update, push or file change of it, which would
   * open a second bridge on the note and merge the editor's own writes into its history once
   * more) until the editor closes, to open it again with a live session. The store waits for that
   * closing, and the channel then catches the note up both ways (`rejoinDoc`): what came down for
   * it meanwhile was left out, and what was typed in it was never queued.
   */
  shieldFrom(before: OpenNoteSession): void {
    const open = before.local;
    const engine = this.options.engine();
    if (open === null || (before.options.engine() !== null && before.shielded === null) || engine === null) return;
    if (this.current !== null || this.prepared !== null) return;
    this.holdApart(engine, open);
  }

  /** Keeps the channel's sync off the note open with no live session, until its editor closes. */
  private holdApart(engine: OpenNoteEngine, open: { path: string; docId: string }): void {
    const docId = engine.registry.getMapping(open.path)?.docId ?? open.docId;
    this.local = { path: open.path, docId };
    this.shielded = docId;
    engine.setSuppressedDoc(docId);
    engine.holdApart(docId);
  }

  /** Ends the open note's session; with `holdUntil`, the store keeps off the note until it settles. */
  close(holdUntil?: Promise<unknown>): void {
    const engine = this.options.engine();
    // The closing editor's note: the one prepared is the next to open.
    const docId = this.current ?? this.shielded ?? this.prepared;
    if (holdUntil !== undefined && docId !== null) engine?.holdDocUntil(docId, holdUntil);
    const rejoined = this.shielded;
    const hadSession = this.session !== null;
    if (hadSession && holdUntil !== undefined && this.bridge !== null && this.current !== null)
      this.sendWhatTheClosingChanges(engine, this.bridge.doc, this.current, holdUntil);
    const hadNote = hadSession || docId !== null || this.localAwareness !== null;
    if (this.session?.holdsUnsentEdits === true && this.current !== null) engine?.closedWithUnsentEdits?.(this.current);
    this.session?.destroy();
    this.session = null;
    this.current = null;
    this.bridge = null;
    this.prepared = null;
    this.lastStatus = null;
    this.localAwareness?.destroy();
    this.localAwareness = null;
    this.local = this.shielded = null;
    if (hadSession) {
      this.options.host.activityListeners.onPending(false);
      this.options.host.emitStatus("offline");
    }
    if (hadNote) engine?.setSuppressedDoc(null);
    if (rejoined !== null) engine?.rejoinDoc(rejoined);
  }

  /**
   * Watches the closing note's document until its editor's closing settles: an outside edit of its
   * file merged by the closing's last flush lands there once the live session that would have sent
   * it has ended, and the channel is asked to send it.
   */
  private sendWhatTheClosingChanges(
    engine: OpenNoteEngine | null,
    doc: Y.Doc,
    docId: string,
    closing: Promise<unknown>,
  ): void {
    if (engine?.changedAfterSession === undefined) return;
    let changed = false;
    const onUpdate = () => void (changed = true);
    doc.on("update", onUpdate);
    const settled = () => {
      doc.off("update", onUpdate);
      if (changed) engine.changedAfterSession?.(docId);
    };
    void closing.then(settled, settled);
  }

  /**
   * What the file of the open note `docId` held when it and the editor last agreed: renamed on
   * disk, the file holds that at its new path, whatever was typed since.
   */
  agreedFileText(docId: string): string | undefined {
    return this.current === docId ? this.bridge?.diskReplicaText : undefined;
  }

  refreshAccess(): void {
    this.session?.refreshAccess();
  }

  /** Applies this person's presence to the open note's awareness again (after a status or photo change). */
  applyPresenceAll(): void {
    const awareness = this.session?.awareness ?? this.localAwareness;
    if (awareness) this.applyPresence(awareness);
  }

  private applyPresence(awareness: Awareness): void {
    const identity = this.options.engine()?.presenceIdentity() ?? null;
    if (identity === null) return;
    const { host } = this.options;
    awareness.setLocalStateField("user", presenceRecord(identity, host.activityStatus(), host.presencePhoto()));
  }

  private handleDocStatus(engine: OpenNoteEngine, docId: string, status: SessionStatus): void {
    if (this.current !== docId) return;
    this.lastStatus = status;
    this.options.host.emitStatus(status);
    engine.reportOpenDocState(docId, openDocState(status));
  }

  /** Waits for the first sync, seeds an empty note from its file, and tells the engine once pushed. */
  private async confirm(
    engine: OpenNoteEngine,
    session: NoteSession,
    bridge: OpenNoteBridge,
    docId: string,
  ): Promise<void> {
    const stillCurrent = () => this.session === session;
    const waits = {
      get synced() {
        return session.isSynced;
      },
      waitForSync: (ms: number) => session.whenSynced(ms),
    };
    const outcome = await awaitFirstSync(waits, bridge, stillCurrent);
    if (outcome === "gone") return;
    if (outcome === "refused") return settleFirstSync(bridge, session.status);
    if (!stillCurrent()) return;
    if (bridge.serialize() === "") {
      const seed = () => bridge.seedFromFileIfEmpty();
      await (engine.seedUnlessMoving ? engine.seedUnlessMoving(docId, seed) : seed());
    }
    if (!session.isSynced) return;
    if (session.readOnly || (await session.whenFlushed(CONFIRM_FLUSH_MS))) {
      if (stillCurrent()) engine.confirmOpenDocPushed(docId);
    }
  }

  private log(message: string, error: unknown): void {
    if (this.options.log) this.options.log(message, error);
    else console.warn(message, error);
  }
}
