/**
 * What a channel's picture sync needs, made of the host's picture commands (the writing ones
 * through the channel gate), the account's REST client and what the registry knows.
 */
import * as commands from "../native/commands";
import { sha256Hex } from "../native/sha256Hex";
import type { FileTypeList } from "../native/fileTypes";
import type { VaultGuard } from "../native/guard";
import * as endpoints from "../server/endpoints";
import type { ServerClient } from "../server/serverClient";
import type { ChannelGate } from "./channelGate";
import { diskDeleteAccident, type DiskDeleteSignature } from "./closedDeletes";
import type { ServerPicture } from "./pictureDecision";
import type { PictureCensus, PictureSyncDeps } from "./pictureSyncDeps";
import { PictureWrites } from "./pictureSyncBatches";
import { pictureSyncRecordText, readPictureSyncRecord } from "./pictureSyncRecord";

type Listeners = Pick<
  PictureSyncDeps,
  | "onCopiesHeld"
  | "onDeletionsHeld"
  | "onMovesRefused"
  | "onTooLarge"
  | "onConflictCopy"
  | "onStorageFull"
  | "onRefusedChanged"
>;

export interface HostPictureOptions extends Listeners {
  client: ServerClient;
  vaultId: string;
  guard: VaultGuard;
  gate: ChannelGate;
  isCurrent(): boolean;
  /** The registry's folder id of a path (any case); null for the top level; undefined when not registered. */
  folderIdOf(folderPath: string): string | null | undefined;
  fileTypes(): FileTypeList;
  /** The git head agreed at the last pass, when the channel has one. */
  agreedGitHead(): string | undefined;
  channelPath?: string;
  now?(): number;
}

/** The server's record of a picture, or null when it is not one. */
function serverPicture(row: Record<string, unknown>): ServerPicture | null {
  if (typeof row.id !== "string" || typeof row.path !== "string" || typeof row.sha256 !== "string") return null;
  const folderId = typeof row.folderId === "string" ? row.folderId : null;
  return { id: row.id, path: row.path, sha256: row.sha256.toLowerCase(), size: Number(row.size) || 0, folderId };
}

/** The dependencies of a `PictureSync` for one channel open in the host. */
export function hostPictureDeps(o: HostPictureOptions): PictureSyncDeps {
  const { client, guard, gate } = o;
  // Pictures coming down are written many to a call.
  const writes = new PictureWrites((batch) => gate.run(() => commands.pictureWriteMany(batch, guard)));
  return {
    isCurrent: o.isCurrent,
    listServer: async () =>
      (await endpoints.listVaultPictures(client, o.vaultId)).flatMap((row) => serverPicture(row) ?? []),
    census: async (known) => (await commands.pictureCensus(known, guard)) as PictureCensus,
    readLocal: (path) => gate.run(() => commands.pictureRead(path, guard)),
    readLocalMany: (paths) => gate.run(() => commands.pictureReadMany(paths, guard)),
    writeLocal: (relPath, bytes, expectedSha) => writes.write({ relPath, expectedSha, bytes }),
    trashLocal: async (path, sha, stamp) =>
      (await gate.run(() => commands.pictureTrash(path, sha, stamp, guard))) === true,
    moveLocal: async (from, to, sha) => (await gate.run(() => commands.pictureMove(from, to, sha, guard))) === true,
    upload: (folderId, name, bytes) => endpoints.uploadPicture(client, o.vaultId, folderId, name, bytes),
    replace: (id, bytes, expectedSha) => endpoints.replacePicture(client, id, bytes, expectedSha),
    remove: (id, sha) => endpoints.deletePicture(client, id, sha),
    move: (id, folderId, name, sha) => endpoints.movePicture(client, id, folderId, name, sha),
    download: (id) => endpoints.downloadPicture(client, id),
    folderIdOf: o.folderIdOf,
    dirExists: async (dir) => dir === "" || (await commands.pictureDirExists(dir, guard)),
    loadRecord: async () => {
      const stored = await commands.pictureRecordRead(guard);
      return readPictureSyncRecord(typeof stored === "string" ? stored : null);
    },
    saveRecord: async (record) => {
      await gate.run(() => commands.pictureRecordWrite(pictureSyncRecordText(record), guard));
    },
    stamp: () => new Date(o.now?.() ?? Date.now()).toISOString().replace(/[:.]/g, "-"),
    fileTypes: o.fileTypes,
    sha256: sha256Hex,
    computerName: () => commands.computerName(),
    deletionSignature: async (paths) => {
      const signature = (await commands.diskDeleteSignature(paths, guard)) as DiskDeleteSignature | null;
      return { accident: diskDeleteAccident(signature, o.agreedGitHead()), evicted: signature?.evicted ?? [] };
    },
    channelPath: o.channelPath,
    now: o.now,
    onCopiesHeld: o.onCopiesHeld,
    onDeletionsHeld: o.onDeletionsHeld,
    onMovesRefused: o.onMovesRefused,
    onTooLarge: o.onTooLarge,
    onConflictCopy: o.onConflictCopy,
    onStorageFull: o.onStorageFull,
    onRefusedChanged: o.onRefusedChanged,
  };
}
