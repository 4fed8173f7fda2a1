/**
 * Sending files up: new files uploaded a few at a time (read ahead in batches), changed ones sent
 * as replacements, each held back when the server refused it before, it is over the cap, or the
 * workspace's storage is full; and the server's refusals remembered. Calls the deps' upload,
 * replace and reads, and `pictureSyncDownloads` for a replacement the server turned down.
 */
import type { PictureWriteAnswer } from "../server/serverClient";
import { pathKey } from "./pathKey";
import type { ServerPicture } from "./pictureDecision";
import { PictureReadAhead } from "./pictureSyncBatches";
import { nowOf, refusalKey, storageHeld, type PictureSyncContext } from "./pictureSyncContext";
import type { CensusFile } from "./pictureSyncDeps";
import { bringDownAfterCopy, copyAside } from "./pictureSyncDownloads";
import { agree, nameOf, newFiles, parentOf, type Pass } from "./pictureSyncPass";
import type { RefusedPicture } from "./pictureSyncRefused";
import { runPool } from "./runPool";

/** The largest file that syncs: 20 MB. */
export const PICTURE_CAP_BYTES = 20_971_520;

/** Pictures uploaded at once in a pass. */
const UPLOADS_AT_ONCE = 8;

const pictureOf = (answer: PictureWriteAnswer): ServerPicture | null => {
  const p = answer.picture as Partial<ServerPicture> | undefined;
  return p && typeof p.id === "string" && typeof p.sha256 === "string" && typeof p.path === "string"
    ? { id: p.id, path: p.path, sha256: p.sha256, size: p.size ?? 0, folderId: p.folderId ?? null }
    : null;
};

/** Whether a file may be sent now; counts why not. */
function maySend(c: PictureSyncContext, file: CensusFile, grows: boolean, pass: Pass): boolean {
  const counts = pass.counts;
  const contents = c.refusedContents.get(pathKey(file.path));
  if (contents && contents.sha256 === file.sha256) {
    counts.refused++;
    return false;
  }
  if (file.size > PICTURE_CAP_BYTES) {
    counts.overCap++;
    pass.overCap.push(file.path);
    return false;
  }
  if (grows && storageHeld(c)) {
    counts.storageFull++;
    return false;
  }
  return true;
}

/** The refusals a replace and an upload share; true when the answer was one of them. */
function refusal(c: PictureSyncContext, answer: PictureWriteAnswer, file: CensusFile, pass: Pass): boolean {
  const counts = pass.counts;
  const refuse = (reason: RefusedPicture["reason"]) => {
    c.refusedContents.set(pathKey(file.path), { path: file.path, reason, sha256: file.sha256 });
    counts.refused++;
  };
  if (answer.status === 422) refuse("contents");
  else if (answer.status === 400 && answer.code === "empty") refuse("empty");
  else if (answer.status === 409 && answer.code === "plan_storage_limit") {
    c.storageFullAt = nowOf(c);
    pass.storageMessage ??= answer.error ?? "This workspace's storage is used up.";
    c.refusedContents.set(pathKey(file.path), { path: file.path, reason: "storage", sha256: file.sha256 });
    counts.storageFull++;
  } else if (answer.status === 403) {
    c.refused.add(refusalKey(file.path, file.sha256));
    counts.refused++;
  } else return false;
  return true;
}

export async function sendReplace(
  c: PictureSyncContext,
  s: ServerPicture,
  file: CensusFile,
  expectedSha: string,
  pass: Pass,
): Promise<void> {
  if (!maySend(c, file, file.size > s.size, pass)) return;
  if (c.refused.has(refusalKey(file.path, file.sha256))) {
    pass.counts.refused++;
    return;
  }
  const answer = await c.deps.replace(s.id, await c.deps.readLocal(file.path), expectedSha);
  const picture = pictureOf(answer);
  if (answer.status === 200 && picture) {
    agree(pass, s.id, file.path, picture.sha256);
    pass.counts.uploaded++;
  } else if (refusal(c, answer, file, pass)) return;
  else if (answer.status === 409 && picture && pathKey(picture.path) === pathKey(s.path)) {
    if (picture.sha256 === file.sha256) agree(pass, picture.id, file.path, picture.sha256);
    else if (await copyAside(c, file, s.id, pass)) await bringDownAfterCopy(c, picture, pass);
  } else pass.counts.conflicts++;
}

/** Why a new file is not uploaded, before its size and the storage hold are looked at; null when it may be. */
function uploadHeld(c: PictureSyncContext, file: CensusFile): "refused" | "waiting" | "quiet" | null {
  const contents = c.refusedContents.get(pathKey(file.path));
  if (contents && contents.sha256 === file.sha256) return "refused";
  if (c.deps.folderIdOf(parentOf(file.path)) === undefined) return "waiting";
  const key = refusalKey(file.path, file.sha256);
  return c.refused.has(key) || c.nameTaken.has(key) ? "quiet" : null;
}

export async function uploadNew(c: PictureSyncContext, pass: Pass): Promise<void> {
  const d = c.deps;
  const counts = pass.counts;
  const files = newFiles(pass);
  // Read ahead of their uploads, many to a host call: the files that may be sent as things stand.
  const ahead = new PictureReadAhead(
    files.filter((file) => uploadHeld(c, file) === null && file.size <= PICTURE_CAP_BYTES),
    (paths) => d.readLocalMany(paths),
  );
  const upload = async (file: CensusFile) => {
    const held = uploadHeld(c, file);
    if (held === "refused") counts.refused++;
    else if (held === "waiting") counts.waiting++;
    if (held !== null) return;
    const folderId = d.folderIdOf(parentOf(file.path))!;
    const key = refusalKey(file.path, file.sha256);
    if (!maySend(c, file, true, pass)) return;
    const answer = await d.upload(folderId, nameOf(file.path), await ahead.bytesOf(file.path));
    const picture = pictureOf(answer);
    if ((answer.status === 201 || answer.status === 200) && picture) {
      agree(pass, picture.id, file.path, picture.sha256);
      counts.uploaded++;
    } else if (refusal(c, answer, file, pass)) return;
    else if (answer.status === 409) {
      c.nameTaken.add(key);
      counts.conflicts++;
    }
  };
  // A few at a time; once storage is refused, the ones not yet started are held (maySend).
  await runPool(files, upload, { concurrency: UPLOADS_AT_ONCE, shouldStop: () => !d.isCurrent() });
}
