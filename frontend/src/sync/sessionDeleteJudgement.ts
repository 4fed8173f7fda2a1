/**
 * The rename-and-delete judgement: the delete drain takes the files gone from disk, pairs each with
 * a new file that holds its text (a rename, applied) or removes the note for everyone, keeps what
 * cannot be told, and restores what was removed by accident; also the services the registry asks of
 * it (a disk signature, a closed note's move matched). Calls only the modules below.
 */
import type { VaultScope } from "../bridge/vaultScopes";
import { sha256Hex } from "../native/sha256Hex";
import { changedOnServer } from "./channelRegistry";
import {
  accidentNotice,
  accidentWords,
  changedDeletesKeptNotice,
  deletedForEveryoneNotice,
  diskDeleteAccident,
  EVICTED_WORDS,
  type DiskDeleteSignature,
} from "./closedDeletes";
import { matchRename, matchUnwrittenEmpty, trashStamp, type CandidateLookup, type RenameMatch } from "./renameMatch";
import { runPool } from "./runPool";
import { messageOf } from "./sessionConnection";
import { SessionDiskChanges, EXISTS_AT_ONCE } from "./sessionDiskChanges";

const CANDIDATE_MS = 2_500;
/** How long a pass's notes gone from disk wait for the host's index to take their removal in. */
const INDEX_WAIT_MS = 5_000;
const DELETE_NOTICE_MS = 1_500;
const DELETE_NOTICE_FROM = 10;
const isMismatch = (error: unknown) => messageOf(error).startsWith("vault-mismatch");

export abstract class SessionDeleteJudgement extends SessionDiskChanges {
  /** Judges the removals seen on disk: renames, refusals under an accident, and deletes for everyone. */
  async drainDiskDeletes(): Promise<void> {
    if (!this.enabled || !this.owns() || this.draining) return;
    if (this.movesHere > 0) {
      this.drainAfterMoves = true;
      return;
    }
    const scope = this.scope;
    this.draining = true;
    this.drainStepAt = this.now();
    const pending = [...this.pendingDiskDeletes];
    this.pendingDiskDeletes.clear();
    this.pendingDeleteByPath.clear();
    const candidates = this.renameCandidates;
    this.renameCandidates = new Map();
    this.judgedCandidates = candidates;
    this.pairedThisDrain.clear();
    // Still waiting for the drain while it judges them: a registry pass does not make them again.
    this.judgedPaths = new Map(pending.map(([docId, { relPath }]) => [relPath, docId]));
    const again: string[] = [];
    try {
      await this.judgeDeletes(pending, candidates, scope, again);
    } catch (error) {
      if (!isMismatch(error)) this.line(`[sync] the delete drain failed: ${messageOf(error)}`);
    } finally {
      this.draining = false;
      this.judgedPaths = new Map();
      this.judgedCandidates = new Map();
      this.renameWaitSince = null;
    }
    if (!this.owns(scope)) return;
    for (const path of again) this.queueDiskDelete(path);
    const now = this.now();
    const kept = new Map<string, number>();
    for (const [path, at] of candidates) {
      if (
        !this.pairedThisDrain.has(path) &&
        now - at < CANDIDATE_MS &&
        !this.renameCandidates.has(path) &&
        !this.madeHere.has(path)
      )
        kept.set(path, at);
    }
    for (const [path, at] of kept) this.renameCandidates.set(path, at);
    if (kept.size > 0 && this.pendingDiskDeletes.size === 0 && this.diskDeleteTimer === null) {
      const youngest = Math.max(...kept.values());
      this.armDiskDeleteDrain(Math.max(1, youngest + CANDIDATE_MS - now));
    }
    if (this.pullAfterDiskDeletes && (kept.size === 0 || this.holdAtCeiling()) && this.pendingDiskDeletes.size === 0) {
      this.releaseHold();
      this.handleRegistryChanged("disk-delete-drain");
    }
  }

  private async judgeDeletes(
    pending: [string, { relPath: string; seenAt: number; reported?: boolean }][],
    candidates: Map<string, number>,
    scope: VaultScope | null,
    again: string[],
  ): Promise<void> {
    const reported = new Set(pending.flatMap(([docId, entry]) => (entry.reported ? [docId] : [])));
    // Looked at several at a time: a first sync's pass can leave thousands of removals to judge. A
    // file that cannot be looked at counts as there; the channel gone stops the judging.
    const there = pending.map(() => true);
    let mismatch = false;
    await runPool(
      pending,
      async ([, { relPath }], i) => {
        try {
          there[i] = await this.disk.noteExists(relPath);
        } catch (error) {
          if (isMismatch(error)) mismatch = true;
        }
      },
      { concurrency: EXISTS_AT_ONCE, shouldStop: () => mismatch },
    );
    if (mismatch) return;
    // A note this computer could not write was never on disk here: its absence is no delete. A
    // note back on disk is looked at twice again the next time it goes.
    pending.forEach(([docId], i) => {
      if (!there[i]) return;
      this.judgedAgain.delete(docId);
      this.agreedAtRemoval.delete(docId);
    });
    const gone = pending.flatMap(([docId, { relPath }], i): [string, string][] =>
      there[i] || this.registry.notWrittenHere?.(docId) ? [] : [[docId, relPath]],
    );
    if (!this.owns(scope) || gone.length === 0) return;

    let signature: DiskDeleteSignature;
    try {
      signature = await this.disk.signature(gone.map(([, p]) => p));
    } catch (error) {
      if (isMismatch(error)) return;
      for (const [docId, path] of gone)
        this.inboundFailure(
          path,
          docId,
          `removed on disk, but the channel's folder could not be checked (${messageOf(error)}); not deleted for anyone`,
        );
      this.holdPull();
      return;
    }
    if (!this.owns(scope)) return;
    const accident = diskDeleteAccident(signature, this.registry.gitHeadAgreed());
    if (accident) {
      const n = gone.length;
      this.line(`[sync] ${n} notes left the folder under an accident (${accident}); not deleted on the server`);
      this.tell(accidentNotice(accident, n), "error");
      const words = accidentWords(accident);
      this.note("warn", "disk-accident", `${n} notes left the folder, but ${words}; they were left on the server`);
      for (const [docId, path] of gone)
        this.inboundFailure(path, docId, `removed on disk, but ${words}; not deleted for anyone, put back`);
      this.holdPull();
      return;
    }
    const evicted = new Set(signature.evicted);
    const left: [string, string][] = [];
    for (const [docId, path] of gone) {
      if (evicted.has(path)) {
        this.inboundFailure(path, docId, EVICTED_WORDS);
        this.holdPull();
      } else left.push([docId, path]);
    }

    // Each with the text known of it, and whether that is the server's answer already.
    const deletes: [string, string, string | null, boolean][] = [];
    const lookup = this.drainLookup();
    // Each removal taken up in turn, one that a note's text waits for first: a teammate's text for
    // a note of a large renamed folder waits for that note's judgement, not for the whole folder's.
    const indexOf = new Map(left.map(([docId], i) => [docId, i]));
    const taken = left.map(() => false);
    const awaited = () => {
      for (const docId of this.textsWaiting.keys()) {
        const i = indexOf.get(docId);
        if (i !== undefined && !taken[i]) return i;
      }
      return undefined;
    };
    let next = 0;
    for (;;) {
      let i = this.textsWaiting.size > 0 ? awaited() : undefined;
      if (i === undefined) {
        while (next < left.length && taken[next]) next += 1;
        if (next === left.length) break;
        i = next;
      }
      taken[i] = true;
      const [docId, path] = left[i]!;
      // The drain goes on, and texts waiting for it wait on.
      this.drainStepAt = this.now();
      if (this.registry.getMapping(path)?.docId !== docId) continue;
      let text: string | null = null;
      try {
        text = await this.disk.docText(docId, path);
      } catch {
        this.line(`[sync] couldn't read the doc behind ${path}`);
      }
      if (!this.owns(scope)) return;
      // A note whose text this computer does not hold yet (its history had not come, and its file
      // left before it was read) is matched by the newest text the server keeps: without one, a
      // rename would be taken for a delete.
      const server = this.parts.server;
      const askServer = text === null && server !== undefined;
      if (askServer) text = await server.newestVersionText(docId).catch(() => null);
      if (!this.owns(scope)) return;
      // An empty file the start made for a note whose text had not come held nothing else on disk,
      // whatever the note's document holds by now. A note open here may have been typed in since
      // its file left: the file holds what the two last agreed on.
      const agreed = this.openFileText(docId);
      const known = text === null ? [] : [text];
      if (agreed !== undefined) known.push(agreed);
      const texts = [...new Set(this.registry.isPlaceholder?.(path) ? [...known, ""] : known)];
      // A file the page made is no note renamed, even when the page made it while this was judged.
      const open = () => [...candidates.keys()].filter((c) => !this.pairedThisDrain.has(c) && !this.madeHere.has(c));
      let match: RenameMatch = null;
      for (const held of texts) {
        match = await this.matchRename(held, path, open(), lookup);
        if (match !== null) break;
      }
      // Open here, its file held nothing yet while its editor was typed in: it went to the one empty file.
      if (match === null && agreed === "" && text) {
        match = await matchUnwrittenEmpty(open(), lookup);
      }
      if (match !== null && match !== "ambiguous" && this.madeHere.has(match.path)) match = null;
      if (match === "ambiguous") {
        this.inboundFailure(
          path,
          docId,
          "moved on disk, but more than one empty file of its name appeared and nothing tells which it became; not deleted",
        );
        this.holdPull();
        continue;
      }
      if (match) {
        this.judgedAgain.delete(docId);
        this.agreedAtRemoval.delete(docId);
        this.pairedThisDrain.add(match.path);
        await this.applyDiskRename(docId, path, match.path);
        continue;
      }
      // Its removal was queued by a change of its folder or by the start, maybe while its file was
      // still there: the file may have left only now, renamed, with the host's report of where it
      // went still on its way. It is judged once more by the next drain before it is deleted.
      if (!reported.has(docId) && !this.judgedAgain.has(docId)) {
        this.judgedAgain.add(docId);
        again.push(path);
        continue;
      }
      this.judgedAgain.delete(docId);
      this.agreedAtRemoval.delete(docId);
      deletes.push([docId, path, text, askServer]);
    }
    if (deletes.length === 0 || !this.owns(scope)) return;

    const stamp = trashStamp(this.now());
    let deleted = 0;
    const cameBack: string[] = [];
    for (const [docId, path, known, serverAsked] of deletes) {
      this.drainStepAt = this.now();
      let text = known;
      // The text this computer's own history holds (not a version asked of the server).
      let heldHere = serverAsked ? null : known;
      // The copy holds what came from the channel too: a teammate's edit that arrived just before
      // the delete waits to be applied until this drain has judged the note.
      const trashText = this.disk.trashText && (await this.disk.trashText(docId, path).catch(() => null));
      if (typeof trashText === "string") text = heldHere = trashText;
      if (!this.owns(scope)) return;
      // An empty or unreadable text takes the newest version the server keeps for its copy (asked
      // once: a note looked up above keeps that answer); a note whose text is known nowhere is not
      // deleted, since no copy could be kept.
      if (!text && this.parts.server)
        text = (serverAsked ? known : await this.parts.server.newestVersionText(docId).catch(() => null)) ?? text;
      if (text === null) {
        this.inboundFailure(
          path,
          docId,
          "couldn't keep a copy on this computer before removing it from the server (its text could not be read)",
        );
        continue;
      }
      if (text) {
        try {
          const copy = await this.disk.writeTrashCopy(path, stamp, text);
          this.line(`[sync] ${path} deleted on disk; copy kept at ${copy}`);
        } catch (error) {
          if (isMismatch(error)) return;
          this.inboundFailure(
            path,
            docId,
            `couldn't keep a copy on this computer before removing it from the server (${messageOf(error)})`,
          );
          continue;
        }
      }
      // The delete expects the text this computer holds (its SHA-256; the empty text too, whose
      // copy holds the server's): a teammate's edit on the server that has not reached this
      // computer makes the server refuse it, and the note stays. Only a note whose text this
      // computer does not hold expects the server's version its copy holds.
      const expectedRevision = await sha256Hex(heldHere ?? text);
      try {
        await this.registry.deletePath(path, { expectedRevision });
      } catch (error) {
        if (!this.owns(scope)) return;
        // Changed on the server: kept, as a delete made while closed is; no refusal to list.
        if (changedOnServer(error)) {
          cameBack.push(path);
          this.note("info", "kept", `${path}: deleted on disk, kept (changed)`, { docId, path });
          // Only this computer's own text goes back on disk: an older version from the server
          // there would read as an edit of it. Without one, the server's state of the note joins
          // its history and the text of both is written.
          if (heldHere && heldHere === text) await this.restoreKept(docId, path, text, expectedRevision);
          else await this.restoreFromChannel(docId, path);
        } else
          this.inboundFailure(
            path,
            docId,
            `deleted on disk, but the server refused to remove it (${messageOf(error)})`,
          );
        continue;
      }
      if (!this.owns(scope)) return;
      deleted += 1;
      this.note(
        "info",
        "disk-delete",
        `${path} was deleted on this computer, so it was removed from the server for everyone`,
        {
          docId,
          path,
        },
      );
      if (docId === this.suppressedDocId) this.host.closeOpenNote?.(docId);
      this.host.onNoteDeletedOnDisk?.(docId, path);
      this.forgetDoc(docId);
    }
    this.progress?.flush();
    if (deleted > 0) this.deletedForEveryoneNow({ notes: deleted, folders: 0 }, stamp);
    if (cameBack.length > 0) this.tell(changedDeletesKeptNotice(cameBack), "neutral");
    await this.registry.flushCheckpoint().catch(() => undefined);
  }

  /**
   * Writes a note the server kept back on disk with the text this computer holds; the channel's
   * newer text follows as its updates come, the note still being mapped.
   */
  private async restoreKept(docId: string, path: string, text: string, hash: string): Promise<void> {
    if (!this.disk.restoreNote) return;
    this.registry.markMaterialized?.(path, hash);
    try {
      if (await this.disk.restoreNote(path, text)) await this.disk.rebindNoteId(path, docId);
      else this.registry.consumeMaterialized(path);
    } catch (error) {
      this.registry.consumeMaterialized(path);
      if (!isMismatch(error)) this.line(`[sync] couldn't write ${path} back: ${messageOf(error)}`);
    }
  }

  /** Writes a note the server kept back on disk from the channel's state, this computer holding no text of it. */
  protected async restoreFromChannel(docId: string, path: string): Promise<void> {
    if (!this.disk.restoreFromChannel) return;
    try {
      if (await this.disk.restoreFromChannel(docId, path)) await this.disk.rebindNoteId(path, docId);
    } catch (error) {
      if (!isMismatch(error)) this.line(`[sync] couldn't write ${path} back: ${messageOf(error)}`);
    }
  }

  /** Resolves once the delete drain now running (if any) has ended. */
  async whenDeletesSettled(): Promise<void> {
    while (this.deleteDrain) await this.deleteDrain;
  }

  /** What the open note `docId`'s file and editor last agreed on, now or when its removal was queued. */
  protected openFileText(docId: string): string | undefined {
    return this.host.openNoteFileText?.(docId) ?? this.agreedAtRemoval.get(docId);
  }

  /** Drops a deleted note from every queue, set, failure record and the back-off. */
  private forgetDoc(docId: string): void {
    this.agreedAtRemoval.delete(docId);
    this.localChanges.delete(docId);
    this.localInFlight.delete(docId);
    this.localFailures.delete(docId);
    this.failureReasons.delete(docId);
    this.divergedDocs.delete(docId);
    this.serverEmpty.delete(docId);
    this.serverBehind.delete(docId);
    this.emptyEverywhere.delete(docId);
    this.permanentFailures.delete(docId);
    this.contentBackoff.clear(docId);
    this.progress?.forgetDoc(docId);
  }

  /** The candidate file the note was renamed to (by the hash of its text). */
  matchRename(
    text: string,
    oldPath: string,
    candidates: readonly string[],
    lookup: CandidateLookup = this.drainLookup(),
  ): Promise<RenameMatch> {
    return matchRename(text, oldPath, candidates, lookup);
  }

  /**
   * The candidates' files as one delete drain looks at them: the index's hash of each is asked
   * once (a renamed folder's notes are each matched against the same new files), a hash it does
   * not hold yet is asked again.
   */
  private drainLookup(): CandidateLookup {
    const hashes = new Map<string, string>();
    return {
      indexHash: async (path) => {
        const held = hashes.get(path);
        if (held !== undefined) return held;
        const hash = await this.disk.indexHash(path);
        if (typeof hash === "string") hashes.set(path, hash);
        return hash;
      },
      readNow: (path) => this.disk.readNote(path),
    };
  }

  /** Carries a rename seen on disk to the server, keeping the note's document. */
  async applyDiskRename(docId: string, from: string, to: string): Promise<boolean> {
    this.line(`[sync] ${from} → ${to} (renamed on disk; keeping doc ${docId})`);
    try {
      if (!(await this.registry.renamePath(from, to))) return false;
    } catch {
      this.line(`[sync] couldn't move the mapping ${from} → ${to}`);
      return false;
    }
    try {
      await this.disk.rebindNoteId(to, docId);
    } catch {
      this.line(`[sync] couldn't rebind ${to} to ${docId}`);
    }
    this.queueLocalChange(docId, to, ["push-queued", "Renamed on disk. Sending it again under the new name"]);
    this.host.onNotePathChanged?.(docId, from, to);
    return true;
  }

  /** Counts deletes for everyone; from 10 items one notice tells how to get them back. */
  deletedForEveryoneNow(counts: { notes: number; folders: number }, stamp: string | null): void {
    this.deletedForEveryone = {
      notes: this.deletedForEveryone.notes + counts.notes,
      folders: this.deletedForEveryone.folders + counts.folders,
    };
    if (stamp) this.lastTrashStamp = stamp;
    if (this.deleteNoticeTimer !== null) this.clearTimer(this.deleteNoticeTimer);
    this.deleteNoticeTimer = this.setTimer(() => {
      this.deleteNoticeTimer = null;
      const { notes, folders } = this.deletedForEveryone;
      const stampNow = this.lastTrashStamp;
      this.deletedForEveryone = { notes: 0, folders: 0 };
      if (notes + folders < DELETE_NOTICE_FROM) return;
      const folder = stampNow ? `.context/trash/${stampNow}` : ".context/trash";
      this.tell(deletedForEveryoneNotice(notes, folders), "neutral", {
        sticky: true,
        action: { label: "How to get them back", run: () => this.disk.reveal(folder) },
      });
    }, DELETE_NOTICE_MS);
  }

  diskSignature(paths: string[]): Promise<DiskDeleteSignature> {
    if (!this.owns()) return Promise.reject(new Error("this channel is not open here"));
    return this.disk.signature(paths);
  }
  async matchClosedMove(text: string, path: string, candidates: string[]): Promise<string | null> {
    await this.whileIndexHolds(path);
    const match = await this.matchRename(text, path, candidates);
    return match && match !== "ambiguous" ? match.path : null;
  }

  /**
   * Resolves once the host's index no longer holds the note's file at `path`, gone from disk (at
   * most 5 s from the first of a pass's notes to wait). A file renamed just before a pass read the
   * tree is still in the index at its old path: the host takes a change's new files in before it
   * takes the old ones out, and until then the file the note became has no hash to be matched by.
   */
  private async whileIndexHolds(path: string): Promise<void> {
    const since = this.indexWaitSince;
    this.indexWaitSince = since === null || this.now() - since > 2 * INDEX_WAIT_MS ? this.now() : since;
    const until = this.indexWaitSince + INDEX_WAIT_MS;
    const held = () =>
      this.disk.indexHash(path).then(
        (hash) => hash !== undefined,
        () => false,
      );
    while (this.owns() && this.now() < until && (await held()))
      await new Promise((resolve) => this.setTimer(() => resolve(undefined), 50));
  }
  closedMove(docId: string, from: string, to: string): Promise<boolean> {
    if (!this.owns()) return Promise.resolve(false);
    return this.applyDiskRename(docId, from, to);
  }
}
