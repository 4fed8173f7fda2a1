/**
 * The channel checks as the page shows them: the table of the sixteen checks the host runs (group,
 * label, texts, severity, actions), the reading of the host's report, the summary line, the texts of
 * a row, and the per-channel ignore list kept in local storage. Pure apart from the storage calls.
 */

export type Severity = "error" | "warn" | "info";
export type CheckGroup = "files" | "names" | "links" | "storage";
export type ItemAction = "open" | "reveal" | "delete" | "export-copy" | "reset-history";
export type BulkAction = "rebuild-index" | "empty-trash" | "reclaim" | "sync-now";

export interface CheckDef {
  id: string;
  group: CheckGroup;
  label: string;
  looksFor: string;
  why: string;
  fixes: string[];
  severity: Severity;
  actions: ItemAction[];
  bulk?: BulkAction;
  sized?: boolean;
}

export interface CheckItem {
  path: string;
  docId: string | null;
  detail: string | null;
  bytes: number | null;
}

export interface CheckResult {
  id: string;
  count: number;
  items: CheckItem[];
  bytes: number | null;
}

export interface CheckReport {
  computedAt: number;
  results: CheckResult[];
}

export const GROUPS: { id: CheckGroup; label: string }[] = [
  { id: "files", label: "Files" },
  { id: "names", label: "Names & paths" },
  { id: "links", label: "Links" },
  { id: "storage", label: "Storage" },
];

export const CHECKS: CheckDef[] = [
  {
    id: "empty-notes",
    group: "files",
    severity: "info",
    label: "Empty notes",
    looksFor: "Notes whose file is 0 bytes.",
    why: "An empty note syncs fine, but a note that used to have text and is now empty usually means a save that never landed or a file another app truncated.",
    fixes: [
      "Open the note. If it should have content, restore it from Versioning.",
      "Delete notes you never filled in.",
    ],
    actions: ["open", "reveal", "delete"],
  },
  {
    id: "unreadable-notes",
    group: "files",
    severity: "error",
    label: "Unreadable notes",
    looksFor: "Note files that are not valid text (not UTF-8, or binary).",
    why: "Tavlen cannot open, index or sync a note it cannot read as text. These files are skipped silently everywhere else, so this is the only place you will see them.",
    fixes: [
      "Open the file in a text editor and save it as UTF-8.",
      "If it is not really a note (an image or export with a .md name), move it out of the channel or rename it.",
    ],
    actions: ["reveal", "export-copy", "delete"],
  },
  {
    id: "bad-frontmatter",
    group: "files",
    severity: "warn",
    label: "Broken properties block",
    looksFor:
      "A note that starts with --- but the properties block never closes, or holds lines that are not key: value.",
    why: "Properties Tavlen cannot read are shown as plain text and never touched, so nothing is lost, but tags and dates in that block will not be found by search or filters.",
    fixes: [
      "Open the note and close the block with a line containing only ---.",
      "Keep one property per line as key: value.",
    ],
    actions: ["open", "reveal"],
  },
  {
    id: "oversized-notes",
    group: "files",
    severity: "error",
    sized: true,
    label: "Notes over the size limit",
    looksFor: "Notes over 10 MB, the most the server accepts for one note.",
    why: "A note this size cannot be uploaded, so its only copy is on this computer. Large notes are almost always pasted images or data tables.",
    fixes: [
      "Move big images and files into attachments and link to them.",
      "Split the note, or save a copy outside the channel and shorten it.",
    ],
    actions: ["open", "reveal", "export-copy"],
  },
  {
    id: "stale-index",
    group: "files",
    severity: "warn",
    bulk: "rebuild-index",
    label: "Search index out of date",
    looksFor: "Notes that changed on disk after they were last indexed, or whose file is gone.",
    why: "Search, tags, backlinks and the graph read the index, so a stale row means results that miss recent edits or point at a file that no longer exists.",
    fixes: ["Rebuild the index. It reads every note again and takes a few seconds."],
    actions: ["open", "reveal"],
  },
  {
    id: "unindexed-markdown",
    group: "files",
    severity: "warn",
    bulk: "rebuild-index",
    label: "Markdown not picked up",
    looksFor: "Markdown files on disk that have no entry in the index.",
    why: "A file the index never saw is invisible to search and is not synced. Usually one that was copied in while Tavlen was not running.",
    fixes: ["Rebuild the index, then Sync now to register them."],
    actions: ["reveal"],
  },
  {
    id: "case-collisions",
    group: "names",
    severity: "error",
    label: "Names that differ only by case",
    looksFor:
      "Two paths that are the same once you ignore upper and lower case, or the way an accent is spelt (a Mac stores é as two characters, Windows as one).",
    why: "On a Mac or Windows these are ONE file; on the server and on Linux they are two. That mismatch is the single most common cause of a note that keeps re-syncing forever.",
    fixes: ["Rename one of the pair so the names differ by more than case."],
    actions: ["reveal"],
  },
  {
    id: "shared-files",
    group: "names",
    severity: "error",
    label: "Notes sharing one file",
    looksFor: "Two or more notes this computer syncs that are one file on its disk.",
    why: "Each is its own note on the server, but here they are one file, so an edit to one can overwrite the other. On a Mac this is a name registered twice with its accents spelt two ways.",
    fixes: [
      "Nothing is changed for you: Tavlen will not pick which note is the real one.",
      "On a Windows or Linux computer they are two files: keep the one you want there and delete the other.",
      "If no one in the channel uses Windows or Linux, copy the details and send them to Orvek.",
    ],
    actions: ["reveal"],
  },
  {
    id: "illegal-names",
    group: "names",
    severity: "warn",
    label: "Names Windows cannot use",
    looksFor:
      'Names containing \\ / : * ? " < > | or a control character, ending in a dot or a space, or names Windows keeps for itself such as CON or NUL.',
    why: "A teammate on Windows cannot create these files, so their channel silently misses them.",
    fixes: [
      "Rename the file or folder; each one says why.",
      "Until it is renamed, one that is not on the server yet is not sent to it.",
    ],
    actions: ["reveal"],
  },
  {
    id: "long-paths",
    group: "names",
    severity: "info",
    label: "Very long paths",
    looksFor: "Paths longer than 200 characters from the top of the channel.",
    why: "Windows and some backup tools refuse paths past 260 characters in total.",
    fixes: ["Shorten the folder or file name."],
    actions: ["reveal"],
  },
  {
    id: "duplicate-titles",
    group: "names",
    severity: "info",
    label: "Notes with the same title",
    looksFor: "Two or more notes sharing one title.",
    why: "A [[wikilink]] to that title is ambiguous, so it may open a different note than you meant.",
    fixes: ["Give one of them a more specific title, or link by path."],
    actions: ["open", "reveal"],
  },
  {
    id: "broken-links",
    group: "links",
    severity: "info",
    label: "Links to missing notes",
    looksFor: "[[wikilinks]] that point at no note in the channel.",
    why: "Clicking one creates a new empty note instead of opening what you meant.",
    fixes: ["Open the note and fix the link, or create the missing note."],
    actions: ["open"],
  },
  {
    id: "missing-embeds",
    group: "links",
    severity: "warn",
    label: "Missing images and attachments",
    looksFor: "![[embeds]] and ![](images) whose file is not in the channel.",
    why: "The note shows a broken image. Usually the file was never copied in, or was deleted from attachments while a note still used it.",
    fixes: ["Drop the file back into the note, or remove the embed."],
    actions: ["open"],
  },
  {
    id: "heavy-history",
    group: "storage",
    severity: "warn",
    sized: true,
    label: "Notes with heavy edit history",
    looksFor: "Notes whose edit history on this computer is many times the size of the note itself.",
    why: "History this large slows opening and syncing the note and can push it over the server's limit even when the text is small.",
    fixes: ["Reset the note's history. It keeps the text and starts a fresh history on every computer."],
    actions: ["open", "reset-history"],
  },
  {
    id: "orphan-history",
    group: "storage",
    severity: "info",
    bulk: "reclaim",
    sized: true,
    label: "Leftover edit history",
    looksFor: "Edit history for notes this channel no longer has.",
    why: "It only takes up space. Nothing you can see depends on it.",
    fixes: ["Reclaim it."],
    actions: [],
  },
  {
    id: "trash",
    group: "storage",
    severity: "info",
    bulk: "empty-trash",
    sized: true,
    label: "Recovery copies of deleted notes",
    looksFor: "Copies Tavlen keeps in .context/trash when a note is deleted.",
    why: "They are your safety net for an accidental delete, and they take up space until emptied.",
    fixes: ["Empty the trash when you are sure you do not need them."],
    actions: ["reveal"],
  },
];

export const ITEM_ACTION_LABELS: Record<ItemAction, string> = {
  open: "Open",
  reveal: "Reveal",
  delete: "Delete",
  "export-copy": "Save a copy",
  "reset-history": "Reset history",
};

export const BULK_LABELS: Record<BulkAction, string> = {
  "rebuild-index": "Rebuild index",
  "empty-trash": "Empty trash",
  reclaim: "Reclaim",
  "sync-now": "Sync now",
};

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);
const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

/** The host's report as the page reads it; null when it is not one. Malformed entries are dropped. */
export function readReport(raw: unknown): CheckReport | null {
  if (raw === null || typeof raw !== "object") return null;
  const { computedAt, results } = raw as { computedAt?: unknown; results?: unknown };
  if (!Array.isArray(results)) return null;
  const read: CheckResult[] = [];
  for (const r of results as Record<string, unknown>[]) {
    if (r === null || typeof r !== "object" || text(r.id) === null) continue;
    const items = Array.isArray(r.items) ? (r.items as Record<string, unknown>[]) : [];
    read.push({
      id: r.id as string,
      count: num(r.count) ?? 0,
      bytes: num(r.bytes),
      items: items
        .filter((i) => i !== null && typeof i === "object" && text(i.path) !== null)
        .map((i) => ({ path: i.path as string, docId: text(i.docId), detail: text(i.detail), bytes: num(i.bytes) })),
    });
  }
  return { computedAt: num(computedAt) ?? 0, results: read };
}

export type RowState = "not-run" | "passed" | "failing";

export const rowState = (result: CheckResult | undefined): RowState =>
  result === undefined ? "not-run" : result.count > 0 ? "failing" : "passed";

export interface Summary {
  headline: string;
  tone: "bad" | "warn" | "good";
}

/** The head of the list over the checks that are not ignored-and-failing. */
export function summarize(report: CheckReport, ignored: ReadonlySet<string>): Summary {
  const byId = new Map(report.results.map((r) => [r.id, r]));
  let total = 0;
  let errors = 0;
  let warnings = 0;
  let infos = 0;
  let notRun = 0;
  for (const check of CHECKS) {
    const state = rowState(byId.get(check.id));
    if (state === "failing" && ignored.has(check.id)) continue;
    total += 1;
    if (state === "not-run") notRun += 1;
    if (state !== "failing") continue;
    if (check.severity === "error") errors += 1;
    else if (check.severity === "warn") warnings += 1;
    else infos += 1;
  }
  const look = errors + warnings;
  const passed = total - look - infos;
  let headline =
    look === 0
      ? infos === 0
        ? `All ${total} checks passed`
        : `${passed} of ${total} checks passed · ${infos} housekeeping`
      : `${look} ${look === 1 ? "check needs" : "checks need"} a look${infos > 0 ? ` · ${infos} housekeeping` : ""}`;
  if (notRun > 0) headline += ` · ${notRun} not run`;
  return { headline, tone: errors > 0 ? "bad" : warnings > 0 ? "warn" : "good" };
}

/** The why text up to its first sentence end (`.`, `!` or `?` followed by a space or the end). */
export function firstSentence(why: string): string {
  const end = /[.!?](\s|$)/.exec(why);
  return end === null ? why : why.slice(0, end.index + 1);
}

/** A path of at most `max` characters: its first half, "…", and its last part. */
export function shortenPath(path: string, max = 52): string {
  const chars = Array.from(path);
  if (chars.length <= max) return path;
  const head = Math.floor((max - 1) / 2);
  return `${chars.slice(0, head).join("")}…${chars.slice(chars.length - (max - 1 - head)).join("")}`;
}

/** "0 B", "{n} B", "{n} KB" (whole, with separators), "{x.x} MB", else "{x.x} GB". */
export function formatSize(bytes: number): string {
  if (bytes <= 0) return "0 B";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024).toLocaleString("en-US")} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The line under an opened row before or after its items: the trash's sets, or "and {n} more". */
export function itemsNote(result: CheckResult): { before: string | null; after: string | null } {
  if (result.id === "trash") {
    const sets = result.items.length;
    const setsText = `${sets}${sets >= 25 ? " or more" : ""} ${sets === 1 ? "recovery set" : "recovery sets"}`;
    return { before: `${plural(result.count, "file", "files")} in ${setsText}.`, after: null };
  }
  const more = result.count - result.items.length;
  return { before: null, after: more > 0 ? `and ${more} more` : null };
}

/** The item actions an item offers: "Reset history" only with a document id. */
export const itemActions = (check: CheckDef, item: CheckItem): ItemAction[] =>
  check.actions.filter((a) => a !== "reset-history" || item.docId !== null);

// ---- the ignore list ----

export interface IgnoreList {
  checks: string[];
  issues: string[];
}

export const ignoreKey = (folder: string) => `context.healthIgnored:${folder}`;

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/** The channel's ignore list; a missing or unreadable entry reads as two empty lists. */
export function readIgnored(storage: Pick<Storage, "getItem">, folder: string): IgnoreList {
  try {
    const raw = storage.getItem(ignoreKey(folder));
    if (raw === null) return { checks: [], issues: [] };
    const parsed = JSON.parse(raw) as { checks?: unknown; issues?: unknown } | null;
    return { checks: texts(parsed?.checks), issues: texts(parsed?.issues) };
  } catch {
    return { checks: [], issues: [] };
  }
}

/** Writes the list, or removes the entry when both lists are empty. */
export function writeIgnored(storage: Pick<Storage, "setItem" | "removeItem">, folder: string, list: IgnoreList) {
  if (list.checks.length === 0 && list.issues.length === 0) storage.removeItem(ignoreKey(folder));
  else storage.setItem(ignoreKey(folder), JSON.stringify(list));
}

/** The list with the check ignored (`on`) or shown again. */
export function withCheckIgnored(list: IgnoreList, id: string, on: boolean): IgnoreList {
  const rest = list.checks.filter((c) => c !== id);
  return { ...list, checks: on ? [...rest, id] : rest };
}
