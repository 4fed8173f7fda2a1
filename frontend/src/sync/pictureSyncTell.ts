/**
 * What a pass tells when it ends: files too large, conflict copies, a full storage, and the files
 * the server refused (to the listener and to the page-wide refused list). Calls the deps' listeners
 * through the context's guard and `setRefusedPictures`.
 */
import { pathKey } from "./pathKey";
import { listen, refusedFiles, type PictureSyncContext } from "./pictureSyncContext";
import type { Pass } from "./pictureSyncPass";
import { setRefusedPictures } from "./pictureSyncRefused";

export function tell(c: PictureSyncContext, pass: Pass): void {
  const d = c.deps;
  const fresh = pass.overCap.filter((p) => !c.toldTooLarge.has(p));
  if (fresh.length > 0) {
    for (const p of fresh) c.toldTooLarge.add(p);
    listen("too-large", () => d.onTooLarge?.(fresh));
  }
  const agreedPaths = new Set(Object.values(pass.record.pictures).map((r) => pathKey(r.path)));
  for (const { path, copy } of pass.copies) {
    listen("conflict-copy", () => d.onConflictCopy?.({ path, copy, synced: agreedPaths.has(pathKey(copy)) }));
  }
  const message = pass.storageMessage;
  if (message !== null) listen("storage", () => d.onStorageFull?.(message));
  for (const [key, refusal] of c.refusedContents) {
    if (pass.disk.get(key)?.sha256 !== refusal.sha256) c.refusedContents.delete(key);
  }
  const files = refusedFiles(c);
  const text = JSON.stringify(files);
  if (text !== c.lastRefusedTold) {
    c.lastRefusedTold = text;
    if (d.channelPath !== undefined) setRefusedPictures(d.channelPath, files);
    listen("refused-files", () => d.onRefusedChanged?.(files));
  }
}
