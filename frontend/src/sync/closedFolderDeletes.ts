/**
 * Folders deleted on this computer while the program was closed become deletes for everyone only
 * when the disk-delete signature shows no accident, nothing the server holds under them stays,
 * and the server takes the delete with what this computer knows is inside (`expect`). Anything
 * else makes the folder again here.
 */
import { deleteFolder } from "../server/endpoints";
import { ApiError, type ServerClient } from "../server/serverClient";
import { failureReason, type ChannelRegistry, type RegistryFailure } from "./channelRegistry";
import { pathKey } from "./pathKey";
import { accidentWords, diskDeleteAccident, type DiskDeleteSignature } from "./closedDeletes";
import type { ServerListing } from "./inboundPlan";

export interface ClosedFolderOps {
  registry: ChannelRegistry;
  client: ServerClient;
  server: ServerListing;
  /** Notes deleted for everyone in this pass (they do not keep a folder). */
  leaving: ReadonlySet<string>;
  signature(paths: string[]): Promise<DiskDeleteSignature | null>;
  ensureFolder(path: string): Promise<unknown>;
  /** False when the server holds a picture under the folder this computer has not seen. */
  folderRetireAllowed?(path: string): Promise<boolean>;
  agreedPictureIdsUnder?(path: string): Promise<string[]>;
  log(line: string): void;
}

const depth = (path: string) => path.split("/").length;
/** Whether `path` lies inside the folder `top` (by path key). */
export const under = (path: string, top: string) => pathKey(path).startsWith(`${pathKey(top)}/`);

/** Deletes for everyone the folders deleted here while closed, shallow first; answers the count. */
export async function retireClosedFolders(
  paths: string[],
  ops: ClosedFolderOps,
): Promise<{ retired: number; failures: RegistryFailure[] }> {
  const failures: RegistryFailure[] = [];
  let retired = 0;
  if (paths.length === 0) return { retired, failures };
  const { registry, server } = ops;
  const remake = async (path: string, reason?: string) => {
    if (reason !== undefined) failures.push({ kind: "inbound", path, reason });
    try {
      await ops.ensureFolder(path);
    } catch {
      ops.log("[registry] a kept folder could not be made again");
    }
  };
  const forget = (path: string) => {
    const canonical = registry.canonicalFolderPath(path) ?? path;
    registry.folderByPath.delete(canonical);
    registry.folderBaseline.delete(canonical);
  };
  const ordered = [...paths].sort((a, b) => depth(a) - depth(b) || a.localeCompare(b));
  let signature: DiskDeleteSignature | null;
  try {
    signature = await ops.signature(ordered);
  } catch {
    signature = null;
  }
  const accident = diskDeleteAccident(signature, registry.gitHeadAgreed());
  if (accident !== null) {
    for (const path of ordered)
      await remake(
        path,
        `missing from this computer, but ${accidentWords(accident)}; not deleted for anyone, put back`,
      );
    return { retired, failures };
  }
  const deleted: string[] = [];
  for (const path of ordered) {
    if (registry.stopRun) break;
    if (deleted.some((top) => under(path, top))) {
      forget(path);
      continue;
    }
    const notesUnder = [...server.notes].filter(([, p]) => under(p, path)).map(([id]) => id);
    const foldersUnder = [...server.folders].filter(([, p]) => under(p, path)).map(([id]) => id);
    const leavingFolders = new Set(ordered.filter((p) => under(p, path)).map(pathKey));
    const staying =
      notesUnder.some((id) => !ops.leaving.has(id)) ||
      foldersUnder.some((id) => !leavingFolders.has(pathKey(server.folders.get(id)!)));
    if (staying) {
      await remake(path);
      continue;
    }
    if (ops.folderRetireAllowed && !(await ops.folderRetireAllowed(path))) {
      await remake(
        path,
        "missing from this computer, but the server holds a picture there this computer has not seen; kept",
      );
      continue;
    }
    const id = registry.getFolderIdAnyCase(path);
    if (id === undefined) continue;
    try {
      await deleteFolder(ops.client, id, {
        notes: notesUnder,
        folders: foldersUnder,
        pictures: (await ops.agreedPictureIdsUnder?.(path)) ?? [],
      });
    } catch (error) {
      if (error instanceof ApiError && error.status === 409) {
        await remake(
          path,
          "missing from this computer, but someone added to it meanwhile; it is made again here and nothing is lost",
        );
        continue;
      }
      if (!(error instanceof ApiError && error.status === 404)) {
        await remake(
          path,
          `missing from this computer, but the server refused to delete the folder (${failureReason(error)}); put back`,
        );
        continue;
      }
    }
    forget(path);
    deleted.push(path);
    retired += 1;
    ops.log(`[registry] folder ${path} left this computer; deleted for everyone`);
  }
  return { retired, failures };
}
