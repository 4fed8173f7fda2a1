/**
 * The steps for one server picture: what `pictureAction` decides from the record, the disk and the
 * folders is carried out (agreed, waited on, moved here, brought down, copied aside, deleted or
 * replaced), and a record presumed lost holds copies back for the pass. Calls
 * `pictureSyncDownloads`, `pictureSyncUploads` and the deps' folder checks and move.
 */
import { pathKey } from "./pathKey";
import { pictureAction, type ServerPicture } from "./pictureDecision";
import { listen, type PictureSyncContext } from "./pictureSyncContext";
import { bringDown, bringDownAfterCopy, copyAside } from "./pictureSyncDownloads";
import { agree, parentOf, unreadableAt, type Pass } from "./pictureSyncPass";
import { sendReplace } from "./pictureSyncUploads";

const LOST_RECORD_THRESHOLD = 10;

/** More than 10 unrecorded server pictures with a different file here: copies are held this pass. */
export function recordPresumedLost(c: PictureSyncContext, server: ServerPicture[], pass: Pass): boolean {
  const lost = server.filter((s) => {
    const file = pass.disk.get(pathKey(s.path));
    return (
      !pass.record.pictures[s.id] &&
      file !== undefined &&
      file.sha256 !== s.sha256 &&
      c.deps.folderIdOf(parentOf(s.path)) === s.folderId
    );
  }).length;
  if (lost <= LOST_RECORD_THRESHOLD) return false;
  if (!c.copiesHeldTold) {
    c.copiesHeldTold = true;
    listen("copies-held", () => c.deps.onCopiesHeld?.(lost));
  }
  return true;
}

/** Steps for one server picture. */
export async function settle(c: PictureSyncContext, s: ServerPicture, pass: Pass, copiesHeld: boolean): Promise<void> {
  const d = c.deps;
  const counts = pass.counts;
  const r = pass.record.pictures[s.id];
  const file = pass.disk.get(pathKey(s.path));
  pass.handled.add(pathKey(s.path));
  if (r) pass.handled.add(pathKey(r.path));
  let folderIdHere = d.folderIdOf(parentOf(s.path));
  // A picture whose whole folder was renamed follows the folder through the registry, not here.
  if (r && pathKey(parentOf(r.path)) !== pathKey(parentOf(s.path)) && d.folderIdOf(parentOf(r.path)) === s.folderId) {
    folderIdHere = undefined;
  }
  let folderOnDisk = true;
  if (r && r.path === s.path && !file) {
    try {
      folderOnDisk = parentOf(s.path) === "" || (await d.dirExists(parentOf(s.path)));
    } catch {
      console.warn(`[pictures] cannot read folder "${parentOf(s.path)}" here; its pictures wait`);
      counts.waiting++;
      return;
    }
  }
  const action = pictureAction(s, {
    record: r,
    disk: file?.sha256,
    diskAtRecordPath: r && r.path !== s.path ? pass.disk.get(pathKey(r.path))?.sha256 : undefined,
    folderIdHere,
    folderOnDisk,
    tooBig: pass.tooBig.has(pathKey(s.path)),
    copiesHeld,
  });
  switch (action.kind) {
    case "agree":
      agree(pass, s.id, s.path, s.sha256);
      return;
    case "skip":
      return;
    case "wait":
      counts.waiting++;
      return;
    case "conflict":
      counts.conflicts++;
      return;
    case "forgetChanged":
      delete pass.record.pictures[s.id];
      counts.conflicts++;
      return;
    case "moveLocal": {
      const moved = await d.moveLocal(action.from, action.to, r!.sha256).catch(() => false);
      if (!moved) {
        counts.waiting++;
        return;
      }
      const old = pass.disk.get(pathKey(action.from))!;
      pass.disk.delete(pathKey(action.from));
      pass.disk.set(pathKey(action.to), { ...old, path: action.to });
      agree(pass, s.id, s.path, r!.sha256);
      return;
    }
    case "download":
      await bringDown(c, s, action.expectedSha, pass);
      return;
    case "copyThenDownload":
      if (await copyAside(c, file!, s.id, pass)) await bringDownAfterCopy(c, s, pass);
      return;
    case "sendDelete":
      if (unreadableAt(r!.path, pass)) counts.waiting++;
      else pass.deletions.push({ id: s.id, path: r!.path, sha: r!.sha256 });
      return;
    case "sendReplace":
      await sendReplace(c, s, file!, action.expectedSha, pass);
      return;
  }
}
