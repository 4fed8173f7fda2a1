/**
 * Which server channel a start connects the folder to, the messages of a start that cannot, and
 * the removal of this computer's copies once the user can no longer read a channel's notes. Calls
 * the server's channel listings and access check, and the host's removal through `ReconcileDeps`.
 */
import { accessCheck, listOrganisationVaults } from "../server/endpoints";
import { ApiError, MAX_IDS_PER_REQUEST, type ServerClient } from "../server/serverClient";
import { pathKey } from "./pathKey";
import type { ReconcileDeps } from "./reconcileDeps";
import type { PassTree } from "./reconcileTree";
import type { SyncRecord } from "./syncRecord";

/** Which channel a start asks for. */
export interface ReconcileRequest {
  organizationId: string;
  vaultId?: string;
  vaultName: string;
  seedIfEmpty: boolean;
}

/** A start that could not connect the folder; the message is the one to show. */
export class ReconcileError extends Error {
  override name = "ReconcileError";
}

export const OTHER_CHANNEL = "This folder syncs with another channel, so it was not connected to this one.";
export const NO_LONGER_SHARED = "The channel this folder syncs with is no longer shared with you.";
export const NOT_SHARED = "This channel is not shared with you.";
export const NOTHING_SHARED = "Nothing in this workspace is shared with you yet.";

/** True when the workspace lists the channel, or its list cannot be read; a 403 lists none. */
async function listedInWorkspace(client: ServerClient, orgId: string, vaultId: string): Promise<boolean> {
  try {
    return (await listOrganisationVaults(client, orgId)).some((v) => v.id === vaultId);
  } catch (error) {
    return !(error instanceof ApiError && error.status === 403);
  }
}

/**
 * The channel a start connects: the one asked for, else the record's, else the workspace's first
 * of `shared` (the channels of the request's workspace shared with the user). Throws
 * `ReconcileError` when the folder cannot be connected; for the recorded channel no longer shared,
 * this computer's copies of what the user can no longer read go first.
 */
export async function chooseChannel(
  d: ReconcileDeps,
  request: ReconcileRequest,
  record: Partial<Pick<SyncRecord, "serverVaultId" | "organizationId">> & Pick<SyncRecord, "baseline">,
  shared: string[],
  tree: PassTree,
): Promise<string> {
  const recorded = record.serverVaultId || undefined;
  const org = request.organizationId;
  let chosen: string;
  if (request.vaultId !== undefined) {
    if (recorded !== undefined && recorded !== request.vaultId) throw new ReconcileError(OTHER_CHANNEL);
    if (!shared.includes(request.vaultId)) {
      if (recorded === request.vaultId) {
        await removeLostCopies(d, recorded, record.baseline, tree);
        throw new ReconcileError(NO_LONGER_SHARED);
      }
      throw new ReconcileError(NOT_SHARED);
    }
    chosen = request.vaultId;
  } else {
    if (recorded !== undefined && !shared.includes(recorded)) {
      const lost =
        record.organizationId === org || (!record.organizationId && (await listedInWorkspace(d.client, org, recorded)));
      if (lost) {
        await removeLostCopies(d, recorded, record.baseline, tree);
        throw new ReconcileError(NO_LONGER_SHARED);
      }
    }
    const first = recorded !== undefined && shared.includes(recorded) ? recorded : shared[0];
    if (first === undefined) throw new ReconcileError(NOTHING_SHARED);
    chosen = first;
  }
  return chosen;
}
/** Removes the notes of a channel no longer shared that the server says the user can no longer read. */
export async function removeLostCopies(
  deps: ReconcileDeps,
  vaultId: string,
  baseline: Record<string, string>,
  tree: PassTree,
): Promise<void> {
  const onDisk = new Set(tree.notes.map(pathKey));
  const notes = Object.entries(baseline)
    .filter(([, path]) => onDisk.has(pathKey(path)))
    .map(([docId, path]) => ({ docId, path }));
  const gone = new Set<string>();
  try {
    for (let i = 0; i < notes.length; i += MAX_IDS_PER_REQUEST) {
      const ids = notes.slice(i, i + MAX_IDS_PER_REQUEST).map((n) => n.docId);
      for (const id of await accessCheck(deps.client, vaultId, ids)) gone.add(id);
    }
  } catch (error) {
    console.warn(`[registry] lost vault: no answer from access-check, nothing removed (${String(error)})`);
    return;
  }
  const removed = notes.filter((n) => gone.has(n.docId));
  if (removed.length > 0) await deps.removeAccessLost?.(removed);
}
