/**
 * The hooks of the note open in the editor: the note left to its opening, edits handed back or held
 * apart, rejoining a note, what the editor reports of its state, and the notices of notes kept from
 * a closed delete. Calls the modules below; an outside change queued and a note restored from the
 * channel are the disk-changes and delete-judgement modules'.
 */
import { closedDeletesKeptNotices, emptyCopiesNotice } from "./closedDeletes";
import type { DocState } from "./progressSink";
import { messageOf } from "./sessionConnection";
import { SessionOutbound } from "./sessionOutbound";
import type { SessionHeldEdits } from "./sessionTypes";

export abstract class SessionOpenNote extends SessionOutbound {
  // Answered by the modules above.
  protected abstract queueOutsideChange(docId: string, path: string): void;
  protected abstract restoreFromChannel(docId: string, path: string): Promise<void>;

  setSuppressedDoc(docId: string | null): void {
    const before = this.suppressedDocId;
    this.suppressedDocId = docId;
    if (before === docId) return;
    this.openedDocId = null;
    if (before === null) return;
    this.sendHandedBack(before);
    this.judgeLeftToOpening(before);
  }
  /**
   * The note left while it opened, before a live session took its file (overtaken by another
   * note, or closed): an outside change of its file skipped meanwhile was read by no one, and is
   * handled as any outside change. Judged after the current turn: an opening that takes the note
   * it prepared ends that preparation and suppresses the note again at once.
   */
  private judgeLeftToOpening(docId: string): void {
    if (!this.leftToOpening.has(docId)) return;
    const scope = this.scope;
    void Promise.resolve().then(() => {
      const left = this.leftToOpening.get(docId);
      if (left === undefined || docId === this.suppressedDocId) return;
      this.leftToOpening.delete(docId);
      if (this.owns(scope)) this.queueOutsideChange(docId, this.registry.pathForDocId(docId) ?? left);
    });
  }
  /**
   * The open note's live session ended before the server confirmed its edits: the note counts
   * diverged, and is sent connected as the editor hands it back (`sendHandedBack`). Its file, as
   * its store copy, already holds those edits, so a drain that only compared them sent nothing.
   */
  closedWithUnsentEdits(docId: string): void {
    if (this.owns()) this.divergedDocs.add(docId);
  }
  /**
   * The editor handed back a note the channel still counts diverged: its live session closed
   * before the server confirmed the note's push, and the drains skipped the note while the editor
   * had it. It is sent now, connected, and counts as sent once the server confirms it.
   */
  private sendHandedBack(docId: string): void {
    if (!this.enabled || !this.owns() || !this.divergedDocs.has(docId) || this.permanentFailures.has(docId)) return;
    const path = this.registry.pathForDocId(docId);
    if (path !== undefined && !this.localChanges.has(docId)) this.queueLocalChange(docId, path);
  }
  /**
   * The note the editor held apart from this channel's sync as it started is the channel's again.
   * Its inbound updates were dropped meanwhile (the later ones wait on them) and its edits were
   * never queued, as the start read the folder before they were typed: it goes through the
   * local-change drain connected, which takes in the server's state of it and sends the file's
   * text. Handed back before sync is enabled, it waits for that.
   */
  rejoinDoc(docId: string): void {
    if (!this.owns()) return;
    if (!this.enabled) {
      this.rejoinOwed.add(docId);
      return;
    }
    if (this.heldApart === docId) this.heldApart = null;
    const path = this.registry.pathForDocId(docId);
    if (path === undefined) return;
    this.emptyEverywhere.delete(docId);
    this.divergedDocs.add(docId);
    this.queueLocalChange(docId, path, ["push-queued", "Opened here as sync started. Checking it against the server"]);
  }
  /**
   * The editor holds the note apart from this channel's sync as it starts, until it hands it back
   * (`rejoinDoc`): what is typed there meanwhile is never queued. Until it is caught up the note
   * is unsent here and, once the channel's record is read, not pushed in it either, so that a
   * start after this sync stops (signed out, the channel closed, the program ended) still sends it.
   */
  holdApartForEditor(docId: string): void {
    this.heldApart = docId;
    this.oweHeldApart();
  }
  /** Marks the note held apart unsent, and unpushed in the record once the record is read. */
  protected oweHeldApart(): void {
    const docId = this.heldApart;
    if (docId === null || this.stopped || !(this.primed || this.enabled)) return;
    this.divergedDocs.add(docId);
    if (!this.registry.isPushed(docId)) return;
    this.registry.unmarkPushed(docId);
    // Written now: a stop drops a record write still waiting for its batch.
    void this.registry.flushCheckpoint().catch(() => this.line("[sync] the record could not be written"));
  }
  confirmOpenDocPushed(docId: string): void {
    this.markDocPushed(docId);
    this.progress?.doc(docId, "synced");
    // The start's last-live mark waited for this note, held apart from the sync as it started.
    this.storeLiveStampIfOwed();
  }
  reportOpenDocState(docId: string, state: DocState): void {
    // The open note's session reports from its making on, over the file its bridge loaded: that
    // bridge took the changes skipped as the note opened, and takes the later ones.
    if (docId === this.suppressedDocId && this.openedDocId !== docId) {
      this.openedDocId = docId;
      this.leftToOpening.delete(docId);
    }
    if (state === "synced" || !this.registry.isPushed(docId)) this.progress?.doc(docId, state);
  }
  forgetEmptyVerdict(docId: string): void {
    this.emptyEverywhere.delete(docId);
  }
  /** The open note became editable while it held edits made read-only: it stays read-only until reopened. */
  heldOnUnlock(docId: string, path: string): void {
    this.heldUnsettled.add(docId);
    this.note(
      "warn",
      "held-reopen",
      `You can now edit ${path}. It was changed on this computer while you could only view it, so it stays read-only until you close and reopen it; those changes will then be kept as a recovery copy, not sent`,
      { docId, path },
    );
  }
  /**
   * On opening a note that holds edits made while read-only: when the user may edit now, sets those
   * edits aside as a recovery copy so that the note matches the channel. False while they stay held.
   * The setting aside waits its turn in the channel's structural queue, behind a move under way.
   */
  async settleHeldForOpen(docId: string, path: string): Promise<boolean> {
    const held = this.parts.held;
    if (!held || (!held.has(docId) && !this.heldUnsettled.has(docId))) return true;
    return this.structural.run(
      () => Promise.resolve(),
      () => this.setAsideHeld(held, docId, this.registry.pathForDocId(docId) ?? path),
    );
  }

  private async setAsideHeld(held: SessionHeldEdits, docId: string, path: string): Promise<boolean> {
    const scope = this.scope;
    if ((await held.mayEdit(docId).catch(() => null)) !== true || !this.owns(scope)) return false;
    try {
      const copy = await held.setAside(docId, path);
      held.delete(docId);
      this.heldUnsettled.delete(docId);
      this.note(
        "warn",
        "held-set-aside",
        `You can now edit ${path}. Edits made on this computer while you could only view it were not sent: they were kept at .context/trash/${copy} in this channel's folder, and the note now matches the channel`,
        { docId, path },
      );
      return true;
    } catch (error) {
      this.heldUnsettled.add(docId);
      this.note(
        "warn",
        "held-not-set-aside",
        `${path}: You can edit this note now, but the edits kept on this computer while you could only view it could not be set aside, so nothing was sent (${messageOf(error)})`,
        { docId, path },
      );
      return false;
    }
  }

  holdsUnsettledEdits(docId: string): boolean {
    return this.heldUnsettled.has(docId);
  }
  /** Called by the registry when a revoked note's unsent edits were kept. */
  /** Notes deleted here while the channel was not syncing that the pass kept: told, and logged one by one. */
  closedDeletesKept(kept: { docId: string; path: string; reason: string }[]): void {
    for (const text of closedDeletesKeptNotices(kept)) this.tell(text, "neutral");
    for (const { docId, path, reason } of kept) {
      this.note("info", "kept", `${path}: deleted here while not syncing, kept (${reason})`, { docId, path });
      // Kept unchecked, most often as this computer holds no history of it: the channel's state
      // gives its text, which the file made again for it would otherwise wait for.
      if (reason === "unchecked") void this.restoreFromChannel(docId, path);
    }
  }

  /** Empty files a move made while closed left behind, which nothing tells apart. */
  emptyCopiesLeft(paths: string[]): void {
    if (paths.length > 0) this.tell(emptyCopiesNotice(paths), "neutral", { sticky: true });
  }

  unsentEditsKept(docId: string, path: string, copy: string): void {
    this.note(
      "warn",
      "unsent-kept",
      `Your access to ${path} was removed while it held edits of yours the server had not received. The note is no longer on this computer; those edits were kept at .context/trash/${copy} in this channel's folder`,
      { docId, path },
    );
  }
}
