/**
 * The folders bound here for the signed-in account's server, as the folder actions read them: a
 * channel's folder, and every bound folder but one (those a rename, move or delete must leave be).
 * May call only the bound folders' records.
 */
import { boundFolders } from "./boundFolders";
import { serverOf, type FolderWork } from "./folderWork";

/** Readers of the bound folders, over the folder work. */
export function boundHere(w: FolderWork) {
  const folderOf = (vaultId: string) => boundFolders(serverOf(w))[vaultId];
  const othersThan = (path: string) => Object.values(boundFolders(serverOf(w))).filter((p) => p !== path);
  return { folderOf, othersThan };
}
