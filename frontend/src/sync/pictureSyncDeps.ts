/**
 * What a channel's picture sync needs of this computer, the server and the engine
 * (`PictureSyncDeps`), and the shapes they answer in: the census of the files on disk and the moves
 * the server refused. Types only; `pictureSyncHost.ts` gives the host's part.
 */
import type { FileTypeList } from "../native/fileTypes";
import type { PictureWriteAnswer } from "../server/serverClient";
import type { DiskDeleteAccident } from "./closedDeletes";
import type { ServerPicture } from "./pictureDecision";
import type { ReadAnswer } from "./pictureSyncBatches";
import type { PictureSyncRecord } from "./pictureSyncRecord";
import type { RefusedPicture } from "./pictureSyncRefused";

/** A file the census found: its path, size, modification time and hash. */
export interface CensusFile {
  path: string;
  size: number;
  mtimeMs: number;
  sha256: string;
}

/** The census of the channel's files of kind "file". */
export interface PictureCensus {
  pictures: CensusFile[];
  tooBig: string[];
  /** Files that could not be hashed and folders that could not be listed (ending in "/"). */
  unreadable?: string[];
}

/** A move done here that the server refused. */
export interface RefusedPictureMove {
  from: string;
  to: string;
  words: string;
  /** True when the file was put back at its old path. */
  back: boolean;
}

/** What a pass needs of this computer, the server and the engine. */
export interface PictureSyncDeps {
  isCurrent(): boolean;
  listServer(): Promise<ServerPicture[]>;
  census(known: CensusFile[]): Promise<PictureCensus>;
  readLocal(path: string): Promise<Uint8Array>;
  /** Each file's bytes, or why it could not be read, in order. */
  readLocalMany(paths: string[]): Promise<ReadAnswer[]>;
  /** "written", or the host's other answer ("exists", "changed"). */
  writeLocal(path: string, bytes: Uint8Array, expectedSha: string | null): Promise<string>;
  trashLocal(path: string, sha: string, stamp: string): Promise<boolean>;
  moveLocal(from: string, to: string, sha: string): Promise<boolean>;
  upload(folderId: string | null, name: string, bytes: Uint8Array): Promise<PictureWriteAnswer>;
  replace(id: string, bytes: Uint8Array, expectedSha: string): Promise<PictureWriteAnswer>;
  remove(id: string, sha: string): Promise<PictureWriteAnswer>;
  move(id: string, folderId: string | null, name: string, sha: string): Promise<PictureWriteAnswer>;
  download(id: string): Promise<Uint8Array>;
  /** The registry's id of a folder (any case); null for the top level; undefined when not registered. */
  folderIdOf(folderPath: string): string | null | undefined;
  dirExists(folderPath: string): Promise<boolean>;
  loadRecord(): Promise<PictureSyncRecord>;
  saveRecord(record: PictureSyncRecord): Promise<void>;
  /** The current time in ISO form with ":" and "." replaced by "-". */
  stamp(): string;
  fileTypes(): FileTypeList;
  sha256(bytes: Uint8Array): Promise<string>;
  computerName(): Promise<string>;
  /** The accident check before deleting for everyone: an accident, and the files a cloud provider took off. */
  deletionSignature(paths: string[]): Promise<{ accident: DiskDeleteAccident | null; evicted: string[] }>;
  /** The channel's folder, under which the process-wide refused list keeps its files. */
  channelPath?: string;
  now?(): number;
  onCopiesHeld?(count: number): void;
  onDeletionsHeld?(count: number, accident: DiskDeleteAccident): void;
  onMovesRefused?(moves: RefusedPictureMove[]): void;
  onTooLarge?(paths: string[]): void;
  onConflictCopy?(copy: { path: string; copy: string; synced: boolean }): void;
  onStorageFull?(message: string): void;
  onRefusedChanged?(files: RefusedPicture[]): void;
}
