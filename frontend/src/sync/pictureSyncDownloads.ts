/**
 * Bringing a server picture down: fetched, checked against its hash and written here with the hash
 * the file must still have; and a file changed on both sides set aside first as a copy named after
 * this computer. Calls the deps' download, write and move.
 */
import { labelledCopyPath } from "./conflictCopyName";
import { pathKey } from "./pathKey";
import type { ServerPicture } from "./pictureDecision";
import type { PictureSyncContext } from "./pictureSyncContext";
import type { CensusFile } from "./pictureSyncDeps";
import { agree, type Pass } from "./pictureSyncPass";

/** The label a copy made here carries: this computer's name, or "another computer" when unusable. */
export function computerLabel(name: string): string {
  const label = name.replace(/\p{Cf}/gu, "").trim();
  // eslint-disable-next-line no-control-regex
  const unusable = /[/\\:*?"<>|\u0000-\u001f\u007f]/.test(label) || /^\.+$/.test(label);
  return label === "" || [...label].length > 40 || unusable ? "another computer" : label;
}

/** Downloads `s`, checks its hash and writes it; answers the write's answer, or null when it did not get that far. */
async function fetchChecked(c: PictureSyncContext, s: ServerPicture): Promise<Uint8Array | null> {
  const bytes = await c.deps.download(s.id);
  return (await c.deps.sha256(bytes)) === s.sha256 ? bytes : null;
}

async function writeHere(
  c: PictureSyncContext,
  path: string,
  bytes: Uint8Array,
  expectedSha: string | null,
  pass: Pass,
) {
  try {
    return await c.deps.writeLocal(path, bytes, expectedSha);
  } catch {
    console.warn(`[pictures] cannot write "${path}" here; it waits`);
    pass.counts.waiting++;
    return null;
  }
}

export async function bringDown(
  c: PictureSyncContext,
  s: ServerPicture,
  expectedSha: string | null,
  pass: Pass,
): Promise<boolean> {
  let bytes: Uint8Array | null;
  try {
    bytes = await fetchChecked(c, s);
  } catch {
    pass.counts.waiting++;
    return false;
  }
  if (bytes === null) return false;
  const written = await writeHere(c, s.path, bytes, expectedSha, pass);
  if (written === null) return false;
  if (written !== "written") {
    pass.counts.waiting++;
    return false;
  }
  agree(pass, s.id, s.path, s.sha256);
  pass.counts.downloaded++;
  return true;
}

/** Moves `file` to a copy named after this computer; the copy is a new local picture of this pass. */
export async function copyAside(
  c: PictureSyncContext,
  file: CensusFile,
  replacingId: string,
  pass: Pass,
): Promise<boolean> {
  pass.label ??= computerLabel(await c.deps.computerName().catch(() => ""));
  const copy = labelledCopyPath(file.path, pass.label, (p) => pass.taken.has(pathKey(p)));
  // Taken at once: another picture settled meanwhile never chooses the same name.
  pass.taken.add(pathKey(copy));
  delete pass.record.pictures[replacingId];
  if (!(await c.deps.moveLocal(file.path, copy, file.sha256).catch(() => false))) return false;
  pass.disk.delete(pathKey(file.path));
  pass.disk.set(pathKey(copy), { ...file, path: copy });
  pass.copies.push({ path: file.path, copy });
  pass.counts.copies++;
  return true;
}

export async function bringDownAfterCopy(c: PictureSyncContext, s: ServerPicture, pass: Pass): Promise<void> {
  let bytes: Uint8Array | null;
  try {
    bytes = await fetchChecked(c, s);
  } catch {
    console.warn(`[pictures] cannot bring down "${s.path}" after its conflict copy; it comes later`);
    return;
  }
  if (bytes === null) return;
  let written: string;
  try {
    written = await c.deps.writeLocal(s.path, bytes, null);
  } catch {
    return;
  }
  if (written !== "written") {
    pass.counts.conflicts++;
    return;
  }
  agree(pass, s.id, s.path, s.sha256);
  pass.counts.downloaded++;
}
