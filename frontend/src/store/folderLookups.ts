/**
 * What the host tells about a folder without changing anything: a channel folder's identity
 * record, and the folder recorded on this computer for a workspace. Both read as none on a failure.
 */
import { getWorkspaceFolder, peekVaultStamp } from "../native/commands";
import { workspaceKeyOf, type FolderWork } from "./folderWork";

/** The identity record of a folder; unreadable counts as none. */
export async function readStamp(path: string): Promise<VaultStamp | null> {
  try {
    return ((await peekVaultStamp(path)) as VaultStamp | null) ?? null;
  } catch {
    return null;
  }
}

/** The identity record fields the page reads (null when absent). */
export interface VaultStamp {
  organizationId: string | null;
  serverVaultId: string | null;
  accountUserId: string | null;
  server: string | null;
  detachedFrom: Record<string, unknown> | null;
  broughtIn: unknown;
}

/** The workspace's folder recorded here, or null (a failure to read counts as none). */
export async function workspaceFolderOf(w: FolderWork, orgId: string): Promise<string | null> {
  try {
    const key = workspaceKeyOf(w, orgId) as unknown as string;
    return ((await getWorkspaceFolder(key)) as string | null) ?? null;
  } catch (error) {
    console.warn("[workspace folder] couldn't read the record", error);
    return null;
  }
}
