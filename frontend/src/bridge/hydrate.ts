/**
 * The opening of one note's bridge: the note document hydrated from its stored history, or seeded
 * from the file when it has none; the disk replica restored from the store when one fits (a pending
 * replica whose confirmation was lost is taken, dropped, or makes the first merge keep everything);
 * then the first merge with the file. Owns nothing past the opening: it sets the parts' state.
 *
 * Calls the bridge's core, the disk replica, the history, ingest and the first-sync hold; called
 * only by `NoteBridge.open`.
 */
import type { LoadedYjsState, PendingReplica } from "../native/frames";
import { bridgeError, type BridgeCore } from "./bridgeCore";
import type { DiskReplica } from "./diskReplica";
import type { FirstSyncHold } from "./firstSyncHold";
import type { Ingest } from "./ingest";
import type { NoteHistory } from "./noteHistory";
import { loadScratch } from "./replicaFit";
import { insertedRuns } from "./textDiff";

/** The parts of the bridge the opening sets, and how it attaches the note document's observers. */
export interface OpeningParts {
  core: BridgeCore;
  replica: DiskReplica;
  history: NoteHistory;
  merges: Ingest;
  hold: FirstSyncHold;
  subscribe(): void;
}

/** What the opening was given (see `NoteBridgeOptions`). */
export interface OpeningOptions {
  storedState?: Promise<LoadedYjsState>;
  storedReplica?: Promise<LoadedYjsState>;
  fileRead?: Promise<string>;
  holdUntilFirstSync?: boolean;
  ingestOnOpen?: boolean;
}

/** Hydrates the bridge from the store and the file. */
export async function hydrate(parts: OpeningParts, options: OpeningOptions): Promise<void> {
  const { core, replica, history, merges, hold } = parts;
  const { storedState, storedReplica, fileRead } = options;
  const holdAsked = options.holdUntilFirstSync ?? false;
  const ingestOnOpen = options.ingestOnOpen ?? true;

  const state = await (storedState ?? core.io.persistence.loadState(core.docId));
  if (state.snapshot !== null || state.updates.length > 0) {
    history.applyStoredHistory(state);

    // A replica read ahead that failed is asked again, as the file's read is.
    const replicaRead = storedReplica?.catch(() => core.io.persistence.loadState(core.docId, "replica"));
    let stored = replicaRead ? await replicaRead : state;
    // Read apart from the history, the replica may be ahead of it (a write of both landed between
    // the two reads): then both are asked again in one read, which reads them together.
    if (replicaRead && !replica.someReplicaFits(stored)) {
      const whole = await core.io.persistence.loadState(core.docId).catch((error: unknown) => {
        core.reportError(error, "hydrate:reread");
        return null;
      });
      if (whole !== null) {
        history.applyStoredHistory(whole);
        stored = whole;
      }
    }
    const { diskReplica, diskReplicaPending } = stored;
    const candidates: { state: Uint8Array; pending: boolean }[] = [];
    if (diskReplica !== null) candidates.push({ state: diskReplica, pending: false });
    if (diskReplicaPending !== null) {
      const choice = await chooseAfterLostConfirmation(core, history, diskReplicaPending, diskReplica);
      if (choice === "pending") candidates.unshift({ state: diskReplicaPending.state, pending: true });
      else if (choice === "keepAll") merges.keepAllOnOpen = true;
    }
    let restoredPending = false;
    for (const candidate of candidates) {
      if (replica.restoreDiskReplica(candidate.state)) {
        replica.replicaRestored = true;
        restoredPending = candidate.pending;
        break;
      }
    }
    replica.dropUnusedFits();
    parts.subscribe();
    if (restoredPending) replica.persistDiskReplica();
    else if (!replica.replicaRestored) {
      replica.markDiskEqualsDoc();
      replica.replicaAssumed = true;
    }
    const diskText = replica.diskText.toString();
    if (core.text.length > 0) core.hashWhenIdle(diskText);
    else core.lastWrittenHash = core.diskHash = await core.hash(diskText);
    // A long log is compacted once the page is idle after drawing the note, not before it shows.
    history.compactSoon();
    if (core.text.length > 0) {
      merges.reconcileOnOpen = true;
      if (ingestOnOpen) merges.ingest();
    }
    return;
  }

  parts.subscribe();
  let fileText = "";
  try {
    // A read ahead that failed is asked again, as an opening without it would ask.
    fileText = await (fileRead?.catch(() => core.io.readFile(core.path)) ?? core.io.readFile(core.path));
  } catch (error) {
    core.reportError(error, "seed:readFile");
  }
  const seeded = core.seedOnOpen && fileText.length > 0;
  if (seeded) {
    core.doc.transact(() => {
      if (core.text.length === 0) core.text.insert(0, fileText);
    }, "disk");
  } else if (!core.seedOnOpen && fileText.length > 0 && core.text.length === 0) {
    core.unseededFile = fileText;
    replica.storeUnseededMark();
    if (holdAsked) hold.startHold();
  }
  // The seeded note's hash waits, as a note opened from its history does (see `hashWhenIdle`).
  if (seeded) core.hashWhenIdle(fileText);
  else core.lastWrittenHash = core.diskHash = await core.hash(fileText);
  replica.markDiskEqualsDoc();
  // The text read ahead may be older than the file: a merge once open takes what changed since.
  if (fileRead !== undefined && core.seedOnOpen && ingestOnOpen) merges.ingest();
}

/**
 * Which replica a pending write without its confirmation leaves: the pending one when the file
 * holds what it was written with (its hash, else most of the text it added); else, after a recovery
 * snapshot, a first merge that keeps both texts; the confirmed one when the file or a stored
 * replica cannot be read.
 */
async function chooseAfterLostConfirmation(
  core: BridgeCore,
  history: NoteHistory,
  pending: PendingReplica,
  confirmed: Uint8Array | null,
): Promise<"pending" | "confirmed" | "keepAll"> {
  let fileText: string;
  try {
    fileText = await core.io.readFile(core.path);
  } catch (error) {
    core.reportError(error, "hydrate:readFile");
    return "confirmed";
  }
  if ((await core.hash(fileText)) === pending.fileHash) return "pending";
  try {
    await history.saveSnapshotHoldingAppends();
    history.recoverySnapshotTaken = true;
  } catch (error) {
    core.reportError(error, "hydrate:recoverySnapshot");
  }
  let pendingText: string;
  let baseText: string;
  try {
    pendingText = scratchText(pending.state);
    baseText = confirmed !== null ? scratchText(confirmed) : core.text.toString();
  } catch {
    return "confirmed";
  }
  const runs = insertedRuns(baseText, pendingText);
  const long = runs.filter((run) => run.trim().length >= 4);
  const additions = long.length > 0 ? long : runs;
  const total = additions.reduce((sum, run) => sum + run.length, 0);
  const found = additions.reduce((sum, run) => sum + (fileText.includes(run) ? run.length : 0), 0);
  if (additions.length > 0 && found > total / 2) return "pending";
  core.reportError(
    bridgeError(
      `${core.shownPath}: a save's record was lost and the file changed; kept the text the save held and everything the file adds, deleting nothing. The note before is in the recovery snapshot; an outside deletion or revert of that text has to be made again`,
    ),
    "hydrate:lostConfirmation",
  );
  return "keepAll";
}

function scratchText(state: Uint8Array): string {
  const scratch = loadScratch(state);
  try {
    return scratch.getText("content").toString();
  } finally {
    scratch.destroy();
  }
}
