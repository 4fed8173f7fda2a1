/**
 * Carries an inbound plan out on the channel's disk and registry: confirms weak evidence with the
 * server's access check first, then makes folders, renames notes, moves deleted and revoked notes
 * to the channel's trash (keeping unsent edits), settles stubs, removes folders with their
 * pictures and finally turns what was deleted here while the program was closed into deletes for
 * everyone. Whatever cannot be confirmed stays on disk as a failure of kind `inbound` (or
 * `orphan`). Single-threaded; it stops between steps once the channel is no longer current, and a
 * closed channel ("vault-mismatch") ends it quietly.
 */
import { unconfirmedTypedText } from "../bridge/typedRanges";
import { deleteNote } from "../server/endpoints";
import type { ServerClient } from "../server/serverClient";
import { failureReason, type ChannelRegistry, type RegistryFailure } from "./channelRegistry";
import { pathKey } from "./pathKey";
import { retireClosedFolders, under } from "./closedFolderDeletes";
import {
  retireClosedDeletes,
  type ClosedDeleteCheck,
  type ClosedMoveOps,
  type DiskDeleteSignature,
} from "./closedDeletes";
import {
  inboundPlan,
  type DiskCensus,
  type InboundPlan,
  type PlanRejection,
  type ServerListing,
  type TrashItem,
} from "./inboundPlan";
import { applyMovedFolders, findMovedFolders } from "./movedFolders";

/** How many notes one access-check request asks about. */
const ACCESS_CHECK_BATCH = 2_000;

/** What applying a plan needs of this computer (channel-relative paths, through the channel gate). */
export interface InboundHost {
  ensureFolder(path: string): Promise<unknown>;
  renamePath(from: string, to: string): Promise<unknown>;
  /** Moves a note into the channel's trash under `stamp`; answers the trash path. */
  trashNote(path: string, stamp: string): Promise<string>;
  /** Writes text as a trash copy of `path`; answers the copy's path. */
  writeTrashCopy(path: string, stamp: string, text: string): Promise<string>;
  deleteFile(path: string): Promise<unknown>;
  /** Removes a folder when nothing is left in it; false when it stays. */
  deleteFolderIfEmpty(path: string): Promise<boolean>;
  readNote(path: string): Promise<string>;
  /** The stored Yjs state of a note, snapshot first, for building its unsent edits. */
  storedUpdates(docId: string): Promise<Uint8Array[]>;
  /** Runs `work` while the doc store has let go of these notes. */
  releaseDocWhile<T>(docIds: string[], work: () => Promise<T>): Promise<T>;
  /** Moves and removes the pictures of moved and removed folders; throws when they cannot leave. */
  picturesLeave?(moves: { from: string; to: string }[], removals: string[]): Promise<void>;
  /** Deletes made while the program was closed are retired only when the host offers these. */
  closed?: ClosedHost;
  notePathChanged?(docId: string, from: string, to: string): void;
  noteRemoved?(docId: string, path: string, copy: string | null, reason: TrashItem["reason"]): void;
  unsentEditsKept?(docId: string, path: string, copy: string): void;
  revocationRefused?(docIds: string[]): void;
  deletedForEveryoneNow?(counts: { notes: number; folders: number }, stamp: string): void;
  closedDeletesKept?(kept: { docId: string; path: string; reason: string }[]): void;
  emptyCopiesLeft?(paths: string[]): void;
  log(line: string): void;
}

/** What telling deletes made while the program was closed needs of the host. */
interface ClosedHost {
  /** The disk-delete signature of these paths, or null when it could not be read. */
  diskSignature(paths: string[]): Promise<DiskDeleteSignature | null>;
  /** The text this computer holds of a note, or null; throws when it cannot be read. */
  closedDeleteText(docId: string, path: string): Promise<string | null>;
  /** What the note's file last held as this computer knows it, or null: a move is told by it too. */
  closedAgreedText?(docId: string): Promise<string | null>;
  serverTextForTrash(docId: string): Promise<string | null>;
  /** False when the server holds a picture under the folder this computer has not seen. */
  folderRetireAllowed?(path: string): Promise<boolean>;
  /** The picture ids this computer agreed under a folder. */
  agreedPictureIdsUnder?(path: string): Promise<string[]>;
  /** Whether a note is unchanged since this computer last held it (asked when offered, and on a rejoin). */
  closedDeleteCheck?(docId: string): Promise<ClosedDeleteCheck | null>;
  /** The new disk note whose content is this text; by default one whose text is equal, when only one is. */
  matchClosedMove?(text: string, path: string, candidates: string[]): Promise<string | null>;
  /** Moves a note found moved while closed on the server; by default through the registry. */
  closedMove?(docId: string, from: string, to: string): Promise<boolean>;
}

interface InboundApplyContext {
  registry: ChannelRegistry;
  client: ServerClient;
  /** The listing the plan was made from. */
  server: ServerListing;
  /** The disk census the plan was made from (new notes may be closed moves). */
  disk?: DiskCensus;
  /** Server revisions by docId, when known (a closed delete is sent with it). */
  revisions?: ReadonlyMap<string, number>;
  host: InboundHost;
  now?: () => number;
}

export interface InboundApplyResult {
  /** Something on disk or on the server changed: the pass reads the tree and listings again. */
  changed: boolean;
  /** Closed deletes put back on disk (still mapped, so the pass makes them again). */
  putBack: { docId: string; path: string }[];
  deletedForEveryone: { notes: number; folders: number };
}

export interface InboundChangesContext extends Omit<InboundApplyContext, "disk"> {
  /** The disk census of the pass. */
  disk: DiskCensus;
  /** Rebinds a note's index rows to its id (for folders moved outside the app). */
  rebindNoteId?(path: string, docId: string): Promise<unknown>;
  /** Whether a note missing from disk was removed while the program ran: the delete drain's. */
  liveRemoval?(docId: string, path: string): boolean;
}

/**
 * The inbound step of a reconcile pass: pairs folders moved outside the app (when the host can
 * tell what it holds of notes and rebind them), plans from the registry, the disk and the
 * listing, and applies the plan. Deletes made while closed are honoured only when the host
 * offers `closed`.
 */
export async function applyInboundChanges(context: InboundChangesContext): Promise<InboundApplyResult> {
  const { registry, host, disk } = context;
  let server = context.server;
  if (host.closed && context.rebindNoteId) {
    const closed = host.closed;
    const moves = await findMovedFolders({
      registry,
      disk,
      server,
      heldText: (docId, path) => closed.closedDeleteText(docId, path).catch(() => null),
      diskText: (path) => host.readNote(path).catch(() => null),
    });
    if (moves.length > 0)
      server = await applyMovedFolders(moves, registry, server, disk, {
        releaseDocWhile: (ids, work) => host.releaseDocWhile(ids, work),
        rebindNoteId: context.rebindNoteId,
        notePathChanged: (docId, from, to) => host.notePathChanged?.(docId, from, to),
        log: (line) => host.log(line),
      });
  }
  const plan = inboundPlan(registry.planRegistry(), disk, server, {
    honourClosedDeletes: host.closed !== undefined,
    fileTypes: registry.fileTypes,
  });
  // Removals made while the program runs are the delete drain's; so are the folders that held them.
  const live = context.liveRemoval ? plan.retire.filter((r) => context.liveRemoval!(r.docId, r.path)) : [];
  if (live.length > 0) {
    plan.retire = plan.retire.filter((r) => !live.includes(r));
    plan.retireFolders = plan.retireFolders.filter((folder) => !live.some((r) => under(r.path, folder)));
  }
  return applyInboundPlan(plan, { ...context, server });
}

/** The trash stamp of a moment: its ISO form with ":" and "." made "-". */
const trashStamp = (ms: number): string => new Date(ms).toISOString().replace(/[:.]/g, "-");

const isClosedChannel = (error: unknown) => failureReason(error).startsWith("vault-mismatch");

/** Thrown inside to end the work when the channel closed. */
class ChannelClosed extends Error {}

/**
 * Applies `plan` (made by `inboundPlan` from this registry, the disk and `context.server`).
 * Never throws for a refusal: each becomes a failure in the registry; a closed channel ends it.
 */
export async function applyInboundPlan(plan: InboundPlan, context: InboundApplyContext): Promise<InboundApplyResult> {
  const run = new Apply(plan, context);
  try {
    await run.all();
  } catch (error) {
    if (!(error instanceof ChannelClosed || isClosedChannel(error))) throw error;
  }
  return run.result;
}

class Apply {
  readonly result: InboundApplyResult = { changed: false, putBack: [], deletedForEveryone: { notes: 0, folders: 0 } };
  private readonly registry: ChannelRegistry;
  private readonly host: InboundHost;
  private readonly stamp: string;
  private readonly vaultId: string | null;

  constructor(
    private readonly plan: InboundPlan,
    private readonly context: InboundApplyContext,
  ) {
    this.registry = context.registry;
    this.host = context.host;
    this.stamp = trashStamp((context.now ?? Date.now)());
    this.vaultId = this.registry.vaultId;
  }

  private checkScope(): void {
    if (this.registry.stopRun || this.registry.vaultId !== this.vaultId) throw new ChannelClosed();
  }

  private fail(failure: RegistryFailure): void {
    this.registry.recordFailure(failure);
  }

  /** Runs a disk step; a closed channel ends the run, another error is answered. */
  private async attempt<T>(work: () => Promise<T>): Promise<{ value: T } | { error: unknown }> {
    try {
      return { value: await work() };
    } catch (error) {
      if (isClosedChannel(error)) throw new ChannelClosed();
      return { error };
    }
  }

  async all(): Promise<void> {
    const { plan } = this;
    this.dropOwnMoveSources();
    this.checkScope();
    await this.accessCheck();
    for (const r of plan.rejected) this.fail({ kind: "inbound", path: r.path, docId: r.docId, reason: r.reason });
    plan.rejected = [];
    await this.createFolders();
    await this.renames();
    await this.trash();
    await this.stubs();
    await this.removeFolders();
    await this.retireClosed();
    await this.releaseHeldFolders();
  }

  /** Step 1: own move sources are not closed deletes; deletes awaiting confirmation are settled. */
  private dropOwnMoveSources(): void {
    const { plan, registry } = this;
    plan.retire = plan.retire.filter((r) => !registry.isOwnMoveSource(r.path));
    plan.retireFolders = plan.retireFolders.filter((path) => !registry.isOwnMoveSource(path));
    const dead = this.context.server.tombstones?.notes;
    for (const docId of [...registry.deletesToConfirm])
      if (dead !== undefined && !dead.has(docId)) registry.deletesToConfirm.delete(docId);
    const checked = new Set(plan.needsAccessCheck);
    for (const t of plan.trash)
      if (t.reason === "deleted" && registry.deletesToConfirm.has(t.docId) && !checked.has(t.docId)) {
        plan.needsAccessCheck.push(t.docId);
        checked.add(t.docId);
      }
  }

  /** Step 2: what the plan took on weak evidence is asked of the server, 2,000 at a time. */
  private async accessCheck(): Promise<void> {
    const { plan, registry } = this;
    const asked = [...new Set(plan.needsAccessCheck)];
    if (asked.length === 0) return;
    const askedSet = new Set(asked);
    const gone = new Set<string>();
    let error: string | null = null;
    try {
      for (let i = 0; i < asked.length; i += ACCESS_CHECK_BATCH) {
        const answer = await registry.accessCheck(asked.slice(i, i + ACCESS_CHECK_BATCH));
        if (registry.stopRun || registry.vaultId !== this.vaultId)
          throw new Error("channel changed during the access check");
        for (const id of answer) gone.add(id);
      }
    } catch (e) {
      error = failureReason(e);
    }
    const kept: TrashItem[] = [];
    const refused: string[] = [];
    const reject = (t: TrashItem, reason: string) =>
      plan.rejected.push({ kind: "note", path: t.path, docId: t.docId, reason } satisfies PlanRejection);
    for (const t of plan.trash) {
      if (!askedSet.has(t.docId)) {
        kept.push(t);
        continue;
      }
      if (t.reason === "deleted") {
        if (error !== null || !gone.has(t.docId)) registry.deletesToConfirm.add(t.docId);
        if (error !== null)
          reject(
            t,
            `deleted on the server, but the delete could not be confirmed with it (${error}); left on disk and asked again on the next pass`,
          );
        else if (!gone.has(t.docId))
          reject(
            t,
            "deleted on the server, but the server's resolver still grants access to it; left on disk and asked again on the next pass",
          );
        else {
          registry.deletesToConfirm.delete(t.docId);
          kept.push(t);
        }
      } else if (error !== null)
        reject(t, `refused: could not confirm the access change with the server (${error}); left on disk`);
      else if (!gone.has(t.docId)) {
        reject(t, "refused: the server listing omitted it but the resolver still grants access; left on disk");
        refused.push(t.docId);
      } else kept.push(t);
    }
    plan.trash = kept;
    if (refused.length > 0) this.host.revocationRefused?.(refused);
  }

  /** Step 4: folders the server made, but not where this computer just deleted or moved away. */
  private async createFolders(): Promise<void> {
    for (const path of this.plan.createFolders) {
      this.checkScope();
      if (this.registry.isOwnDelete(path) || this.registry.isOwnMoveSource(path)) continue;
      const done = await this.attempt(() => this.host.ensureFolder(path));
      if ("error" in done)
        this.fail({
          kind: "inbound",
          path,
          reason: `the folder could not be made here (${failureReason(done.error)})`,
        });
      else this.result.changed = true;
    }
  }

  /** Step 5: the server's renames, each while the note is let go by the doc store. */
  private async renames(): Promise<void> {
    const vaultId = this.vaultId ?? "";
    for (const { docId, from, to } of this.plan.renames) {
      this.checkScope();
      // A listing read before a move made here from `to` still has the note where it was: no
      // teammate's move, and taking it would undo the person's (a note renamed twice in a row went
      // back to its first new name). Asked on the note's lane, which the move takes to move the file.
      const done = await this.attempt(() =>
        this.host.releaseDocWhile([docId], async () => {
          if (this.registry.isOwnMoveSource(to)) return "left";
          await this.host.renamePath(from, to);
          // Before the lane lets the note's next update in, which is written where the mapping says.
          this.registry.movePathOf(docId, from, to, vaultId);
          return "moved";
        }),
      );
      if ("value" in done && done.value === "left") continue;
      if ("error" in done) {
        this.fail({
          kind: "inbound",
          path: from,
          docId,
          reason: `the server moved this note to ${to}, but it could not be moved here (${failureReason(done.error)}); left at ${from}`,
        });
        continue;
      }
      this.host.notePathChanged?.(docId, from, to);
      this.result.changed = true;
    }
  }

  /** Step 6: deleted and revoked notes leave the disk, into the channel's trash where they may be wanted. */
  private async trash(): Promise<void> {
    const { registry, host } = this;
    const authored = registry.authoredIds();
    for (const item of this.plan.trash) {
      this.checkScope();
      const { docId, path, reason } = item;
      const pushed = registry.isPushed(docId);
      if (reason === "revoked" && pushed && !authored.has(docId)) {
        const copy = await this.keepUnsentEdits(docId, path);
        if (copy === false) continue;
        const done = await this.attempt(() => host.releaseDocWhile([docId], () => host.deleteFile(path)));
        if ("error" in done) {
          this.fail({ kind: "inbound", path, docId, reason: this.leftWords(done.error) });
          continue;
        }
        this.removed(docId, path, copy, reason);
        continue;
      }
      if (reason === "deleted" && !pushed) {
        const text = await this.attempt(() => host.readNote(path));
        if (!("value" in text && text.value === "")) {
          registry.dropBaseline(docId);
          this.fail({
            kind: "orphan",
            path,
            docId,
            reason: "deleted on the server, but this computer never confirmed its content; left on disk",
          });
          continue;
        }
      }
      const done = await this.attempt(() => host.releaseDocWhile([docId], () => host.trashNote(path, this.stamp)));
      if ("error" in done) this.fail({ kind: "inbound", path, docId, reason: this.leftWords(done.error) });
      else this.removed(docId, path, done.value, reason);
    }
  }

  private leftWords(error: unknown): string {
    return `it could not be taken off this computer (${failureReason(error)}); left on disk`;
  }

  private removed(docId: string, path: string, copy: string | null, reason: TrashItem["reason"]): void {
    this.registry.forgetNote(docId);
    this.registry.deletesToConfirm.delete(docId);
    this.host.noteRemoved?.(docId, path, copy, reason);
    this.result.changed = true;
  }

  /** Step 7: the edits the server never acknowledged become a trash copy; false leaves the note. */
  private async keepUnsentEdits(docId: string, path: string): Promise<string | null | false> {
    const ranges = this.registry.unsentOf(docId);
    if (ranges === undefined) return null;
    const loaded = await this.attempt(() => this.host.storedUpdates(docId));
    if ("error" in loaded) {
      this.fail({
        kind: "inbound",
        path,
        docId,
        reason: `access was removed, but this computer's edits to it could not be read, so it was left on disk (${failureReason(loaded.error)})`,
      });
      return false;
    }
    const text = unconfirmedTypedText(loaded.value, ranges);
    if (!text) return null;
    const written = await this.attempt(() => this.host.writeTrashCopy(path, this.stamp, text));
    if ("error" in written) {
      this.fail({
        kind: "inbound",
        path,
        docId,
        reason: `access was removed, but your unsent edits could not be kept, so it was left on disk (${failureReason(written.error)})`,
      });
      return false;
    }
    this.host.log(`[registry] access to ${path} was removed; unsent edits kept at ${written.value}`);
    this.host.unsentEditsKept?.(docId, path, written.value);
    return written.value;
  }

  /** Step 8: a stub left empty goes to the trash; one with content registers again as new. */
  private async stubs(): Promise<void> {
    const { registry, host } = this;
    if (this.plan.stubs.length === 0) return;
    const baselineAt = new Map([...registry.baselineDocs].map(([id, p]) => [pathKey(p), id]));
    for (const path of this.plan.stubs) {
      this.checkScope();
      const docId = baselineAt.get(pathKey(path));
      const text = await this.attempt(() => host.readNote(path));
      if ("value" in text && text.value === "") {
        const done = await this.attempt(() => host.trashNote(path, this.stamp));
        if ("error" in done) this.fail({ kind: "inbound", path, docId, reason: this.leftWords(done.error) });
        else if (docId !== undefined) this.removed(docId, path, done.value, "deleted");
        continue;
      }
      if (docId !== undefined) registry.dropBaseline(docId);
      this.fail({
        kind: "inbound",
        path,
        docId,
        reason: "deleted on the server but still on disk with content; re-registering it as a new note",
        code: "resurrected_local_note",
      });
    }
  }

  /** Steps 9 and 10: pictures leave first, then folders deepest first; what stays is remembered. */
  private async removeFolders(): Promise<void> {
    const { plan, registry, host } = this;
    const server = this.context.server;
    if (host.picturesLeave && (plan.pictureMoves.length > 0 || plan.pictureRemovals.length > 0)) {
      const moved = await this.attempt(() => host.picturesLeave!(plan.pictureMoves, plan.pictureRemovals));
      if ("error" in moved) {
        host.log("[registry] pictures could not leave with their folders; the folders stay");
        return;
      }
    }
    const dead = server.tombstones?.folders ?? new Set<string>();
    const listedIds = new Set(server.folders.keys());
    for (const path of plan.removeFolders) {
      this.checkScope();
      const canonical = registry.canonicalFolderPath(path) ?? path;
      const id = registry.folderByPath.get(canonical);
      const done = await this.attempt(() => host.deleteFolderIfEmpty(path));
      const stays = !("value" in done && done.value);
      if (!stays) this.result.changed = true;
      if (stays && id !== undefined) {
        if (!listedIds.has(id) && !dead.has(id)) registry.revokedFolders.set(canonical, id);
        else if (dead.has(id) && this.holdsDeleteToConfirm(canonical)) registry.deadFoldersHeld.set(canonical, id);
      }
      if (!stays) registry.revokedFolders.delete(canonical);
      registry.folderByPath.delete(canonical);
    }
    for (const [path, id] of [...registry.folderByPath]) if (dead.has(id)) registry.folderByPath.delete(path);
  }

  /** Held dead folders whose notes no longer await confirmation go, deepest first, unless the server lists them. */
  private async releaseHeldFolders(): Promise<void> {
    const { registry, host } = this;
    const listed = new Set([...this.context.server.folders.values()].map(pathKey));
    const free = [...registry.deadFoldersHeld.keys()]
      .filter((path) => !listed.has(pathKey(path)) && !this.holdsDeleteToConfirm(path))
      .sort((a, b) => b.split("/").length - a.split("/").length || a.localeCompare(b));
    for (const path of free) {
      this.checkScope();
      const done = await this.attempt(() => host.deleteFolderIfEmpty(path));
      if ("error" in done) host.log("[registry] a folder a teammate moved or deleted could not be removed here");
      else if (done.value) {
        registry.deadFoldersHeld.delete(path);
        this.result.changed = true;
      }
    }
  }

  private holdsDeleteToConfirm(folder: string): boolean {
    const key = pathKey(folder);
    return [...this.registry.deletesToConfirm].some((docId) => {
      const path = this.registry.pathForDocId(docId);
      return path !== undefined && pathKey(path).startsWith(`${key}/`);
    });
  }

  private rejoin() {
    const rejoin = this.registry.rejoinRecord();
    if (rejoin === undefined) return undefined;
    const { registry, context } = this;
    const changedSinceBaseline = (docId: string) => {
      const agreed = registry.baselineDocs.get(docId);
      const now = context.server.notes.get(docId);
      return agreed === undefined || now === undefined || pathKey(agreed) !== pathKey(now);
    };
    return { deletes: rejoin.deletes, changedSinceBaseline };
  }

  /** Closed moves are looked for among the disk's unmapped notes. */
  private closedMoves(closed: ClosedHost): ClosedMoveOps | undefined {
    const { registry, host } = this;
    const disk = this.context.disk;
    if (disk === undefined) return undefined;
    const newNotes = [...disk.notes].filter((p) => registry.canonicalNotePath(p) === undefined);
    if (newNotes.length === 0) return undefined;
    const read = (path: string) => host.readNote(path).catch(() => null);
    return {
      newNotes,
      isEmpty: async (path) => (await read(path)) === "",
      agreedText: (docId) => closed.closedAgreedText?.(docId).catch(() => null) ?? Promise.resolve(null),
      matchClosedMove:
        (closed.matchClosedMove && ((text, path, candidates) => closed.matchClosedMove!(text, path, candidates))) ??
        (async (text, _path, candidates) => {
          const same: string[] = [];
          for (const c of candidates) if ((await read(c)) === text) same.push(c);
          return same.length === 1 ? same[0] : null;
        }),
      closedMove: (docId, from, to) =>
        closed.closedMove ? closed.closedMove(docId, from, to) : registry.renamePath(from, to),
    };
  }

  /** Step 11: notes, then folders, deleted here while the program was closed. */
  private async retireClosed(): Promise<void> {
    const { plan, registry, host, context } = this;
    const closed = host.closed;
    if (closed === undefined || (plan.retire.length === 0 && plan.retireFolders.length === 0)) return;
    this.checkScope();
    let head: string | null | undefined;
    const signature = async (paths: string[]) => {
      const taken = await closed.diskSignature(paths);
      head = taken?.gitHead;
      return taken;
    };
    const notes = await retireClosedDeletes(plan.retire, {
      signature,
      agreedGitHead: registry.gitHeadAgreed(),
      closedDeleteText: (docId, path) => closed.closedDeleteText(docId, path),
      serverTextForTrash: (docId) => closed.serverTextForTrash(docId),
      writeTrashCopy: (path, text) => host.writeTrashCopy(path, this.stamp, text),
      revisionOf: (docId) => context.revisions?.get(docId),
      deleteOnServer: (docId, expectedRevision) => deleteNote(context.client, docId, { expectedRevision }),
      unmap: (docId) => registry.forgetNote(docId),
      log: (line) => host.log(line),
      rejoin: this.rejoin(),
      closedDeleteCheck: closed.closedDeleteCheck && ((docId) => closed.closedDeleteCheck!(docId)),
      moves: this.closedMoves(closed),
    });
    for (const { docId, from, to } of notes.moved) host.notePathChanged?.(docId, from, to);
    if (notes.moved.length > 0) this.result.changed = true;
    if (notes.emptyCopies.length > 0) host.emptyCopiesLeft?.(notes.emptyCopies);
    for (const failure of notes.failures) this.fail(failure);
    this.result.putBack.push(...notes.putBack);
    if (notes.kept.length > 0) host.closedDeletesKept?.(notes.kept);
    this.checkScope();
    const leaving = new Set(notes.retired.map((r) => r.docId));
    // A note found moved out of a folder renamed while closed is no longer in it on the server: the
    // folder, emptied, leaves with the rest, where the listing read before the moves kept it.
    const notesNow = new Map(context.server.notes);
    for (const { docId, to } of notes.moved) notesNow.set(docId, to);
    const folders = await retireClosedFolders(plan.retireFolders, {
      registry,
      client: context.client,
      server: { ...context.server, notes: notesNow },
      leaving,
      signature,
      ensureFolder: (path) => host.ensureFolder(path),
      folderRetireAllowed: closed.folderRetireAllowed && ((path) => closed.folderRetireAllowed!(path)),
      agreedPictureIdsUnder: closed.agreedPictureIdsUnder && ((path) => closed.agreedPictureIdsUnder!(path)),
      log: (line) => host.log(line),
    });
    for (const failure of folders.failures) this.fail(failure);
    const counts = { notes: notes.retired.length, folders: folders.retired };
    this.result.deletedForEveryone = counts;
    if (counts.notes + counts.folders > 0) {
      this.result.changed = true;
      host.deletedForEveryoneNow?.(counts, this.stamp);
    }
    if (head !== undefined) registry.agreeGitHead(head);
  }
}
