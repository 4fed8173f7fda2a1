/**
 * The bring-in run as the store holds it: the plan the user confirmed (which folders come into
 * the workspace, and whether each stays, moves or is copied), one row per folder with its
 * progress, what each left behind, and what the user may do about a row that did not finish.
 * The confirmation and progress views read `bringIn` from the store and call the actions of
 * `BringInActions`; the run itself is in `bringIn.ts`.
 */

/** How a folder comes into the workspace's folder: left where it is (already inside it), moved
 * there, or copied there with the original left where it was. */
export type BringInHow = "stays" | "moves" | "copied";

/** One folder of the plan: it becomes a channel called `name`, its folder going from `from` to `to`. */
export interface BringInChannel {
  name: string;
  from: string;
  /** The channel's folder once in: directly inside the workspace's folder (`from` for `stays`). */
  to: string;
  how: { kind: BringInHow };
  /** The folder's size, from the check's census. */
  bytes: number;
}

/** A folder of the plan that cannot be brought in, and why (a whole sentence). */
interface BringInRefusal {
  name: string;
  from: string;
  why: string;
}

/** Who sees the new channels: only the user, or everyone in the workspace (with edit access). */
export type BringInSharing = "only-me" | "everyone";

/** What the user confirmed in the bring-in dialog. */
export interface BringInPlan {
  channels: BringInChannel[];
  refused: BringInRefusal[];
  sharing: BringInSharing;
}

/**
 * Where a row stands. `queued` has not started; `arriving` is being moved or copied in;
 * `uploading` is becoming a channel and sending its notes; `done` is a channel that syncs;
 * `waiting` is in its place and will sync once the server can be reached; `failed` and
 * `no-space` stopped (see `actions`); `refused` was never started (see `why`).
 */
type BringInRowState = "queued" | "arriving" | "uploading" | "done" | "waiting" | "failed" | "no-space" | "refused";

/** What the user may do about a row that stopped: run it again, drop it from the run, or run it
 * again leaving the one file that could not be copied (`file`) behind. */
type BringInRowAction = "try-again" | "leave-it-out" | "leave-file-out";

/** One folder of the run. Rows are told apart by `from`. */
export interface BringInRow {
  name: string;
  state: BringInRowState;
  actions: BringInRowAction[];
  /** True only between a successful move and the first upload of the channel's notes. */
  canMoveBack: boolean;
  from: string;
  /** The folder's place once it arrived (or where it is headed). */
  to: string;
  /** Files of the folder that stay on this computer and are not brought in. */
  leftOut: string[];
  /** What happened that the user should know: a copy in place of a move, files left out. */
  note: string | null;
  /** Why the row stopped or was refused, as a whole sentence. */
  why: string | null;
  /** The one file that could not be copied, when that is why the row stopped. */
  file: string | null;
  /** The new channel's id, once it is made. */
  id: string | null;
}

/** The bring-in run on screen: its workspace, the confirmed plan and the rows as they stand. */
interface BringInRun {
  orgId: string;
  plan: BringInPlan;
  rows: BringInRow[];
  /** True while rows are still being worked through. */
  running: boolean;
}

/**
 * Files of one kind that stay on this computer, as the host's check sorts them: `kind` is the
 * host's label for them ("files over 20 MB", "notes over 10 MB", "text files that are not UTF-8",
 * "dot files", "files with no extension", "links", a bare ending such as ".exe", or a type the
 * workspace's plan leaves out, "<ending> (not on your plan)"). `files` lists them by path inside
 * the folder, when the host lists them.
 */
export interface FileGroup {
  kind: string;
  count: number;
  files?: { path: string; bytes: number }[];
}

/** A folder looked at for bringing in: its size, and why it cannot come in, if it cannot. */
export interface FolderToBringIn {
  path: string;
  name: string;
  bytes: number;
  notes: number;
  /** Why it cannot be brought in; null when it can, or when it is already a channel's folder. */
  refusal: string | null;
  /** The file-sync service keeping the folder, or null. */
  cloud: string | null;
  /** "Obsidian Sync", "git" or a file-sync service's name, from the host's check; else null. */
  syncTool: string | null;
  /** The channel whose folder it already is, or null. */
  channel: { name: string; workspace: string } | null;
  /** Its files that stay on this computer, by kind. */
  filesThatStay: FileGroup[];
  /** The names of folders inside it that are passed over (".git", ".obsidian", "node_modules"...). */
  skippedFolders: string[];
}

/** What the bring-in dialog shows of a chosen folder: it, its subfolders and the workspace. */
export interface FolderLook {
  chosen: FolderToBringIn & { obsidian: boolean };
  /** Notes lying directly in the chosen folder, outside any subfolder. */
  looseNotes: number;
  subfolders: FolderToBringIn[];
  workspace: { name: string; folder: string };
}

/** Where syncing a workspace kept on this computer stands. */
type LocalWorkspaceStep = "sign-in" | "running" | "done" | "partly" | "failed";

/** The sync of one local workspace (by its folder): its step, why it failed, and its rows. */
export interface LocalWorkspaceSync {
  path: string;
  step: LocalWorkspaceStep;
  message: string | null;
  rows: BringInRow[];
}

/** The store's actions on the bring-in run and on syncing a local workspace. */
export interface BringInActions {
  /** Describes a chosen folder and its subfolders for the bring-in dialog. */
  lookAtFolderToBringIn(orgId: string, path: string): Promise<FolderLook>;
  /**
   * Runs the plan into workspace `orgId`: moves or copies each folder in, one at a time, and makes
   * each a channel; `leftOut` holds, by `from`, the files a copied folder leaves behind. Answers
   * the rows at the end (also kept in `bringIn`). Refuses before anything moves.
   */
  bringFoldersIn(orgId: string, plan: BringInPlan, leftOut?: Record<string, string[]>): Promise<BringInRow[]>;
  /** Runs the row of `from` again; with `leaveFileOut`, that file is left behind this time. */
  retryBringInRow(from: string, options?: { leaveFileOut?: string }): Promise<BringInRow>;
  /** Puts a moved folder back where it came from (only while `canMoveBack`); its row leaves the run. */
  moveBackBringInRow(from: string): Promise<void>;
  /** Drops the row of `from` from the run; nothing more is done with its folder. */
  leaveOutOfBringIn(from: string): void;
  /** Forgets a finished run. */
  clearBringIn(): void;
  /** Syncs the local workspace kept at `path` to a workspace of this account. */
  syncLocalWorkspace(path: string): Promise<LocalWorkspaceSync>;
}

/** The store state of the bring-in run and of local workspaces being synced. */
export interface BringInStateSlice {
  /** The bring-in run on screen, or null. */
  bringIn: BringInRun | null;
  /** The syncs of local workspaces, by folder. */
  localWorkspaceSyncs: Record<string, LocalWorkspaceSync>;
}

export const initialBringInState = (): BringInStateSlice => ({ bringIn: null, localWorkspaceSyncs: {} });
