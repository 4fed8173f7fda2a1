/**
 * Deletions and moves between this computer and the server: deletions made here held on an accident
 * or sent (a deletion matched by one new file is a move), refused moves put back, the server's
 * deletions taken into the channel trash, and the old ids of deferred moves removed. Calls the
 * deps' removes, moves and trash, and `pictureSyncDownloads` for deletions held back.
 */
import { ApiError } from "../server/serverClient";
import { refusalWords } from "./channelRegistry";
import type { DiskDeleteAccident } from "./closedDeletes";
import { pathKey } from "./pathKey";
import type { ServerPicture } from "./pictureDecision";
import { listen, type PictureSyncContext } from "./pictureSyncContext";
import type { RefusedPictureMove } from "./pictureSyncDeps";
import { bringDown } from "./pictureSyncDownloads";
import { agree, nameOf, newFiles, parentOf, type Pass } from "./pictureSyncPass";

/** Deletions made here: held whole on an accident, and file by file when a cloud provider took them off. */
export async function sendDeletions(c: PictureSyncContext, pass: Pass): Promise<void> {
  if (pass.deletions.length === 0) return;
  const check = await c.deps
    .deletionSignature(pass.deletions.map((x) => x.path))
    .catch(() => ({ accident: "root-missing" as DiskDeleteAccident, evicted: [] as string[] }));
  const evicted = new Set(check.evicted.map(pathKey));
  const held = pass.deletions.filter((x) => check.accident !== null || evicted.has(pathKey(x.path)));
  if (held.length === 0) return;
  pass.deletions = pass.deletions.filter((x) => !held.includes(x));
  for (const x of held) {
    const s = { id: x.id, path: x.path, sha256: x.sha, size: 0, folderId: null };
    if (await bringDown(c, s, null, pass)) pass.counts.downloaded--;
    pass.counts.held++;
  }
  const accident = check.accident;
  if (accident !== null) listen("held-deletions", () => c.deps.onDeletionsHeld?.(held.length, accident));
}

/** A deletion whose hash is in exactly one new file (and no other deletion) is a move done here. */
export async function sendLocalMoves(c: PictureSyncContext, pass: Pass): Promise<void> {
  const d = c.deps;
  const refusedMoves: RefusedPictureMove[] = [];
  for (const x of [...pass.deletions]) {
    const found = newFiles(pass).filter((f) => f.sha256 === x.sha);
    if (found.length !== 1 || pass.deletions.some((o) => o !== x && o.sha === x.sha)) continue;
    const target = found[0];
    const folderId = d.folderIdOf(parentOf(target.path));
    if (folderId === undefined) continue;
    const answer = await d.move(x.id, folderId, nameOf(target.path), x.sha);
    if (answer.status === 404) continue;
    pass.deletions = pass.deletions.filter((o) => o !== x);
    if (answer.status === 200) {
      agree(pass, x.id, target.path, x.sha);
      pass.counts.movedOnServer++;
    } else if (answer.status === 422) {
      pass.deferred.push({ oldId: x.id, oldSha: x.sha, path: target.path });
    } else if (answer.status === 403 && (answer.code === "move_lifts_block" || answer.code === "root_not_writable")) {
      pass.handled.add(pathKey(target.path));
      const back = await d.moveLocal(target.path, x.path, x.sha).catch(() => false);
      const stuck = `${pathKey(x.path)}\n${pathKey(target.path)}`;
      if (back || !c.toldStuckMoves.has(stuck)) {
        if (!back) c.toldStuckMoves.add(stuck);
        const words = refusalWords(new ApiError(403, answer.error ?? "", { code: answer.code, error: answer.error }));
        refusedMoves.push({ from: x.path, to: target.path, words, back });
      }
    } else if (answer.status === 409 && answer.code === "folder_changed") {
      pass.handled.add(pathKey(target.path));
    } else delete pass.record.pictures[x.id];
  }
  if (refusedMoves.length > 0) listen("refused-moves", () => d.onMovesRefused?.(refusedMoves));
}

export async function removeRemaining(c: PictureSyncContext, pass: Pass): Promise<void> {
  for (const x of pass.deletions) {
    const answer = await c.deps.remove(x.id, x.sha);
    if (answer.status === 200) {
      pass.counts.deletedOnServer++;
      c.storageFullAt = null;
    }
    delete pass.record.pictures[x.id];
  }
}

/** Record entries the server no longer lists: the file goes to the channel trash when it is still the agreed one. */
export async function takeServerDeletions(c: PictureSyncContext, server: ServerPicture[], pass: Pass): Promise<void> {
  const listed = new Set(server.map((s) => s.id));
  const stamp = c.deps.stamp();
  for (const [id, r] of Object.entries(pass.record.pictures)) {
    if (listed.has(id)) continue;
    delete pass.record.pictures[id];
    pass.handled.add(pathKey(r.path));
    const file = pass.disk.get(pathKey(r.path));
    if (file && file.sha256 === r.sha256 && (await c.deps.trashLocal(r.path, r.sha256, stamp).catch(() => false))) {
      pass.disk.delete(pathKey(r.path));
      pass.counts.removed++;
    } else if (file) pass.counts.kept++;
  }
}

/** Old ids of files whose move the server refused for their contents, once another id holds their path. */
export async function removeDeferred(c: PictureSyncContext, pass: Pass): Promise<void> {
  for (const x of pass.deferred) {
    const held = Object.entries(pass.record.pictures).some(
      ([id, r]) => id !== x.oldId && pathKey(r.path) === pathKey(x.path),
    );
    if (!held) continue;
    const answer = await c.deps.remove(x.oldId, x.oldSha);
    if (answer.status === 200) pass.counts.deletedOnServer++;
    delete pass.record.pictures[x.oldId];
  }
}
