/**
 * What one pass does with one server picture, given its agreed record entry and the file on disk
 * at its path. Pure; downloads that replace a local file carry the hash the file must still have,
 * so a picture changed here meanwhile is never overwritten.
 */

export interface ServerPicture {
  id: string;
  path: string;
  sha256: string;
  size: number;
  folderId: string | null;
}

/** What the pass knows around one server picture. */
export interface PictureSurroundings {
  /** The agreed entry of this id, if any. */
  record?: { path: string; sha256: string };
  /** The hash of the file at the server's path, if there is one. */
  disk?: string;
  /** The hash of the file at the agreed path, when that path differs from the server's. */
  diskAtRecordPath?: string;
  /** The id this computer's registry gives the server path's folder (null for the top; undefined when unregistered). */
  folderIdHere: string | null | undefined;
  /** True when the server path's folder exists on disk. */
  folderOnDisk: boolean;
  /** True when the census listed the server path as too big. */
  tooBig: boolean;
  /** True when this pass holds back conflict copies (the record is presumed lost). */
  copiesHeld: boolean;
}

export type PictureAction =
  | { kind: "agree" }
  | { kind: "skip" }
  | { kind: "wait" }
  | { kind: "moveLocal"; from: string; to: string }
  | { kind: "download"; expectedSha: string | null }
  | { kind: "copyThenDownload" }
  | { kind: "conflict" }
  | { kind: "forgetChanged" }
  | { kind: "sendDelete" }
  | { kind: "sendReplace"; expectedSha: string };

/** The action for server picture `s`. */
export function pictureAction(s: ServerPicture, around: PictureSurroundings): PictureAction {
  const { record: r, disk: d } = around;
  if (r && r.path !== s.path) {
    const movable = d === undefined && around.diskAtRecordPath === r.sha256 && around.folderIdHere === s.folderId;
    return movable ? { kind: "moveLocal", from: r.path, to: s.path } : { kind: "wait" };
  }
  if (d === undefined && around.tooBig) return { kind: "skip" };
  if (!r) {
    if (d === s.sha256) return { kind: "agree" };
    if (d !== undefined) return around.copiesHeld ? { kind: "conflict" } : { kind: "copyThenDownload" };
    return around.folderIdHere !== s.folderId ? { kind: "wait" } : { kind: "download", expectedSha: null };
  }
  if (d === undefined) {
    if (!around.folderOnDisk) return { kind: "wait" };
    return s.sha256 !== r.sha256 ? { kind: "forgetChanged" } : { kind: "sendDelete" };
  }
  if (d === r.sha256) return s.sha256 === r.sha256 ? { kind: "agree" } : { kind: "download", expectedSha: r.sha256 };
  if (d === s.sha256) return { kind: "agree" };
  if (s.sha256 !== r.sha256) return { kind: "copyThenDownload" };
  return { kind: "sendReplace", expectedSha: r.sha256 };
}
