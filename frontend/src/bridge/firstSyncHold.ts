/**
 * The first-sync hold of one note's bridge: an unseeded note (its file's text not taken, the sync's
 * text awaited) is read-only until its first sync settles, the text comes, the channel refuses
 * access, or `firstSyncHoldMs` passes; then the file's text seeds the note when it is still empty.
 * Owns the hold's flag and timer, the unreachable and refused marks, and their listeners.
 *
 * Calls the bridge's core (IO, timers, errors) and the disk replica; called by the bridge and the
 * opening.
 */
import { bridgeError, type BridgeCore, type Timer } from "./bridgeCore";
import type { DiskReplica } from "./diskReplica";
import { decideSeed } from "./firstSync";

type Listener = () => void;

export class FirstSyncHold {
  private readonly core: BridgeCore;
  private readonly replica: DiskReplica;

  held = false;
  private holdTimer: Timer | null = null;
  unreachable = false;
  refusedNoAccess = false;
  private firstSyncListeners = new Set<Listener>();
  private unreachableListeners = new Set<Listener>();

  constructor(core: BridgeCore, replica: DiskReplica) {
    this.core = core;
    this.replica = replica;
  }

  startHold(): void {
    this.held = true;
    this.core.clearTimer(this.holdTimer);
    this.holdTimer = this.core.setTimer(() => {
      this.holdTimer = null;
      if (this.core.destroyed || !this.held || this.unreachable) return;
      const seconds = Math.round(this.core.cfg.firstSyncHoldMs / 1000);
      this.core.reportError(
        bridgeError(
          `${this.core.shownPath}: its first sync had not come after ${seconds} s; the file's text is used and the note can be edited`,
        ),
        "hold:firstSyncTimeout",
      );
      void this.seedFromFileIfEmpty();
    }, this.core.cfg.firstSyncHoldMs);
  }

  /**
   * Holds an empty note whose text is on its way (the sync made its file empty, the text not here
   * yet) until its first sync, as a note with an unseeded file is held: typing into it meanwhile
   * would be merged with the text when it comes. The hold does not lapse after the first-sync
   * wait (the file has no text to take): it ends when the text comes or the first sync settles.
   */
  holdUntilTextComes(): void {
    if (this.core.destroyed || this.core.text.length > 0) return;
    if (!this.held) this.startHold();
    this.core.clearTimer(this.holdTimer);
    this.holdTimer = null;
  }

  private callListeners(listeners: Iterable<Listener>): void {
    for (const listener of listeners) {
      try {
        listener();
      } catch (error) {
        this.core.reportError(error, "hold:listener");
      }
    }
  }

  endHold(): void {
    this.core.clearTimer(this.holdTimer);
    this.holdTimer = null;
    if (!this.held) return;
    this.held = false;
    this.unreachable = false;
    this.unreachableListeners.clear();
    const listeners = [...this.firstSyncListeners];
    this.firstSyncListeners.clear();
    this.callListeners(listeners);
  }

  /** Marks the channel unreachable for this hold; the hold's timer then no longer seeds. */
  markVaultUnreachable(): void {
    if (!this.held || this.unreachable) return;
    this.unreachable = true;
    this.callListeners([...this.unreachableListeners]);
  }

  /** Ends the hold because the channel refused access. */
  releaseHold(): void {
    if (this.held) this.refusedNoAccess = true;
    this.endHold();
  }

  onVaultUnreachable(listener: Listener): () => void {
    this.unreachableListeners.add(listener);
    return () => this.unreachableListeners.delete(listener);
  }

  onFirstSyncSettled(listener: Listener): () => void {
    this.firstSyncListeners.add(listener);
    return () => this.firstSyncListeners.delete(listener);
  }

  /** Takes the file's text when the document is still empty, then ends the hold either way. */
  async seedFromFileIfEmpty(): Promise<boolean> {
    try {
      return await this.seedFromFileIfEmptyNow();
    } finally {
      this.endHold();
    }
  }

  private async seedFromFileIfEmptyNow(): Promise<boolean> {
    const core = this.core;
    if (core.destroyed) return false;
    // Seeding runs once the wait for the server is over (it synced, timed out or the hold lapsed);
    // a held note waited for one, a note never held is kept on this computer alone.
    const facts = { signedIn: this.held, serverSynced: true };
    const seeds = (fileHasContent: boolean) =>
      decideSeed({ ...facts, docEmpty: core.text.length === 0, fileHasContent }).action === "seed-from-file";
    // The file is read only when its text would be taken.
    if (!seeds(true)) return false;
    let fileText: string;
    try {
      fileText = await core.io.readFile(core.path);
    } catch (error) {
      // A file moved or removed outside since has nothing to seed: its note follows it or is deleted.
      if (!(await core.fileThere())) console.info(`[bridge] ${core.shownPath} is not there to seed from`, error);
      else core.reportError(error, "seed:readFile");
      return false;
    }
    if (core.destroyed || !seeds(fileText.length > 0)) return false;
    let inserted = false;
    core.doc.transact(() => {
      if (seeds(true)) {
        core.text.insert(0, fileText);
        inserted = true;
      }
    }, "disk");
    if (!inserted) return false;
    core.unseededFile = null;
    core.lastWrittenHash = core.diskHash = await core.hash(fileText);
    this.replica.markDiskEqualsDoc();
    return true;
  }

  /** Ends the hold's timer and drops its listeners, telling none. */
  destroy(): void {
    this.core.clearTimer(this.holdTimer);
    this.holdTimer = null;
    this.firstSyncListeners.clear();
    this.unreachableListeners.clear();
  }
}
