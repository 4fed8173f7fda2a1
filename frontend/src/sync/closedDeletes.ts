/**
 * Notes deleted on this computer while the program was closed become deletes for everyone only on
 * strong evidence: the disk-delete signature must show the channel's drive connected, its folder
 * readable, its `.context` folder present and the git head unchanged; a file a cloud provider
 * took off the disk is put back; a trash copy is kept before the server is asked.
 */
import { ApiError } from "../server/serverClient";
import { failureReason, type RegistryFailure } from "./channelRegistry";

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
  /** The note's last known revision, when known. */
  revisionOf(docId: string): number | undefined;
  deleteOnServer(docId: string, expectedRevision: number | undefined): Promise<void>;
  /** Forgets the note's mapping once deleted for everyone. */
  unmap(docId: string, path: string): void;
  log(line: string): void;
}

export interface ClosedDeleteResult {
  retired: { docId: string; path: string; copy: string | null }[];
  /** Put back on disk (materialised again from the server). */
  putBack: { docId: string; path: string }[];
  /** Kept because the note changed on the server meanwhile. */
  kept: { docId: string; path: string; reason: "changed" }[];
  failures: RegistryFailure[];
}

/** Deletes for everyone the notes deleted here while closed, unless the evidence says otherwise. */
export async function retireClosedDeletes(
  retire: { docId: string; path: string }[],
  ops: ClosedDeleteOps,
): Promise<ClosedDeleteResult> {
  const result: ClosedDeleteResult = { retired: [], putBack: [], kept: [], failures: [] };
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
  for (const { docId, path } of retire) {
    if (evicted.has(path)) {
      back(docId, path, EVICTED_WORDS);
      continue;
    }
    let text: string | null;
    try {
      text = (await ops.closedDeleteText(docId, path)) ?? (await ops.serverTextForTrash(docId));
    } catch {
      back(
        docId,
        path,
        "missing since the app was closed, but this computer could not read what it holds of it; left on the server and restored to disk",
      );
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
      await ops.deleteOnServer(docId, ops.revisionOf(docId));
    } catch (error) {
      if (error instanceof ApiError && error.status === 409) {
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
