/**
 * The disk replica of one note's bridge: a second Yjs document (text "content") holding what the
 * file held when it and the note document last agreed, the base every merge from disk goes through.
 * Owns that document, its stored form (the confirmed replica, queued to the store on every change of
 * it, encoded once a change), the choice of a stored replica at the opening (one that fits the note
 * document, else one derived from it) and the mark an unseeded note stores.
 *
 * Calls the bridge's core (store queue, errors) and the replica fit; called by the other parts.
 */
import * as Y from "yjs";
import { UNSEEDED_MARK } from "./bridgeConfig";
import { bridgeError, type BridgeCore } from "./bridgeCore";
import { loadScratch, replicaFits } from "./replicaFit";
import type { LoadedYjsState } from "../native/frames";

export class DiskReplica {
  private readonly core: BridgeCore;
  diskDoc: Y.Doc;
  diskText: Y.Text;
  diskGeneration = 0;
  /** The replica's encoded state, kept until the replica changes: a write encodes it once, not twice. */
  private replicaState: { doc: Y.Doc; generation: number; state: Uint8Array } | null = null;
  /**
   * While a written update is applied to the replica: the pending state, which the replica then
   * equals, taken as its encoding unless the update deleted something.
   */
  replicaNext: Uint8Array | null = null;
  /** Stored replicas found to fit while the note opens, decoded once. */
  private readonly fittingReplicas = new Map<Uint8Array, Y.Doc>();
  replicaRestored = false;
  /**
   * The replica was taken to be the document's text at the opening, none being stored: no write
   * of it may have landed (the page went before the note's first save), so an empty file is the
   * note's not written yet, not a file emptied since.
   */
  replicaAssumed = false;
  suppressReplicaSave = false;

  constructor(core: BridgeCore) {
    this.core = core;
    this.diskDoc = new Y.Doc();
    this.diskText = this.diskDoc.getText("content");
    this.diskDoc.on("update", this.onDiskUpdate);
  }

  private onDiskUpdate = (_update: Uint8Array, _origin: unknown, _doc: Y.Doc, tr: Y.Transaction): void => {
    this.diskGeneration += 1;
    // A merged state keeps the content of what the update deleted, which the replica has dropped:
    // kept as the cache, it would carry every deleted text from save to save. Encode it fresh then.
    if (tr.deleteSet.clients.size > 0) this.replicaNext = null;
    if (this.core.subscribed) this.persistDiskReplica();
  };

  /** Queues a store of the replica's full state as the confirmed replica. */
  persistDiskReplica(): void {
    const save = this.core.io.persistence.saveDiskReplica;
    if (this.core.destroyed || this.suppressReplicaSave || !save) return;
    const state = this.replicaUpdate();
    void this.core.queueStore(() => save.call(this.core.io.persistence, this.core.docId, state), "saveDiskReplica");
  }

  /** The replica's full state as an update, encoded once for each change of the replica. */
  replicaUpdate(): Uint8Array {
    const kept = this.replicaState;
    if (kept?.doc === this.diskDoc && kept.generation === this.diskGeneration) return kept.state;
    const state = this.replicaNext ?? Y.encodeStateAsUpdate(this.diskDoc);
    this.replicaState = { doc: this.diskDoc, generation: this.diskGeneration, state };
    return state;
  }

  /** Stores a scratch document's state as the confirmed replica and waits for it; false on failure. */
  async recordReplicaNow(scratch: Y.Doc): Promise<boolean> {
    const save = this.core.io.persistence.saveDiskReplica;
    if (!save) return true;
    const state = Y.encodeStateAsUpdate(scratch);
    return this.core.queueStore(() => save.call(this.core.io.persistence, this.core.docId, state), "saveDiskReplica");
  }

  /** Makes the replica equal to the document; the replica's handler then stores it. */
  markDiskEqualsDoc(): void {
    if (this.core.destroyed) return;
    const doc = this.core.doc;
    Y.applyUpdate(this.diskDoc, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(this.diskDoc)), "disk");
  }

  markDiskEqualsDocUnstored(): void {
    this.suppressReplicaSave = true;
    try {
      this.markDiskEqualsDoc();
    } finally {
      this.suppressReplicaSave = false;
    }
  }

  // ---- the opening's choice ----

  /**
   * Whether no replica is stored or one fits the note document, keeping the decoded fitting ones
   * for `restoreDiskReplica`; a misfit or unreadable one is not reported here.
   */
  someReplicaFits({ diskReplica, diskReplicaPending }: LoadedYjsState): boolean {
    const states = [diskReplica, diskReplicaPending?.state ?? null].filter((state) => state !== null);
    for (const state of states) {
      try {
        const fresh = loadScratch(state);
        if (replicaFits(fresh, this.core.doc)) this.fittingReplicas.set(state, fresh);
        else fresh.destroy();
      } catch {
        // Read again, and reported, when it is restored.
      }
    }
    return states.length === 0 || this.fittingReplicas.size > 0;
  }

  /** Takes a stored replica when it fits the note document; false otherwise. */
  restoreDiskReplica(state: Uint8Array): boolean {
    let fresh: Y.Doc;
    const fitting = this.fittingReplicas.get(state);
    if (fitting !== undefined) {
      this.fittingReplicas.delete(state);
      return this.takeDiskReplica(fitting);
    }
    try {
      fresh = loadScratch(state);
    } catch (error) {
      this.core.reportError(error, "hydrate:diskReplica");
      return false;
    }
    if (!replicaFits(fresh, this.core.doc)) {
      fresh.destroy();
      this.core.reportError(
        bridgeError(`${this.core.shownPath}: the stored disk replica does not fit the doc; deriving it from the doc`),
        "hydrate:diskReplica",
      );
      return false;
    }
    return this.takeDiskReplica(fresh);
  }

  /** Drops the fitting replicas the opening did not take. */
  dropUnusedFits(): void {
    for (const unused of this.fittingReplicas.values()) unused.destroy();
    this.fittingReplicas.clear();
  }

  private takeDiskReplica(fresh: Y.Doc): true {
    this.diskDoc.off("update", this.onDiskUpdate);
    this.diskDoc.destroy();
    this.diskDoc = fresh;
    this.diskText = fresh.getText("content");
    fresh.on("update", this.onDiskUpdate);
    return true;
  }

  storeUnseededMark(): void {
    const save = this.core.io.persistence.saveDiskReplicaPending;
    if (!save) return;
    const empty = Y.encodeStateAsUpdate(new Y.Doc());
    this.core.queueStore(
      () => save.call(this.core.io.persistence, this.core.docId, empty, UNSEEDED_MARK, undefined),
      "hydrate:unseededMark",
    );
  }

  /** Ends the replica: its handler detached, its document destroyed. */
  destroy(): void {
    this.diskDoc.off("update", this.onDiskUpdate);
    this.diskDoc.destroy();
  }
}
