/**
 * The pictures sync of a channel's session: a `PictureSync` over the host's picture commands and
 * the account's client, whose reports become the session's notices. Made once the channel's first
 * reconcile succeeded (the registry then knows the server channel and its folders).
 */
import type { NoticeOptions, NoticeTone } from "../bridge/notices";
import { fileKindOf, type FileTypeList } from "../native/fileTypes";
import type { VaultGuard } from "../native/guard";
import type { ServerClient } from "../server/serverClient";
import type { ChannelGate } from "./channelGate";
import { refusedMovesNotice } from "./channelRegistry";
import type { SessionPictures } from "./channelSyncSession";
import { accidentNotice } from "./closedDeletes";
import { PictureSync } from "./pictureSync";
import { hostPictureDeps } from "./pictureSyncHost";

const CAP_WORDS = "Pictures and PDFs sync up to 20 MB each.";
const STORAGE_WORDS =
  "This workspace has used its storage, so new pictures and PDFs are not synced. Deleting pictures or notes makes room.";

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");

/** The notice for pictures too large to sync. */
function tooLargeNotice(paths: string[]): string {
  if (paths.length === 1)
    return `"${nameOf(paths[0])}" is larger than 20 MB, so it stays on this computer and is not synced. ${CAP_WORDS}`;
  return `${paths.length} pictures are larger than 20 MB, so they stay on this computer and are not synced. ${CAP_WORDS}`;
}

/** The sentence for a picture changed on two computers: where this computer's version went. */
function conflictCopyNotice(path: string, copy: string, synced: boolean | null): string {
  const tail =
    synced === true
      ? " Everyone who can see the folder has both."
      : synced === false
        ? " It stays on this computer and is not synced."
        : "";
  return `"${path}" was changed on this computer and on another before they synced. Both are kept: your version is now "${nameOf(copy)}", beside it.${tail}`;
}

const copiesHeldNotice = (n: number) =>
  `${n} files on this computer differ from your team's files of the same names, and this computer has no record of either being agreed. Nothing was copied or changed: that many at once looks like this computer's sync record went missing. Each file stays as it is here.`;

/** Server channels whose storage notice this page run has shown. */
const storageTold = new Set<string>();

interface SessionPicturesOptions {
  client: ServerClient;
  vaultId: string;
  guard: VaultGuard;
  gate: ChannelGate;
  channelPath: string;
  isCurrent(): boolean;
  folderIdOf(path: string): string | null | undefined;
  fileTypes(): FileTypeList;
  agreedGitHead(): string | undefined;
  tell(text: string, tone: NoticeTone, options?: NoticeOptions): void;
  /** Shows a channel-relative folder in the file manager. */
  reveal(path: string): void;
}

/** The session's handle on a picture sync, with the registry's questions about folders. */
export interface ChannelPictures extends SessionPictures {
  sync: PictureSync;
  agreedIdsUnder(folder: string): Promise<string[]>;
  onlyAgreedUnder(folder: string): Promise<boolean>;
  picturesLeaving(moves: { from: string; to: string }[], removals: string[]): Promise<void>;
}

/** Makes the channel's picture sync and turns its reports into notices. */
export function sessionPictures(o: SessionPicturesOptions): ChannelPictures {
  const sync = new PictureSync(
    hostPictureDeps({
      client: o.client,
      vaultId: o.vaultId,
      guard: o.guard,
      gate: o.gate,
      isCurrent: o.isCurrent,
      folderIdOf: o.folderIdOf,
      fileTypes: o.fileTypes,
      agreedGitHead: o.agreedGitHead,
      channelPath: o.channelPath,
      onDeletionsHeld: (count, accident) => o.tell(accidentNotice(accident, count), "error"),
      onTooLarge: (paths) => o.tell(tooLargeNotice(paths), "error"),
      onConflictCopy: ({ path, copy, synced }) =>
        o.tell(conflictCopyNotice(path, copy, synced), "neutral", {
          sticky: true,
          action: { label: "Show both", run: () => o.reveal(parentOf(copy)) },
        }),
      onMovesRefused: (moves) => o.tell(refusedMovesNotice(moves), "error"),
      onCopiesHeld: (n) => o.tell(copiesHeldNotice(n), "error"),
      onStorageFull: (message) => {
        if (storageTold.has(o.vaultId)) return;
        storageTold.add(o.vaultId);
        o.tell(message.trim() || STORAGE_WORDS, "error");
      },
    }),
  );
  return {
    sync,
    // Passes asked for in a burst (a registry pull after each teammate's upload) run once, after it.
    reconcile: () => sync.scheduleReconcile(),
    filesChanged: (changes) => {
      const types = o.fileTypes();
      if (changes.some((c) => c.kind === "tree" || fileKindOf(types, c.path) === "file")) sync.scheduleReconcile();
    },
    serverChanged: () => sync.serverChanged(),
    accessChanged: () => sync.accessChanged(),
    agreedIdsUnder: (folder) => sync.agreedIdsUnder(folder),
    onlyAgreedUnder: (folder) => sync.onlyAgreedUnder(folder),
    picturesLeaving: (moves, removals) => sync.picturesLeaving({ moves, removals }),
    stop: () => sync.stop(),
  };
}
