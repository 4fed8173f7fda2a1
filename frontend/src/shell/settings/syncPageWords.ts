/**
 * The texts of the channel's Sync page that need no React: the toasts of its maintenance
 * actions, the note checker's suggestions and its verdict.
 */
import { PRODUCT_NAME } from "../common/product";
import type { DocFacts } from "../../sync/screenSyncManager";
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

/** What the page reads to tell which documents' edit history is still the channel's. */
interface HistoryOwners {
  docIdByPath: ReadonlyMap<string, string>;
  titles: readonly { id: string; path: string }[];
  openNote: { id: string | null; path: string } | null;
}

/**
 * The documents whose edit history is the channel's, by id with a note path: every document the
 * registry maps, every local note's own id (a note not registered yet still has its history here)
 * and the open note's, even when its file is gone. A reclaim keeps exactly these, and the
 * statistics and checks are given them as the live documents, so what they count as reclaimable
 * is what a reclaim takes.
 */
export function liveHistory(state: HistoryOwners): Record<string, string> {
  const live = new Map<string, string>();
  const add = (id: string | null, path: string) => id && !live.has(id) && live.set(id, path);
  for (const [path, id] of state.docIdByPath) add(id, path);
  for (const t of state.titles) add(t.id, t.path);
  if (state.openNote !== null) add(state.openNote.id, state.openNote.path);
  return Object.fromEntries(live);
}

/** The documents whose edit history a reclaim keeps: those of `liveHistory`. */
export function historyToKeep(state: HistoryOwners): string[] {
  return Object.keys(liveHistory(state));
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
  /** The title of the note's row under Needs attention, or null. */
  issue: string | null;
  /** What the session knows of the note (all false and null while sync is off). */
  facts: DocFacts;
}

export const NO_DOC_FACTS: DocFacts = {
  pushed: false,
  queued: false,
  diverged: false,
  permanentFailure: null,
  emptyEverywhere: false,
};

/**
 * What the checker reads of the session for a note in `state`: a note the sync reports synced had
 * its content confirmed by the server, so it counts as on the server even where the session has
 * not marked it pushed (a note downloaded, or sent through its live session).
 */
export function checkedFacts(facts: DocFacts | null, state: string | null): DocFacts {
  const known = facts ?? NO_DOC_FACTS;
  return state === "synced" && !known.pushed ? { ...known, pushed: true } : known;
}

/** The note checker's verdict line: the first that holds. */
export function noteVerdict(look: NoteLook): string {
  const f = look.facts;
  if (!look.exists) return "There is no file at this path.";
  if (!look.synced) return "This folder does not sync, so this note lives on this computer only.";
  if (look.issue !== null) return `${look.issue}. See Needs attention above for what to do.`;
  if (f.permanentFailure !== null) return `${PRODUCT_NAME} stopped trying to sync this note: ${f.permanentFailure}`;
  if (f.queued) return "Waiting to be pushed. It is in the queue for the next sync pass.";
  if (f.diverged) return "Has edits the server may not have yet; the next sync pass will send them.";
  if (look.state === "synced" && f.pushed) return "Synced. The server confirmed this note's content.";
  if (look.state === null && f.pushed) return "On the server; nothing about it has changed since this app launched.";
  if (look.docId === null) return "The server does not know this note yet.";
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
function noteStateLabel(look: NoteLook): string {
  if (look.facts.permanentFailure !== null) return "Stopped trying";
  if (look.state !== null && STATE_LABELS[look.state]) return STATE_LABELS[look.state];
  return look.facts.emptyEverywhere ? "Empty here and on the server" : "Nothing reported yet";
}

/** What the checker measured besides the sync state; null for what it could not learn. */
export interface NoteMeasures {
  bytes: number | null;
  /** The note's modification time in ms. */
  modified: number | null;
  historyBytes: number | null;
}

const yesNo = (on: boolean) => (on ? "Yes" : "No");

/** The checker's facts, in the order shown and copied. */
export function noteFacts(look: NoteLook, m: NoteMeasures): { label: string; value: string }[] {
  const f = look.facts;
  return [
    { label: "State", value: noteStateLabel(look) },
    { label: "On server", value: yesNo(f.pushed) },
    { label: "Waiting to push", value: yesNo(f.queued) },
    { label: "Has unsent edits", value: yesNo(f.diverged) },
    { label: "Size", value: m.bytes === null ? "Not measured" : formatSize(m.bytes) },
    {
      label: "Modified",
      value:
        m.modified === null
          ? "Unknown"
          : new Date(m.modified).toLocaleString("en-GB", { dateStyle: "medium", timeStyle: "short" }),
    },
    { label: "History size", value: m.historyBytes === null ? "Unknown" : formatSize(m.historyBytes) },
    { label: "Doc id", value: look.docId ?? "Not registered" },
  ];
}

/** What "Copy facts" copies: the path, the verdict, a blank line and one line per fact. */
export function noteFactsText(path: string, look: NoteLook, m: NoteMeasures): string {
  const lines = noteFacts(look, m).map((f) => `${f.label}: ${f.value}`);
  return [`${PRODUCT_NAME}: ${path}`, noteVerdict(look), "", ...lines].join("\n");
}

/** The per-note limit's badge of a file of `bytes`: over it, near it (from 8 MB), or none. */
export function limitBadge(bytes: number): "over the limit" | "near the limit" | null {
  if (bytes > 10_485_760) return "over the limit";
  if (bytes >= 8_388_608) return "near the limit";
  return null;
}
