/**
 * Notes deleted on this computer while the program was closed become deletes for everyone only on
 * strong evidence: the disk-delete signature must show the channel's drive connected, its folder
 * readable, its `.context` folder present and the git head unchanged; a file a cloud provider
 * took off the disk is put back; a trash copy is kept before the server is asked.
 */
import { ApiError } from "../server/serverClient";
import { changedOnServer, failureReason, somePaths, type RegistryFailure } from "./channelRegistry";

/** A reading of the channel's folder taken before deleting for everyone. */
export interface DiskDeleteSignature {
  volumeMounted: boolean;
  rootReadable: boolean;
  contextPresent: boolean;
  gitHead: string | null;
  evicted: string[];
}

export type DiskDeleteAccident = "volume-unmounted" | "root-missing" | "context-missing" | "git-checkout";

/** Why files that left the folder must not be deleted for anyone, or null when nothing points to an accident. */
export function diskDeleteAccident(
  signature: DiskDeleteSignature | null,
  agreedGitHead: string | undefined,
): DiskDeleteAccident | null {
  if (signature === null) return "root-missing";
  if (!signature.volumeMounted) return "volume-unmounted";
  if (!signature.rootReadable) return "root-missing";
  if (!signature.contextPresent) return "context-missing";
  if (agreedGitHead !== undefined && signature.gitHead !== agreedGitHead) return "git-checkout";
  return null;
}

const SHORT_WORDS: Record<DiskDeleteAccident, string> = {
  "root-missing": "the channel's folder could not be read",
  "volume-unmounted": "the channel's drive was not connected",
  "context-missing": "the channel's .context folder had gone",
  "git-checkout": "a git checkout changed the files",
};
const NOTICE_WORDS: Record<DiskDeleteAccident, string> = {
  "root-missing": "the channel's folder could not be read",
  "volume-unmounted": "the drive the channel is on is not connected",
  "context-missing": "the channel's own settings folder (.context) has gone",
  "git-checkout": "a git checkout changed the files",
};
/** The short words of an accident, used in failure reasons. */
export const accidentWords = (accident: DiskDeleteAccident) => SHORT_WORDS[accident];

/** The notice telling that `count` files were put back rather than deleted for anyone. */
export function accidentNotice(accident: DiskDeleteAccident, count: number): string {
  const head =
    count === 1 ? "1 file that left this channel's folder was" : `${count} files that left this channel's folder were`;
  return `${head} not deleted for anyone, because ${NOTICE_WORDS[accident]}. ${count === 1 ? "It is" : "They are"} put back here.`;
}

/** The notice after deletes for everyone. */
export function deletedForEveryoneNotice(notes: number, folders: number): string {
  const parts: string[] = [];
  if (notes > 0) parts.push(`${notes} ${notes === 1 ? "note" : "notes"}`);
  if (folders > 0) parts.push(`${folders} ${folders === 1 ? "folder" : "folders"}`);
  return `${parts.join(" and ")} deleted for everyone. A copy of each note is kept in the channel's trash on this computer.`;
}

const HELD_UNREADABLE =
  "missing since the app was closed, but this computer could not read what it holds of it; left on the server and restored to disk";

/** The notices for notes deleted here while the channel was not syncing that were kept instead. */
export function closedDeletesKeptNotices(kept: { path: string; reason: string }[]): string[] {
  const notices: string[] = [];
  const back = kept.filter((k) => k.reason === "changed" || k.reason === "unchecked").map((k) => k.path);
  if (back.length === 1)
    notices.push(
      `A note you deleted while this channel wasn't syncing came back, because it was changed in the channel meanwhile (or it couldn't be checked): ${back[0]}. Delete again if you still mean to.`,
    );
  else if (back.length > 1)
    notices.push(
      `${back.length} notes you deleted while this channel wasn't syncing came back, because they were changed in the channel meanwhile (or they couldn't be checked): ${somePaths(back)}. Delete again if you still mean to.`,
    );
  const notChosen = kept.filter((k) => k.reason === "not-chosen").map((k) => k.path);
  if (notChosen.length === 1)
    notices.push(
      `A note in the channel but not in this folder was kept, as you didn't choose to delete it: ${notChosen[0]}.`,
    );
  else if (notChosen.length > 1)
    notices.push(
      `${notChosen.length} notes in the channel but not in this folder were kept, as you didn't choose to delete them: ${somePaths(notChosen)}.`,
    );
  return notices;
}

/** The notice for notes deleted on disk that came back, because the channel holds a newer text of them. */
export function changedDeletesKeptNotice(paths: string[]): string {
  return paths.length === 1
    ? `A note deleted on disk came back, because it was changed in the channel meanwhile: ${paths[0]}. Delete again if you still mean to.`
    : `${paths.length} notes deleted on disk came back, because they were changed in the channel meanwhile: ${somePaths(paths)}. Delete again if you still mean to.`;
}

/** The notice for empty files left where a note this computer had not downloaded was moved. */
export function emptyCopiesNotice(paths: string[]): string {
  const tail = paths.length > 3 ? ` and ${paths.length - 3} more.` : ".";
  return `${paths.length} empty files appeared where a note this computer had not downloaded was moved, and nothing tells which one it became. The note is back where it was, with its text on the server. The empty files at the new place hold nothing and can be deleted: ${paths.slice(0, 3).join(", ")}${tail}`;
}

export const EVICTED_WORDS = "its cloud provider took it off this computer; it was not deleted for anyone";

/** What retiring closed deletes needs of this computer and the server. */
export interface ClosedDeleteOps {
  /** The disk-delete signature of these paths; null when it could not be read. */
  signature(paths: string[]): Promise<DiskDeleteSignature | null>;
  agreedGitHead: string | undefined;
  /** The text this computer holds of the note, or null for none; throws when it cannot be read. */
  closedDeleteText(docId: string, path: string): Promise<string | null>;
  serverTextForTrash(docId: string): Promise<string | null>;
  /** Writes a trash copy and answers its path. */
  writeTrashCopy(path: string, text: string): Promise<string>;
  /** The note's last known revision (its record's, or the SHA-256 of its text), when known. */
  revisionOf(docId: string): number | string | undefined;
  deleteOnServer(docId: string, expectedRevision: number | string | undefined): Promise<void>;
  /** Forgets the note's mapping once deleted for everyone. */
  unmap(docId: string, path: string): void;
  log(line: string): void;
  /** A rejoin in force: its explicit list of deletes, and whether the server moved a note since the baseline. */
  rejoin?: { deletes: "unless-changed" | string[]; changedSinceBaseline(docId: string): boolean };
  /** Asks the host whether the note is unchanged since this computer last held it; null for no answer. */
  closedDeleteCheck?(docId: string): Promise<ClosedDeleteCheck | null>;
  /** Present when the host can tell notes moved while closed. */
  moves?: ClosedMoveOps;
}

export interface ClosedDeleteCheck {
  unchanged: boolean;
  text: string | null;
  /** The SHA-256 of the server's text: its delete is refused once the text changed. */
  revision?: number | string;
}

/** What telling a note moved while the program was closed needs. */
export interface ClosedMoveOps {
  /** Notes on disk that no mapping names. */
  newNotes: string[];
  isEmpty(path: string): Promise<boolean>;
  /**
   * What the note's file last held, as this computer knows it (null when unknown): its text held
   * here may be ahead of it, typed in as the file was renamed and never written.
   */
  agreedText?(docId: string): Promise<string | null>;
  /** The candidate whose content matches the text, or null. */
  matchClosedMove(text: string, path: string, candidates: string[]): Promise<string | null>;
  /** Moves the note on the server; false when refused. */
  closedMove(docId: string, from: string, to: string): Promise<boolean>;
}

type KeptReason = "changed" | "not-chosen" | "unchecked";

export interface ClosedDeleteResult {
  retired: { docId: string; path: string; copy: string | null }[];
  /** Put back on disk (materialised again from the server). */
  putBack: { docId: string; path: string }[];
  /** Kept on the server: changed meanwhile, not chosen by a rejoin, or not confirmed by the host's check. */
  kept: { docId: string; path: string; reason: KeptReason }[];
  /** Found moved while closed and moved on the server (the note keeps its id). */
  moved: { docId: string; from: string; to: string }[];
  /** Empty files left where a move could not be told apart. */
  emptyCopies: string[];
  failures: RegistryFailure[];
}

/** Deletes for everyone the notes deleted here while closed, unless the evidence says otherwise. */
export async function retireClosedDeletes(
  retire: { docId: string; path: string }[],
  ops: ClosedDeleteOps,
): Promise<ClosedDeleteResult> {
  const result: ClosedDeleteResult = { retired: [], putBack: [], kept: [], moved: [], emptyCopies: [], failures: [] };
  if (retire.length === 0) return result;
  const back = (docId: string, path: string, reason: string) => {
    result.putBack.push({ docId, path });
    result.failures.push({ kind: "inbound", path, docId, reason });
  };
  let signature: DiskDeleteSignature | null;
  try {
    signature = await ops.signature(retire.map((r) => r.path));
  } catch {
    signature = null;
  }
  const accident = diskDeleteAccident(signature, ops.agreedGitHead);
  if (accident !== null) {
    if (signature === null) ops.log("[registry] the channel's folder could not be checked; nothing left it is deleted");
    for (const { docId, path } of retire)
      back(
        docId,
        path,
        `missing when the channel opened, but ${accidentWords(accident)}; not deleted for anyone, put back`,
      );
    return result;
  }
  const evicted = new Set(signature?.evicted ?? []);
  const used = new Set<string>();
  for (const { docId, path } of retire) {
    if (evicted.has(path)) {
      back(docId, path, EVICTED_WORDS);
      continue;
    }
    let local: string | null;
    try {
      local = await ops.closedDeleteText(docId, path);
    } catch {
      back(docId, path, HELD_UNREADABLE);
      continue;
    }
    const rejoin = ops.rejoin;
    if (rejoin && Array.isArray(rejoin.deletes) && !rejoin.deletes.includes(path)) {
      result.kept.push({ docId, path, reason: "not-chosen" });
      continue;
    }
    if (ops.moves && (await moveClosed(docId, path, local, ops.moves, result, used, ops.log))) continue;
    if (rejoin?.changedSinceBaseline(docId)) {
      result.kept.push({ docId, path, reason: "changed" });
      continue;
    }
    let revision = ops.revisionOf(docId);
    if (rejoin || ops.closedDeleteCheck) {
      const check = await ops.closedDeleteCheck?.(docId).catch(() => null);
      if (!check || (local !== null && !check.unchanged)) {
        result.kept.push({ docId, path, reason: check ? "changed" : "unchecked" });
        continue;
      }
      revision = check.revision ?? revision;
    }
    let text: string | null;
    try {
      text = local ?? (await ops.serverTextForTrash(docId));
    } catch {
      back(docId, path, HELD_UNREADABLE);
      continue;
    }
    let copy: string | null = null;
    if (text) {
      try {
        copy = await ops.writeTrashCopy(path, text);
      } catch (error) {
        back(
          docId,
          path,
          `deleted while the app was closed, but a copy on this computer couldn't be kept before removing it from the server (${failureReason(error)}); restored to disk`,
        );
        continue;
      }
    }
    try {
      await ops.deleteOnServer(docId, revision);
    } catch (error) {
      if (changedOnServer(error)) {
        result.kept.push({ docId, path, reason: "changed" });
        continue;
      }
      if (!(error instanceof ApiError && error.status === 404)) {
        back(
          docId,
          path,
          `deleted while the app was closed, but the server refused to remove it (${failureReason(error)}); restored to disk`,
        );
        continue;
      }
    }
    ops.unmap(docId, path);
    ops.log(
      `[registry] retired ${path} for doc ${docId}: deleted while the app was closed${copy ? `, copy kept at ${copy}` : ""}`,
    );
    result.retired.push({ docId, path, copy });
  }
  return result;
}

const segments = (path: string) => path.split("/");
/** How many path segments, from the end, two paths share. */
function trailingInCommon(a: string, b: string): number {
  const x = segments(a).reverse();
  const y = segments(b).reverse();
  let n = 0;
  while (n < x.length && n < y.length && x[n].normalize("NFC") === y[n].normalize("NFC")) n += 1;
  return n;
}

/**
 * Looks for the new disk note a closed delete became: by content when this computer holds its
 * text (or what its file last held), else among empty files of its name by the most trailing
 * segments in common. True when the delete is settled (moved, refused, or put back as ambiguous).
 */
async function moveClosed(
  docId: string,
  path: string,
  local: string | null,
  moves: ClosedMoveOps,
  result: ClosedDeleteResult,
  used: Set<string>,
  log: (line: string) => void,
): Promise<boolean> {
  const free = moves.newNotes.filter((p) => !used.has(p));
  if (free.length === 0) return false;
  let target: string | null;
  if (local === null) {
    const name = segments(path).at(-1)!.normalize("NFC");
    const empty: string[] = [];
    for (const candidate of free)
      if (segments(candidate).at(-1)!.normalize("NFC") === name && (await moves.isEmpty(candidate).catch(() => false)))
        empty.push(candidate);
    if (empty.length === 0) return false;
    const best = Math.max(...empty.map((c) => trailingInCommon(c, path)));
    const tied = empty.filter((c) => trailingInCommon(c, path) === best);
    if (tied.length > 1) {
      result.putBack.push({ docId, path });
      result.failures.push({
        kind: "inbound",
        path,
        docId,
        reason: `missing since the app was closed, and ${tied.length} empty files of its name appeared; put back rather than guess which one it became`,
      });
      result.emptyCopies.push(...tied);
      tied.forEach((c) => used.add(c));
      return true;
    }
    target = tied[0];
  } else {
    target = await moves.matchClosedMove(local, path, free).catch(() => null);
    // The file as it was last written is the file it became too: the words held here beyond it
    // reach the file as any edit made here does.
    const agreed = target === null ? await moves.agreedText?.(docId) : null;
    if (typeof agreed === "string" && agreed !== local)
      target = await moves.matchClosedMove(agreed, path, free).catch(() => null);
  }
  if (target === null) return false;
  used.add(target);
  if (await moves.closedMove(docId, path, target).catch(() => false)) {
    log(`[registry] ${path} → ${target} (moved while the app was closed; keeping doc ${docId})`);
    result.moved.push({ docId, from: path, to: target });
  } else {
    result.putBack.push({ docId, path });
    result.failures.push({
      kind: "inbound",
      path,
      docId,
      reason: `moved to ${target} while the app was closed, but the server refused the move; restored to disk, and the moved file registers as a new note`,
    });
  }
  return true;
}
