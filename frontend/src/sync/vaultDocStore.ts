/**
 * One synced channel's document store: the sink of the channel socket. It applies inbound updates
 * to resident note bridges, or opens a bridge just long enough to apply one (a cold apply); keeps
 * the channel's state-vector manifest for the hello; parks updates for notes that have no path yet;
 * and stores the sync marker only against state that is on disk.
 *
 * Everything that opens, applies to, evicts or releases one note runs on that note's lane, one step
 * after another; different notes run concurrently. The note open in the editor (the suppressed doc)
 * is never opened here: its live session is its one writer.
 */
import * as Y from "yjs";
import type { StateVectorRow } from "../native/frames";
import { DocOpenInEditorError } from "./docOpenInEditorError";
import { ResidentBudget, type ResidentCandidate } from "./residentBudget";
import type { OpenStoreBridge, StoreBridge } from "./storeBridge";

/** Where the channel's state vectors are kept between sessions. */
export interface ManifestStore {
  load(): Promise<StateVectorRow[]>;
  save(rows: StateVectorRow[]): Promise<void>;
}

/**
 * Where a note's text is written, its file seen there. A write that finds the file gone (renamed
 * or removed on disk in the moment since) makes nothing, and the path is asked for again.
 */
export interface WritePlace {
  path: string;
  mustStay: true;
}

/** How many times a cold apply asks for the note's path again after its file left it. */
const LEFT_PATH_RETRIES = 2;

const placeOf = (answer: WritePlace | string | null) =>
  answer === null || typeof answer !== "string" ? answer : { path: answer, mustStay: false };

/** The channel's stored sync marker and the generation it was read at. */
export interface MarkerStore {
  get(): Promise<{ marker: string | null; gen: number }>;
  /** Stores the marker when no document-store write happened since `gen` was read. */
  set(marker: string, gen: number): Promise<unknown>;
}

export interface VaultDocStoreOptions<IO> {
  /** The note bridge's native IO for this channel, already passed through the channel gate. */
  io: IO;
  openBridge: OpenStoreBridge<IO>;
  /**
   * The registry's path for writing a note, or null while it has none; `{path, mustStay}` when
   * its file was there: a cold apply whose write then finds it gone asks again (see `WritePlace`),
   * with `left` set.
   */
  resolvePath(
    docId: string,
    hint?: { left?: boolean },
  ): WritePlace | string | null | Promise<WritePlace | string | null>;
  onExternalMerge?(docId: string): void;
  onConverged?(docId: string): void;
  /** The shared resident budget; a private one of 100 when absent. */
  budget?: ResidentBudget;
  manifest?: ManifestStore;
  marker?: MarkerStore;
  /** True while the engine holds unsent local work. */
  unsent?(): boolean;
  now?(): number;
  setTimeout?(fn: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
  /** Where failures are logged; the console when absent. */
  log?(message: string, error: unknown): void;
}

/**
 * What became of an inbound update. Only "applied" means it reached the note's history: the channel
 * client stores no marker for a drain in which any update ended otherwise.
 */
export type ApplyOutcome = "applied" | "suppressed" | "parked" | "overflowed" | "destroyed";

interface Hot {
  path: string;
  bridge: StoreBridge;
  touch: number;
  pinned: boolean;
}

interface Parked {
  updates: Uint8Array[];
  bytes: number;
  seq: number;
  at: number;
}

const RECENT_MAX = 64;
const PARK_MAX_AGE_MS = 300_000;
const PARK_MAX_BYTES = 16_777_216;
const PARK_MAX_NOTES = 256;
const MANIFEST_SAVE_MS = 1_000;

export class VaultDocStore<IO = unknown> {
  private readonly options: VaultDocStoreOptions<IO>;
  private readonly budget: ResidentBudget;
  private readonly leaveBudget: () => void;
  private readonly hot = new Map<string, Hot>();
  private readonly vectors = new Map<string, Uint8Array>();
  private readonly changed = new Set<string>();
  private saveTimer: unknown = null;
  private recent: string[] = [];
  private readonly lanes = new Map<string, Promise<void>>();
  private readonly holders = new Map<string, number>();
  private pendingSteps = 0;
  private readonly coldPending = new Map<string, number>();
  /** The updates of those cold applies, in their order of arrival. */
  private readonly coldUpdates = new Map<string, Set<Uint8Array>>();
  private readonly retiring = new Map<string, Promise<void>>();
  private readonly parked = new Map<string, Parked>();
  private parkedBytes = 0;
  private lastSeq = 0;
  private readonly overflowed = new Set<string>();
  private suppressed: string | null = null;
  private destroyed = false;
  private readonly hydration: Promise<void>;

  constructor(options: VaultDocStoreOptions<IO>) {
    this.options = options;
    this.budget = options.budget ?? new ResidentBudget(100);
    this.leaveBudget = this.budget.register({
      residentCount: () => this.hot.size,
      lruCandidate: () => this.lruCandidate(),
      evict: (docId) => this.evict(docId),
    });
    this.hydration = this.hydrate();
  }

  // ---- reading ----

  /** Settles once the stored manifest has been loaded. */
  whenReady(): Promise<void> {
    return this.hydration;
  }

  /** The notes whose state vector is known. */
  knownDocs(): string[] {
    return [...this.vectors.keys()];
  }

  /** A resident bridge's current vector, else the last one known, else null. */
  stateVector(docId: string): Uint8Array | null {
    const entry = this.hot.get(docId);
    if (entry !== undefined) return Y.encodeStateVector(entry.bridge.doc);
    return this.vectors.get(docId) ?? null;
  }

  /** Notes in order of use, most recent first. */
  recentDocs(): string[] {
    return [...this.recent];
  }

  hotBridge(docId: string): StoreBridge | null {
    return this.hot.get(docId)?.bridge ?? null;
  }

  peekResident(docId: string): StoreBridge | null {
    return this.hotBridge(docId);
  }

  get hotSize(): number {
    return this.hot.size;
  }

  /** Notes with a cold apply queued or running. */
  pendingColdDocs(): string[] {
    return [...this.coldPending.keys()];
  }

  /**
   * A note's updates whose cold apply is queued or running: a teammate's edit waiting for the
   * note's place is in neither its history nor its file yet.
   */
  pendingColdUpdates(docId: string): Uint8Array[] {
    return [...(this.coldUpdates.get(docId) ?? [])];
  }

  // ---- inbound updates ----

  /** Applies an update from the channel socket to a note. */
  async applyUpdate(docId: string, update: Uint8Array): Promise<ApplyOutcome> {
    // Checked at once, so a cold apply is on its lane before this call first yields.
    const direct = this.applyDirect(docId, update);
    if (direct !== null) return direct;
    this.coldPending.set(docId, (this.coldPending.get(docId) ?? 0) + 1);
    const updates = this.coldUpdates.get(docId) ?? new Set();
    this.coldUpdates.set(docId, updates.add(update));
    try {
      return await this.onLane(docId, () => this.coldApply(docId, update));
    } finally {
      const left = (this.coldPending.get(docId) ?? 1) - 1;
      if (left > 0) this.coldPending.set(docId, left);
      else this.coldPending.delete(docId);
      updates.delete(update);
      if (updates.size === 0 && this.coldUpdates.get(docId) === updates) this.coldUpdates.delete(docId);
    }
  }

  /** Forgets a note: its bridge retires and its vector, parked updates and marks are dropped. */
  drop(docId: string): void {
    const entry = this.hot.get(docId);
    if (entry !== undefined) {
      this.hot.delete(docId);
      void this.onLane(docId, () => this.retire(entry.bridge)).catch(() => {});
    }
    this.vectors.delete(docId);
    this.changed.delete(docId);
    this.unpark(docId);
    this.overflowed.delete(docId);
    this.recent = this.recent.filter((d) => d !== docId);
  }

  private async applyHot(docId: string, entry: Hot, update: Uint8Array): Promise<void> {
    entry.bridge.applyRemote(update);
    entry.touch = this.budget.nextTouch();
    this.remember(docId, Y.encodeStateVector(entry.bridge.doc));
    if (await entry.bridge.takeFileKept()) this.options.onExternalMerge?.(docId);
  }

  /** Settles an update that needs no bridge opened: destroyed, suppressed or resident; else null. */
  private applyDirect(docId: string, update: Uint8Array): Promise<ApplyOutcome> | null {
    if (this.destroyed) return Promise.resolve("destroyed");
    if (docId === this.suppressed) return Promise.resolve("suppressed");
    const entry = this.hot.get(docId);
    if (entry === undefined) return null;
    return this.applyHot(docId, entry, update).then(() => "applied");
  }

  private async coldApply(docId: string, update: Uint8Array): Promise<ApplyOutcome> {
    const direct = this.applyDirect(docId, update);
    if (direct !== null) return direct;
    await this.retiring.get(docId);
    // A file that left its path between the look and the write is looked for again: the update
    // is in the note's history by then, and is applied again (a no-op) where the note now is.
    // The ask again says so: the file was there a moment ago, whatever else says it never was.
    for (let tries = 0; ; tries += 1) {
      const place = placeOf(await this.options.resolvePath(docId, tries > 0 ? { left: true } : undefined));
      if (place === null) return this.park(docId, update);
      // Updates parked while the note had no path go first: the later ones build on them.
      const parked = this.unpark(docId);
      if (parked !== undefined) update = Y.mergeUpdates([...parked.updates, update]);
      const outcome = await this.coldApplyAt(docId, place.path, place.mustStay && tries < LEFT_PATH_RETRIES, update);
      if (outcome !== "left") return outcome;
    }
  }

  private async coldApplyAt(
    docId: string,
    path: string,
    fileMustStay: boolean,
    update: Uint8Array,
  ): Promise<ApplyOutcome | "left"> {
    const bridge = await this.options.openBridge(this.options.io, {
      docId,
      path,
      seedFromFile: false,
      ingestOnOpen: false,
      ...(fileMustStay ? { fileMustStay } : {}),
    });
    try {
      const hadState = bridge.doc.store.clients.size > 0;
      if (!hadState) bridge.setDurableWrites(false);
      let merged = false;
      // The file is merged once the update is in: a file that already holds the teammate's edit
      // (it reached the file another way as it arrived) then takes it once, not a second time.
      const fileChanged = bridge.serialize() !== "" && (await this.fileDiffers(bridge, path, update));
      bridge.applyRemote(update);
      // An update whose earlier part has not come yet waits in the document only while the bridge
      // lives: it is parked again, to go in with the next one for the note.
      const waiting = hasPending(bridge.doc);
      if (fileChanged && (await bridge.ingestNow())) {
        merged = true;
        this.options.onExternalMerge?.(docId);
      }
      if (!hadState && !merged) {
        if (await bridge.takeFileKept()) merged = true;
        else if (bridge.serialize() === "" && !hasPending(bridge.doc) && (await bridge.seedFromFileIfEmpty())) {
          merged = true;
        }
        if (merged) {
          this.options.onExternalMerge?.(docId);
          bridge.setDurableWrites(true);
        }
      }
      await bridge.flushEgest({ final: true });
      this.remember(docId, Y.encodeStateVector(bridge.doc));
      if (bridge.fileLeft?.()) return "left";
      if (waiting) this.park(docId, update);
      else if (!hadState && !merged) this.options.onConverged?.(docId);
      return "applied";
    } finally {
      await bridge.whenPersisted();
      bridge.destroy();
    }
  }

  /** True when the file's text is not what the bridge's state plus this update would hold. */
  private async fileDiffers(bridge: StoreBridge, path: string, update: Uint8Array): Promise<boolean> {
    let file: string;
    try {
      file = await (this.options.io as { readFile(path: string): Promise<string> }).readFile(path);
    } catch {
      return false;
    }
    const scratch = new Y.Doc();
    try {
      Y.applyUpdate(scratch, Y.encodeStateAsUpdate(bridge.doc));
      Y.applyUpdate(scratch, update);
      return scratch.getText("content").toString() !== file;
    } finally {
      scratch.destroy();
    }
  }

  // ---- parking ----

  private park(docId: string, update: Uint8Array): ApplyOutcome {
    const now = this.now();
    for (const [id, entry] of this.parked) if (now - entry.at > PARK_MAX_AGE_MS) this.unpark(id);
    if (update.length > PARK_MAX_BYTES) {
      this.unpark(docId);
      this.overflowed.add(docId);
      return "overflowed";
    }
    let entry = this.parked.get(docId);
    if (entry === undefined) this.parked.set(docId, (entry = { updates: [], bytes: 0, seq: ++this.lastSeq, at: now }));
    entry.updates.push(update);
    entry.bytes += update.length;
    this.parkedBytes += update.length;
    let outcome: ApplyOutcome = "parked";
    while (this.parked.size > PARK_MAX_NOTES || this.parkedBytes > PARK_MAX_BYTES) {
      const [oldest] = this.parked.keys();
      this.unpark(oldest);
      this.overflowed.add(oldest);
      if (oldest === docId) outcome = "overflowed";
    }
    return outcome;
  }

  private unpark(docId: string): Parked | undefined {
    const entry = this.parked.get(docId);
    if (entry === undefined) return undefined;
    this.parked.delete(docId);
    this.parkedBytes -= entry.bytes;
    return entry;
  }

  /** The insertion number of the last parked update. */
  parkMark(): number {
    return this.lastSeq;
  }

  /** Notes holding parked updates, oldest first. */
  parkedDocs(): string[] {
    return [...this.parked.keys()];
  }

  /**
   * Applies the parked updates of every note that now has a path; drops those still without one
   * that were parked at or before `mark`, or longer ago than five minutes.
   */
  async settleParked(mark = Infinity): Promise<void> {
    const now = this.now();
    for (const [docId, entry] of [...this.parked]) {
      const path = placeOf(await this.options.resolvePath(docId));
      if (this.parked.get(docId) !== entry) continue;
      if (path !== null) {
        this.unpark(docId);
        const update = entry.updates.length === 1 ? entry.updates[0] : Y.mergeUpdates(entry.updates);
        await this.applyUpdate(docId, update);
      } else if (entry.seq <= mark || now - entry.at > PARK_MAX_AGE_MS) {
        this.unpark(docId);
      }
    }
  }

  /** Overflowed notes with no known vector that now have a path (to be fetched whole); clears the set. */
  async takeOverflowed(): Promise<string[]> {
    const ids = [...this.overflowed];
    this.overflowed.clear();
    const answer: string[] = [];
    for (const docId of ids) {
      if (this.vectors.has(docId)) continue;
      if ((await this.options.resolvePath(docId)) !== null) answer.push(docId);
    }
    return answer;
  }

  // ---- residency ----

  /** The note's bridge, made resident (opened on its lane when it is not). */
  async promote(
    docId: string,
    path: string,
    options: {
      pin?: boolean;
      markRecent?: boolean;
      seedFromFile?: boolean;
      pathNow?: () => string | undefined;
      fileMustStay?: boolean;
    } = {},
  ): Promise<StoreBridge> {
    const markRecent = options.markRecent ?? true;
    // The resident bridge, touched anew; else a refusal for the open note; else null.
    const residentOrRefuse = (): StoreBridge | null => {
      const resident = this.hot.get(docId);
      if (resident !== undefined) {
        resident.touch = this.budget.nextTouch();
        if (options.pin) resident.pinned = true;
        if (markRecent) this.markRecent(docId);
        return resident.bridge;
      }
      if (docId === this.suppressed) throw new DocOpenInEditorError(docId);
      return null;
    };
    const resident = residentOrRefuse();
    if (resident !== null) return resident;
    return this.onLane(docId, async () => {
      const again = residentOrRefuse();
      if (again !== null) return again;
      await this.retiring.get(docId);
      // A move of the note holds its lane until the file has moved: the bridge opens where it went.
      const at = options.pathNow?.() ?? path;
      const bridge = await this.options.openBridge(this.options.io, {
        docId,
        path: at,
        seedFromFile: options.seedFromFile ?? false,
        ingestOnOpen: true,
        ...(options.fileMustStay === true ? { fileMustStay: true } : {}),
      });
      this.hot.set(docId, { path: at, bridge, touch: this.budget.nextTouch(), pinned: options.pin ?? false });
      this.remember(docId, Y.encodeStateVector(bridge.doc));
      if (markRecent) this.markRecent(docId);
      this.budget.enforce();
      return bridge;
    });
  }

  /**
   * The note's bridge, resident and pinned for one more holder. Several holders may share it (a
   * stopped upload run still ends its turn with a note the next run has taken); it retires only
   * when the last one lets go. `pathNow` answers where the note's file is when the bridge opens
   * (`path` when it answers nothing); with `fileMustStay` a write that finds the file gone from
   * there makes nothing (see `StoreBridgeOpenOptions`).
   */
  async hold(
    docId: string,
    path: string,
    options: { seedFromFile?: boolean; pathNow?: () => string | undefined; fileMustStay?: boolean } = {},
  ): Promise<StoreBridge> {
    // Counted before the open, so that a letting-go queued meanwhile sees this holder.
    this.holders.set(docId, (this.holders.get(docId) ?? 0) + 1);
    try {
      return await this.promote(docId, path, { ...options, pin: true });
    } catch (error) {
      this.dropHolder(docId);
      throw error;
    }
  }

  /** One holder lets go of the note; the last one retires its bridge on its lane. */
  letGo(docId: string): Promise<void> {
    if (this.dropHolder(docId) > 0) return Promise.resolve();
    return this.onLane(docId, async () => {
      // Taken again while this waited on the lane: the new holder keeps it.
      if ((this.holders.get(docId) ?? 0) > 0) return;
      await this.retireResident(docId);
    });
  }

  private dropHolder(docId: string): number {
    const left = (this.holders.get(docId) ?? 1) - 1;
    if (left > 0) this.holders.set(docId, left);
    else this.holders.delete(docId);
    return left;
  }

  /** Takes a note out of the resident set; its bridge retires on its lane. */
  async demote(docId: string): Promise<void> {
    const entry = this.hot.get(docId);
    if (entry === undefined) return;
    this.hot.delete(docId);
    this.remember(docId, Y.encodeStateVector(entry.bridge.doc));
    await this.onLane(docId, () => this.retire(entry.bridge));
  }

  /** Retires the note's resident bridge. */
  release(docId: string): Promise<void> {
    return this.releaseWhile(docId, () => undefined);
  }

  /** On the note's lane: retires its resident bridge, then runs the step. */
  releaseWhile<T>(docId: string, step: () => T | Promise<T>): Promise<T> {
    return this.onLane(docId, async () => {
      await this.retireResident(docId);
      return step();
    });
  }

  /**
   * On the lanes of all of `docIds` at once: retires their resident bridges, then runs `work`, each
   * lane held until it ends. The holds are queued together, so no update of those notes that comes
   * meanwhile is applied between a release and the work: applied while the work moves a note's
   * file, it would be written at the path the file left.
   */
  releaseAllWhile<T>(docIds: readonly string[], work: () => Promise<T>): Promise<T> {
    let end = () => {};
    const ended = new Promise<void>((resolve) => (end = resolve));
    const held = docIds.map(
      (docId) =>
        new Promise<void>((taken, failed) => {
          this.onLane(docId, async () => {
            await this.retireResident(docId);
            taken();
            await ended;
          }).catch(failed);
        }),
    );
    const run = Promise.all(held).then(work);
    void run.then(end, end);
    return run;
  }

  private async retireResident(docId: string): Promise<void> {
    const entry = this.hot.get(docId);
    if (entry === undefined) return;
    this.hot.delete(docId);
    this.remember(docId, Y.encodeStateVector(entry.bridge.doc));
    this.recent = this.recent.filter((d) => d !== docId);
    await this.retire(entry.bridge);
  }

  /** Holds the note's lane until the promise settles, so cold applies of the note wait. */
  holdUntil(docId: string, promise: Promise<unknown>): Promise<void> {
    return this.onLane(docId, () =>
      promise.then(
        () => undefined,
        () => undefined,
      ),
    );
  }

  markRecent(docId: string): void {
    this.recent = [docId, ...this.recent.filter((d) => d !== docId)].slice(0, RECENT_MAX);
  }

  /** Names the note open in the editor (or none); its inbound updates are left to its live session. */
  setSuppressedDoc(docId: string | null): void {
    this.suppressed = docId;
  }

  get suppressedDoc(): string | null {
    return this.suppressed;
  }

  private lruCandidate(): ResidentCandidate | null {
    let best: ResidentCandidate | null = null;
    for (const [docId, entry] of this.hot) {
      if (!entry.pinned && (best === null || entry.touch < best.touch)) best = { docId, touch: entry.touch };
    }
    return best;
  }

  private evict(docId: string): void {
    const entry = this.hot.get(docId);
    if (entry === undefined || entry.pinned) return;
    this.hot.delete(docId);
    this.remember(docId, Y.encodeStateVector(entry.bridge.doc));
    const retiring = this.onLane(docId, async () => {
      await this.retire(entry.bridge);
    }).finally(() => {
      if (this.retiring.get(docId) === retiring) this.retiring.delete(docId);
    });
    this.retiring.set(
      docId,
      retiring.catch(() => {}),
    );
  }

  private async retire(bridge: StoreBridge): Promise<void> {
    try {
      await bridge.flushEgest({ final: true });
    } catch (error) {
      this.log("[vaultDocStore] flush on retire failed", error);
    }
    await bridge.whenPersisted();
    bridge.destroy();
  }

  // ---- manifest ----

  private remember(docId: string, vector: Uint8Array): void {
    this.vectors.set(docId, vector);
    this.changed.add(docId);
    if (this.saveTimer !== null || this.options.manifest === undefined) return;
    this.saveTimer = this.setTimer(() => {
      this.saveTimer = null;
      void this.saveVectors();
    }, MANIFEST_SAVE_MS);
  }

  private async saveVectors(): Promise<void> {
    const manifest = this.options.manifest;
    if (manifest === undefined || this.changed.size === 0) return;
    const rows: StateVectorRow[] = [];
    for (const docId of this.changed) {
      const vector = this.vectors.get(docId);
      if (vector !== undefined) rows.push({ docId, stateVector: vector });
    }
    this.changed.clear();
    try {
      await manifest.save(rows);
    } catch (error) {
      this.log("[vaultDocStore] manifest save failed", error);
    }
  }

  /** Saves every changed state vector now. */
  async flushStateVectors(): Promise<void> {
    if (this.saveTimer !== null) {
      this.clearTimer(this.saveTimer);
      this.saveTimer = null;
    }
    await this.saveVectors();
  }

  private async hydrate(): Promise<void> {
    const manifest = this.options.manifest;
    if (manifest === undefined) return;
    try {
      for (const row of await manifest.load()) {
        if (!this.vectors.has(row.docId)) this.vectors.set(row.docId, row.stateVector);
      }
    } catch (error) {
      this.log("[vaultDocStore] manifest load failed", error);
    }
  }

  // ---- sync marker ----

  /** The stored marker to send in the hello, or null (none stored, destroyed, or edits unsent). */
  async markerForHello(): Promise<string | null> {
    const store = this.options.marker;
    if (store === undefined || this.destroyed || this.options.unsent?.()) return null;
    try {
      return (await store.get()).marker;
    } catch (error) {
      this.log("[vaultDocStore] marker read failed", error);
      return null;
    }
  }

  /**
   * Stores the server's marker once everything applied so far is on disk: waits for the lanes and
   * the resident bridges, saves the vectors, then stores against the generation read after that.
   * Refuses (answers false) while edits are unsent or any lane is still pending.
   */
  async storeMarker(marker: string): Promise<boolean> {
    const store = this.options.marker;
    if (store === undefined || this.destroyed) return false;
    try {
      await Promise.all([...this.lanes.values()].map((tail) => tail.catch(() => {})));
      await Promise.all([...this.hot.values()].map((entry) => entry.bridge.whenPersisted()));
      await this.flushStateVectors();
      const { gen } = await store.get();
      if (this.options.unsent?.() || this.pendingSteps > 0 || this.destroyed) return false;
      return (await store.set(marker, gen)) !== false;
    } catch (error) {
      this.log("[vaultDocStore] marker store failed", error);
      return false;
    }
  }

  // ---- teardown ----

  /** Ends the store: every bridge retires, every lane settles, the vectors are saved. */
  async destroyAll(): Promise<void> {
    this.destroyed = true;
    this.leaveBudget();
    const bridges = [...this.hot.values()].map((entry) => entry.bridge);
    const lanes = [...this.lanes.values()];
    const retiring = [...this.retiring.values()];
    this.hot.clear();
    this.holders.clear();
    this.lanes.clear();
    this.recent = [];
    this.suppressed = null;
    this.parked.clear();
    this.parkedBytes = 0;
    this.overflowed.clear();
    await Promise.all([
      ...bridges.map((bridge) => this.retire(bridge).catch(() => {})),
      ...lanes.map((tail) => tail.catch(() => {})),
      ...retiring,
    ]);
    await this.flushStateVectors();
    this.vectors.clear();
  }

  // ---- lanes and helpers ----

  private onLane<T>(docId: string, step: () => T | Promise<T>): Promise<T> {
    const previous = this.lanes.get(docId) ?? Promise.resolve();
    this.pendingSteps += 1;
    const run = previous.then(step, step);
    const tail = run.then(
      () => undefined,
      () => undefined,
    );
    this.lanes.set(docId, tail);
    void tail.then(() => {
      this.pendingSteps -= 1;
      if (this.lanes.get(docId) === tail) this.lanes.delete(docId);
    });
    return run;
  }

  private now(): number {
    return this.options.now?.() ?? Date.now();
  }

  private setTimer(fn: () => void, ms: number): unknown {
    return this.options.setTimeout ? this.options.setTimeout(fn, ms) : setTimeout(fn, ms);
  }

  private clearTimer(handle: unknown): void {
    if (this.options.clearTimeout) this.options.clearTimeout(handle);
    else clearTimeout(handle as ReturnType<typeof setTimeout>);
  }

  private log(message: string, error: unknown): void {
    if (this.options.log) this.options.log(message, error);
    else console.warn(message, error);
  }
}

function hasPending(doc: Y.Doc): boolean {
  return doc.store.pendingStructs !== null || doc.store.pendingDs !== null;
}
