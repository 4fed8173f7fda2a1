/**
 * The texts of the channel's Sync page that need no React: the toasts of its maintenance
 * actions, the note checker's suggestions and its verdict.
 */
import { formatSize } from "./channelChecks";

const grouped = (n: number) => Math.round(n).toLocaleString("en-US");

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The confirmations of the upkeep actions, on the Sync page and among the checks' bulk actions. */
export const UPKEEP = {
  trash: {
    title: "Empty the recovery copies?",
    confirm: "Empty trash",
    tone: "danger",
    body: "Tavlen keeps a copy of every note it deletes. Emptying them frees the space and removes your safety net for those deletes. Notes still in the channel are untouched.",
  },
  rebuild: {
    title: "Rebuild the search index?",
    confirm: "Rebuild",
    tone: "accent",
    body: "Reads every note again and builds search, tags and backlinks from scratch. Search may be briefly incomplete while it runs. Your notes are not touched.",
  },
} as const;

/** The toast after emptying the recovery copies, from the host's {filesRemoved, bytesFreed}. */
export function trashToast(answer: unknown): string {
  const { filesRemoved, bytesFreed } = (answer ?? {}) as { filesRemoved?: unknown; bytesFreed?: unknown };
  const n = count(filesRemoved);
  if (n === 0) return "Nothing to empty";
  return `Removed ${grouped(n)} ${n === 1 ? "copy" : "copies"} · ${formatSize(count(bytesFreed))} freed`;
}

/**
 * The documents whose edit history a reclaim keeps: every document the registry maps, every local
 * note's own id (a note not registered yet still has its history here) and the open note's.
 */
export function historyToKeep(state: {
  docIdByPath: Readonly<Record<string, string>>;
  titles: readonly { id: string }[];
  openNote: { id: string | null } | null;
}): string[] {
  const keep = new Set(Object.values(state.docIdByPath));
  for (const t of state.titles) if (t.id) keep.add(t.id);
  if (state.openNote?.id) keep.add(state.openNote.id);
  return [...keep];
}

interface Titled {
  path: string;
  title: string;
}

/** Up to 8 notes whose path or title holds `typed`, case ignored; none for an empty text. */
export function noteSuggestions<T extends Titled>(notes: readonly T[], typed: string): T[] {
  const needle = typed.trim().toLowerCase();
  if (needle === "") return [];
  return notes
    .filter((n) => n.path.toLowerCase().includes(needle) || n.title.toLowerCase().includes(needle))
    .slice(0, 8);
}

/** What the note checker knows of one note. */
export interface NoteLook {
  exists: boolean;
  synced: boolean;
  docId: string | null;
  state: string | null;
}

/** The note checker's verdict line. */
export function noteVerdict(look: NoteLook): string {
  if (!look.exists) return "There is no file at this path.";
  if (!look.synced) return "This folder does not sync, so this note lives on this computer only.";
  if (look.docId === null) return "The server does not know this note yet.";
  if (look.state === "queued") return "Waiting to be pushed. It is in the queue for the next sync pass.";
  if (look.state === "synced") return "Synced. The server confirmed this note's content.";
  return "Not confirmed yet. Nothing has reported this note's content as stored on the server.";
}

const STATE_LABELS: Record<string, string> = {
  synced: "Synced",
  syncing: "Syncing",
  queued: "Queued",
  error: "Failed",
  unsynced: "Not on the server",
};

/** The checker's State fact. */
export const noteStateLabel = (state: string | null) =>
  (state !== null && STATE_LABELS[state]) || "Nothing reported yet";

/** The per-note limit's badge of a file of `bytes`: over it, near it (from 8 MB), or none. */
export function limitBadge(bytes: number): "over the limit" | "near the limit" | null {
  if (bytes > 10_485_760) return "over the limit";
  if (bytes >= 8_388_608) return "near the limit";
  return null;
}
