/**
 * The reconcile pass of one channel: brings the disk, the channel registry and the server's
 * registries into agreement. It reads the whole tree and both listings once, applies what changed
 * on the server and while the program was closed (through the inbound step the engine gives),
 * maps every server folder and note, registers what is new on disk, recreates mapped notes missing
 * from disk, and makes the result the new baseline. What it sends and writes beyond that fixed set
 * (the tree, both listings, the record) is one call per change.
 *
 * This module owns the passes' order (one after another), a channel's start and the pass's
 * sequence of steps with the state passes hand on (what the last pass saw on disk, what has been
 * gone since). Each step lives in a `reconcile*` module of its own, called from here:
 * `reconcileTree`, `reconcileListings`, `reconcileAccess`, `reconcileGone`, `reconcileHeldMoves`,
 * `reconcileScripts`, `reconcileMeta`, `reconcileMapping`, `reconcileRegister`,
 * `reconcileRematerialise`, `reconcileExecutable`; what they need of the host is `reconcileDeps`.
 */
import { listFolderRegistry, listNoteRegistry, listVaults } from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import { sha256Hex } from "../bridge/bridgeIo";
import { bootMark } from "./bootMarks";
import { pathKey } from "./pathKey";
import {
  chooseChannel,
  ReconcileError,
  NO_LONGER_SHARED,
  removeLostCopies,
  type ReconcileRequest,
} from "./reconcileAccess";
import type { ReconcileDeps } from "./reconcileDeps";
import { agreeExecutable } from "./reconcileExecutable";
import { BEHIND_RECHECK_MS, GONE_WAIT_MS, hostBehindOn } from "./reconcileGone";
import { sendHeldMoves } from "./reconcileHeldMoves";
import { passListings, type PassListings } from "./reconcileListings";
import { mapFolders, mapNotes, rebind } from "./reconcileMapping";
import { mirrorFormerPaths, publishMeta } from "./reconcileMeta";
import { registerNew } from "./reconcileRegister";
import { hydrate, rematerialise } from "./reconcileRematerialise";
import { setScriptsAside } from "./reconcileScripts";
import { noteKeysOf, passTree, type PassTree } from "./reconcileTree";

/** Reconcile passes of one channel, one after another. */
export class ChannelReconcile {
  private chain: Promise<unknown> = Promise.resolve();
  /** The start's tree and when it was read. */
  private launchRead: { at: number; tree: PassTree } | null = null;
  private editsAsked = false;
  /** Both listings fetched at the start while the record's channel was being confirmed. */
  private prefetched: {
    vaultId: string;
    listings: Promise<PassListings>;
    movesMark: number;
    registrationsMark: number;
  } | null = null;
  private starts = 0;
  /** The ids of the mapped notes the last pass saw on disk. */
  private seenOnDisk: { vaultId: string; ids: Set<string> } | null = null;
  /** When each of those mapped notes was first found gone from disk, by id. */
  private goneSince: { vaultId: string; at: Map<string, number> } | null = null;

  constructor(private readonly deps: ReconcileDeps) {}

  /**
   * Whether a pass saw the mapped note `docId` of channel `vaultId` on disk here: the last pass,
   * or one before it when a later pass found it gone since.
   */
  sawOnDisk(vaultId: string, docId: string): boolean {
    if (this.seenOnDisk?.vaultId === vaultId && this.seenOnDisk.ids.has(docId)) return true;
    return this.goneSince?.vaultId === vaultId && this.goneSince.at.has(docId);
  }

  /**
   * The mapped notes edited while the program was closed, asked once after the start: those
   * written after the last-live mark, or all of them when there is no mark or it is after the start's read.
   */
  editedWhileClosed(): { docId: string; path: string }[] {
    const launch = this.launchRead;
    if (launch === null || this.editsAsked) return [];
    this.editsAsked = true;
    const mark = this.deps.registry.lastLiveMark();
    const all = mark === undefined || mark > launch.at;
    return this.deps.registry
      .mappedNotes()
      .filter(({ relPath }) => launch.tree.modified.has(relPath))
      .filter(({ relPath }) => all || launch.tree.modified.get(relPath)! > mark)
      .map(({ docId, relPath }) => ({ docId, path: relPath }));
  }

  /** Sets the last-live mark to 5 s before the start's read and writes the record. */
  async stampLive(): Promise<void> {
    if (this.launchRead === null) return;
    this.deps.registry.markLastLive(this.launchRead.at - 5_000);
    await this.deps.registry.saveRecord();
  }

  /**
   * One pass: reads the tree and both listings and brings everything into agreement; answers
   * whether anything changed, false without a channel. A tree not read whole throws
   * `PartialTreeError` and changes nothing.
   */
  pull(): Promise<boolean> {
    const run = this.chain.then(() => this.pass());
    this.chain = run.catch(() => undefined);
    return run;
  }

  /**
   * A channel's start: chooses the server channel the folder syncs with (the one asked for, else
   * the record's, else the workspace's first), adopts the record for it, seeds an empty channel
   * when asked, and runs a pass. Throws `ReconcileError` when the folder cannot be connected.
   * The tree is read while `ready` (the document store loading its manifest) settles; nothing
   * else of the start begins before it has.
   */
  reconcile(request: ReconcileRequest, ready?: Promise<unknown>): Promise<{ seeded: boolean }> {
    const run = this.chain.then(() => this.start(request, ready));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async start(request: ReconcileRequest, ready?: Promise<unknown>): Promise<{ seeded: boolean }> {
    const d = this.deps;
    const registry = d.registry;
    registry.clearFailures();
    registry.storageFull = false;
    // The tree, the record, the channels shared with the user and the recorded channel's listings
    // are read at once, while the store loads.
    const movesMark = registry.movesMark();
    const registrationsMark = registry.registrationsMark();
    const read = this.readTree().then((tree) => ({ at: d.now?.() ?? Date.now(), tree }));
    const loading = registry.startRecord();
    const sharing = listVaults(d.client);
    this.prefetched = null;
    // A start that failed before its record came must not leave its listings to the next start.
    const token = ++this.starts;
    const listingsOf = loading.then((loaded) => {
      const recorded = "error" in loaded ? undefined : loaded.record.serverVaultId || undefined;
      if (recorded === undefined || token !== this.starts) return;
      const listings = this.readListings(recorded);
      listings.catch(() => undefined);
      this.prefetched = { vaultId: recorded, listings, movesMark, registrationsMark };
    });
    // Each failure is the start's error when the start comes to it, also when another fails first.
    for (const step of [read, loading, sharing, listingsOf]) step.catch(() => undefined);
    await ready;
    const launch = await read;
    let tree = launch.tree;
    this.launchRead = launch;
    this.editsAsked = false;
    const loaded = await loading;
    if ("error" in loaded) throw new ReconcileError(loaded.error);
    await listingsOf;
    const org = request.organizationId;
    const shared = (await sharing).filter((v) => v.organizationId === org).map((v) => String(v.id));
    const chosen = await chooseChannel(d, request, loaded.record, shared, tree);
    // A registry the session primed from this channel's record at its start holds it already.
    if (!registry.isPrimedFor(org, chosen) && !(await registry.primeLocal(org, chosen)))
      registry.adoptChannel(org, chosen);
    let seeded = false;
    if (request.seedIfEmpty && d.seed && tree.notes.length === 0 && tree.folders.length === 0) {
      const listed = await listNoteRegistry(d.client, chosen);
      if (listed.notes.length === 0) {
        await d.seed();
        tree = await this.readTree();
        seeded = true;
      }
    }
    await this.pass(tree, movesMark);
    return { seeded };
  }

  private async readTree(): Promise<PassTree> {
    return passTree(await this.deps.listTree(), this.deps.fileTypes());
  }

  private async readListings(vaultId: string): Promise<PassListings> {
    const { client } = this.deps;
    const [notes, folders] = await Promise.all([
      listNoteRegistry(client, vaultId),
      listFolderRegistry(client, vaultId),
    ]);
    return passListings(notes, folders, this.deps.fileTypes());
  }

  /** A pass over the tree read now, or `read` (read since the moves mark `readMark`). */
  private async pass(read?: PassTree, readMark?: number): Promise<boolean> {
    const d = this.deps;
    const registry = d.registry;
    const vaultId = registry.vaultId;
    if (vaultId === null || !d.isCurrent()) return false;
    let movesMark = readMark ?? registry.movesMark();
    const types = d.fileTypes();
    const prefetched = this.prefetched;
    this.prefetched = null;
    // The notes registered on demand once the listings were asked for are not in them.
    let registrationsMark = registry.registrationsMark();
    if (prefetched?.vaultId === vaultId) {
      movesMark = Math.min(movesMark, prefetched.movesMark);
      registrationsMark = Math.min(registrationsMark, prefetched.registrationsMark);
    }
    const listed =
      prefetched?.vaultId === vaultId
        ? prefetched.listings.catch(() => this.readListings(vaultId))
        : this.readListings(vaultId);
    // The notes a read of this pass or of the one before saw on disk under their mapped path (or
    // made there). One of them missing now was removed or renamed here since, and the host's report
    // of it may still be on its way: the delete drain carries it to the server, so for 10 s from
    // when a pass first found it gone, the pass neither takes it for a delete made while closed nor
    // makes it again, and registers no new file, which may be that note renamed. A note still
    // missing after that is handled as before.
    const seen = new Set<string>();
    const seenBefore = this.seenOnDisk?.vaultId === vaultId ? this.seenOnDisk.ids : new Set<string>();
    const gone = this.goneSince?.vaultId === vaultId ? this.goneSince.at : new Map<string, number>();
    this.goneSince = { vaultId, at: gone };
    const startedAt = d.now?.() ?? Date.now();
    let behind = new Set<string>();
    const recentlyGone = (docId: string) =>
      startedAt - (gone.get(docId) ?? -Infinity) < GONE_WAIT_MS || behind.has(docId);
    const see = (t: PassTree) => {
      for (const path of t.notes) {
        const mapping = registry.getMappingCi(path);
        if (!mapping) continue;
        seen.add(mapping.docId);
        registry.fileSeen(mapping.docId);
      }
      return t;
    };
    const readAgain = () => this.readTree().then(see);
    const treeRead = read === undefined ? this.readTree() : Promise.resolve(read);
    let tree: PassTree;
    let listings: PassListings;
    try {
      [tree, listings] = await Promise.all([treeRead.then(see), listed]);
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 404)) throw error;
      // The server no longer knows the channel: this computer's copies of what the user can no
      // longer read go, as for a channel no longer shared.
      await registry.saveRecord();
      await removeLostCopies(d, vaultId, Object.fromEntries(registry.baselineDocs), await treeRead);
      throw new ReconcileError(NO_LONGER_SHARED);
    }
    if (d.fileTypes() !== types || !d.isCurrent()) return false;
    behind = await hostBehindOn(d, gone, startedAt);
    // The channel may have changed while the host's index was asked.
    if (!d.isCurrent()) return false;
    await mirrorFormerPaths(d, listings);
    d.holdListing?.(vaultId, listings.notes);

    let changed = false;
    if (registry.movesToSend.size > 0 && (await sendHeldMoves(d, tree, listings, movesMark))) {
      changed = true;
      [tree, listings] = await Promise.all([readAgain(), this.readListings(vaultId)]);
    }
    if (!d.isCurrent()) return changed;
    const suppressed = new Set<string>();
    registry.learnAuthorship(listings.notes);
    // Removed since the last pass saw it, or reported removed: the delete drain's, not a delete
    // made while the program was closed.
    const liveRemoval = (docId: string, path: string) =>
      seenBefore.has(docId) || recentlyGone(docId) || (d.isRemovalQueued?.(path) ?? false);
    if (d.applyInbound && (await d.applyInbound(tree, listings, liveRemoval))) {
      changed = true;
      [tree, listings] = await Promise.all([readAgain(), this.readListings(vaultId)]);
      const listed = new Set(listings.notes.map((n) => n.docId));
      for (const path of tree.notes) {
        const mapped = registry.getMappingCi(path);
        if (mapped && !listed.has(mapped.docId)) suppressed.add(pathKey(path));
      }
    }
    if (!d.isCurrent()) return changed;

    const apart = new Set<string>();
    if (await setScriptsAside(d, tree, listings, apart)) {
      changed = true;
      tree = await readAgain();
    }
    if (!d.isCurrent()) return changed;

    publishMeta(d, listings);
    const otherChannel: [string, string][] = [];
    registry.byPath.forEach((m, relPath) => m.vaultId !== vaultId && otherChannel.push([m.docId, relPath]));
    for (const [docId, relPath] of otherChannel) registry.forgetPathOf(docId, relPath);
    changed = otherChannel.length > 0 || changed;
    changed = mapFolders(registry, tree, listings) || changed;
    const { confirmed, confirmedDocs, rebinds } = mapNotes(registry, tree, listings, vaultId, apart);
    changed = rebinds.length > 0 || changed;
    if (rebinds.length > 0) await rebind(d, rebinds);
    if (!d.isCurrent()) return changed;

    for (const key of apart) suppressed.add(key);
    const notesNow = noteKeysOf(tree);
    const mappedIds = new Set<string>();
    // Gone and not yet judged by the delete drain (which moves or drops its mapping). A removal the
    // host has reported is no sign that the new files of a rename were reported with it: a folder
    // the start filled is reported as changed, which queues its notes' removals before any rename.
    // While one is, new files wait; `heldUntil` is when the first such note's 10 s end.
    let heldUntil: number | null = null;
    for (const { docId, relPath } of registry.mappedNotes()) {
      mappedIds.add(docId);
      if (notesNow.has(pathKey(relPath))) {
        gone.delete(docId);
        continue;
      }
      if ((seen.has(docId) || seenBefore.has(docId)) && !gone.has(docId)) gone.set(docId, startedAt);
      const own = registry.isOwnDelete(relPath) || registry.isOwnMoveSource(relPath);
      if (recentlyGone(docId) && !own && !registry.movesToSend.has(pathKey(relPath))) {
        const ends = behind.has(docId) ? startedAt + BEHIND_RECHECK_MS : gone.get(docId)! + GONE_WAIT_MS;
        heldUntil = Math.min(heldUntil ?? Infinity, ends);
      }
    }
    for (const docId of [...gone.keys()]) if (!mappedIds.has(docId)) gone.delete(docId);
    const registered = await registerNew(d, tree, suppressed, heldUntil);
    for (const path of registered) confirmed.add(path);
    changed = registered.length > 0 || changed;
    if (!d.isCurrent()) return changed;

    // A note on disk whose server note is not listed (deleted or taken away, perhaps after the
    // inbound step read the listing) stays mapped: the next pass's inbound step judges it from the
    // baseline, where dropping it here would have its file registered as a new note.
    const listedIds = new Set(listings.notes.map((n) => n.docId));
    const notesOnDisk = noteKeysOf(tree);
    const leftToInbound = (relPath: string, docId: string) =>
      d.applyInbound !== undefined && notesOnDisk.has(pathKey(relPath)) && !listedIds.has(docId);
    // A note mapped above that a move made here has carried on since stays mapped at its new path,
    // and one registered since the listings were asked for is left to the next pass: forgotten,
    // its open editor would take it for unsynced and send none of its keys.
    const registeredSince = (docId: string) => registry.registeredSince(docId, registrationsMark);
    for (const { relPath, docId } of registry.mappedNotes()) {
      if (
        !confirmed.has(relPath) &&
        !confirmedDocs.has(docId) &&
        !leftToInbound(relPath, docId) &&
        !registeredSince(docId)
      ) {
        registry.forgetPathOf(docId, relPath);
        changed = true;
      }
    }
    // A set's entries deleted while it is walked are not visited again.
    for (const id of registry.pushed) if (registry.pathForDocId(id) === undefined) registry.unmarkPushed(id);
    if (changed) await registry.saveRecord();

    // The notes this pass mapped (a first pass of a folder, or files it registered) were on disk
    // under their path too, though its read came before their mappings.
    if (seen.size < tree.notes.length) see(tree);
    this.seenOnDisk = { vaultId, ids: seen };
    const leftToDrain = (docId: string, path: string) => seen.has(docId) || liveRemoval(docId, path);
    // A note made here, or found made since the read, is on disk under its path as if this pass had seen it there.
    const there = (docId: string) => void (seen.add(docId), gone.delete(docId));
    changed = (await rematerialise(d, tree, leftToDrain, there)) || changed;
    if (!d.isCurrent()) return changed;

    await agreeExecutable(d, listings);
    if (!d.isCurrent()) return changed;
    const baseline = new Map<string, string>();
    // A note whose file could not be written here was never agreed on disk: its absence is no delete.
    registry.byPath.forEach((m, relPath) => registry.notWrittenHere(m.docId) || baseline.set(m.docId, relPath));
    registry.baselineDocs = baseline;
    const onDisk = new Set(tree.folders.map(pathKey));
    for (const path of registry.folderByPath.keys()) if (onDisk.has(pathKey(path))) registry.folderBaseline.add(path);
    registry.agreeGitHead(await d.gitHead().catch(() => null));
    for (const [path, id] of [...registry.scriptIds]) {
      if (registry.baselineDocs.get(id) === path) registry.scriptIds.delete(path);
    }
    await registry.saveRecord();
    bootMark("reconcile-done");
    return changed;
  }

  /**
   * Fills a note the pass made again empty, from its document as it is now (the note's bridge found
   * the empty file after the document came); answers whether the file holds a text afterwards.
   */
  async fillMadeEmpty(path: string): Promise<boolean> {
    const docId = this.deps.registry.getMapping(path)?.docId;
    if (docId === undefined || !this.deps.isCurrent()) return false;
    return hydrate(this.deps, path, docId, await sha256Hex(""));
  }
}
