/**
 * The Sync page's issues made from the sync engine's failure lists: notes too large for the
 * server, uploads that failed, and registry failures (a registry that cannot be read, notes and
 * folders the server would not register, notes the server has that could not be written here,
 * and notes left on disk). Each carries its explanation, remedies and facts.
 */
import type { SyncFailures } from "../../sync/channelSyncSession";
import { formatSize } from "./channelChecks";
import type { Issue, IssueFact, IssueRemedy } from "./syncIssue";

type RegistryFailure = SyncFailures["registry"][number];
type ContentFailure = SyncFailures["content"][number];

/** What the failure issues read besides the failures. */
export interface FailureContext {
  /** A note's file size from the statistics, when measured. */
  noteBytes(path: string): number | null;
  /** A note's edit history size from the statistics, when measured. */
  historyBytes(docId: string): number | null;
  owner: { name: string; email: string } | null;
  viewerIsOwner: boolean;
}

const DEFAULT_CAP_MB = 10;
const MB = 1_048_576;

const fact = (label: string, value: string, copyable = true): IssueFact => ({ label, value, copyable });

/** Path and Doc id first where known, the given facts, then the server code and the raw reason. */
function factsOf(path: string | null, docId: string | null, middle: IssueFact[], code: string | null, reason: string) {
  return [
    ...(path !== null && path !== "" ? [fact("Path", path)] : []),
    ...(docId !== null ? [fact("Doc id", docId)] : []),
    ...middle,
    ...(code !== null ? [fact("Server code", code)] : []),
    fact("Raw reason", reason),
  ];
}

/** The reason as a sentence: its first letter capitalised and a full stop when it has no end mark. */
function asSentence(reason: string): string {
  const text = reason.trim();
  if (text === "") return text;
  const capital = text[0]!.toUpperCase() + text.slice(1);
  return /[.!?]$/.test(capital) ? capital : `${capital}.`;
}

/** The sizes a too-large refusal names: "({size} MB[ of edit history]; the limit is {cap} MB)". */
function tooLargeSizes(reason: string): { sizeMb: number; history: boolean; capMb: number } | null {
  const m = /\((\d+(?:\.\d+)?) MB( of edit history)?; the limit is (\d+(?:\.\d+)?) MB\)/.exec(reason);
  if (m === null) return null;
  return { sizeMb: Number(m[1]), history: m[2] !== undefined, capMb: Number(m[3]) };
}

function tooLargeIssue(f: ContentFailure, ctx: FailureContext): Issue {
  const sizes = tooLargeSizes(f.reason);
  const capMb = sizes?.capMb ?? DEFAULT_CAP_MB;
  const cap = capMb * MB;
  const fileBytes = ctx.noteBytes(f.relPath);
  const historyBytes = ctx.historyBytes(f.docId);
  let cause: "history" | "file" | "unknown" = sizes === null ? "unknown" : sizes.history ? "history" : "file";
  // What the statistics measured wins over the reason's words.
  if (fileBytes !== null && fileBytes > cap) cause = "file";
  else if (fileBytes !== null && historyBytes !== null && historyBytes > cap) cause = "history";
  const measured = cause === "file" ? fileBytes : cause === "history" ? historyBytes : null;
  const named = sizes !== null && sizes.history === (cause === "history") ? `${sizes.sizeMb.toFixed(1)} MB` : null;
  const size = measured !== null ? formatSize(measured) : named;
  const why =
    cause === "history"
      ? `This note's edit history is ${size ?? "over the limit"}; the server accepts up to ${capMb} MB per note. The note's own text is not the problem.`
      : cause === "file"
        ? `This note is ${size ?? "over the limit"}; the server accepts up to ${capMb} MB. It has to get smaller before it can sync.`
        : `The server refused this note as too large: ${f.reason}`;
  const remedies: IssueRemedy[] =
    cause === "history"
      ? ["reset", "open", "reveal", "save-copy", "delete", "copy"]
      : ["open", "reveal", "save-copy", "reset", "delete", "copy"];
  return {
    key: `content:${f.docId}`,
    docId: f.docId,
    path: f.relPath,
    kind: "too-large",
    severity: "error",
    title: "Too large to sync",
    why,
    remedies,
    code: null,
    meaning:
      cause === "history"
        ? "Every edit made to this note is kept as its history, and that history has grown past what the server takes for one note. Resetting the history keeps the text and drops the edits behind it."
        : "The server takes notes up to a fixed size. This one is past it, so its content stays on this computer until it is smaller.",
    next: "Nothing. Tavlen will not retry until the note is smaller.",
    fixes:
      cause === "history"
        ? [
            "Reset the note's history to keep its text and drop the edits behind it.",
            "Save a copy outside the channel first if you want to keep it as it is.",
          ]
        : [
            "Split the note or move large parts out of it.",
            "Save a copy outside the channel, or delete it if you don't need it here.",
          ],
    safety: "only-here",
    facts: factsOf(
      f.relPath,
      f.docId,
      [
        fact("Size", size ?? "Not measured on this page", false),
        fact("Limit", `${capMb} MB per note`, false),
        fact("History size", historyBytes !== null ? formatSize(historyBytes) : "Not measured on this page", false),
      ],
      null,
      f.reason,
    ),
    autoRetries: false,
  };
}

/** The opening of a failed upload's meaning, chosen from its reason. */
function uploadExplanation(reason: string): string {
  const r = reason.trim().toLowerCase();
  const has = (...words: string[]) => words.some((w) => r.includes(w));
  if (r.startsWith("open failed"))
    return "Tavlen could not open this note's copy on this computer to send it, so nothing was uploaded. That is usually a file permission problem or a note the index and the disk disagree about.";
  if (has("did not respond to the initial sync"))
    return "The connection opened, but the server never sent back what it already holds for this note. Tavlen refuses to upload before it has read the server's copy, because uploading first is how two versions of a note end up merged into one doubled note. Usually the server was unreachable or too slow.";
  if (has("did not acknowledge the content"))
    return "The content was sent, but the server never confirmed it had stored it. Tavlen will not call a note synced on a guess, so it is reported as failed. A dropped connection or an overloaded server both look like this.";
  if (r === "no-access" || has("403", "forbidden"))
    return "The server refused this note: your access to it is view-only, or it has been withdrawn. Nothing you type here will reach the server until access is restored.";
  if (r === "deleted" || has("404", "not found"))
    return "The server has no row for this note any more. It was deleted there while this computer still held it. Your copy is untouched on disk.";
  if (r === "too-large" || has("too large"))
    return "The server refused this note because it is over the per-note size limit.";
  if (has("401", "unauthor"))
    return "The server did not accept this computer's sign-in. Signing out and back in usually clears it.";
  if (/(^|\D)5\d\d(\D|$)/.test(r) || has("internal server error"))
    return "The server hit an error of its own while storing this note.";
  if (has("timed out", "timeout")) return "The server took too long to answer, so Tavlen stopped waiting.";
  if (has("failed to fetch", "load failed", "network", "econnrefused", "enotfound", "socket"))
    return "This computer could not reach the server, so nothing was sent.";
  if (r === "error") return "The connection Tavlen opened for this note failed before the content landed.";
  return `Tavlen recorded: ${reason}`;
}

function uploadIssue(f: ContentFailure): Issue {
  return {
    key: `content:${f.docId}`,
    docId: f.docId,
    path: f.relPath,
    kind: "upload-failed",
    severity: "error",
    title: "Couldn't upload",
    why: `This note's content did not reach the server. ${asSentence(f.reason)} Its only copy is on this computer.`,
    remedies: ["retry", "open", "reveal", "save-copy", "copy"],
    code: null,
    meaning: `${uploadExplanation(f.reason)} The note itself is safe: it is written to disk on this computer exactly as you left it. What failed is the copy going to the server, so your other computers and your teammates do not have it yet.`,
    next: "Tavlen retries on the next connect, and again the next time the file changes.",
    fixes: [
      "Retry now if you want it to go straight away.",
      "Check you are online and that the server is reachable.",
      "Save a copy outside the channel if this is work you cannot afford to lose while it is only on this computer.",
    ],
    safety: "only-here",
    facts: factsOf(f.relPath, f.docId, [], null, f.reason),
    autoRetries: true,
  };
}

/** What a registry refusal's code means for a note or folder. */
function codeMeaning(code: string | null, item: string, owner: string | null): string {
  switch (code) {
    case "no_write_access":
      return `Your access to this folder is view-only, so the server refused to create the ${item}.${owner !== null ? ` Ask ${owner} for edit access.` : ""}`;
    case "root_frozen":
      return `This channel's top level is locked, so new items can only be created inside a folder. Move this ${item} into one and it will register.`;
    case "plan_storage_limit":
      return `This workspace is past 110% of its storage allowance, so the server refused a new ${item}. Notes already synced keep syncing; this one waits until there is room.`;
    case "path_folder_mismatch":
      return `The folder this ${item} sits in on disk and the folder the server has recorded for it disagree, so the server refused the request rather than guess which one is right.`;
    case "doc_id_conflict":
      return `This ${item}'s id already belongs to a different channel on the server, so it cannot be created here under the same id.`;
    case "doc_id_deleted":
      return `This ${item}'s id named a note that was deleted on the server while the ${item} was being registered, so nothing was created. On the next sync it registers as a new note.`;
    case null:
      return "The server did not say why.";
    default:
      return `The server answered with "${code}".`;
  }
}

function registryIssue(f: RegistryFailure, ctx: FailureContext): Issue {
  const path = f.path === "" ? null : f.path;
  const docId = f.docId ?? null;
  const code = f.code ?? null;
  const base = { docId, path, severity: "error" as const, code, autoRetries: true };
  const facts = factsOf(path, docId, [], code, f.reason);
  if (f.kind === "pull")
    return {
      ...base,
      key: "registry-pull-failed",
      kind: "register-failed",
      title: "New notes and changes to folders are not syncing",
      why: `Tavlen cannot load this channel's list of notes and folders from the server (last error: ${f.reason}). Edits to notes already here still sync.`,
      remedies: ["copy"],
      meaning:
        "The list of notes and folders tells this computer what exists on the server. Until it loads again, notes added or moved elsewhere do not arrive here and new notes here are not registered.",
      next: "Tavlen tries again on the next change, reconnect or Sync now, and this clears once it works.",
      fixes: ["Check you are online and that the server is reachable.", "Use Sync now to try again straight away."],
      safety: "both",
      facts,
    };
  if (f.kind === "materialize" || f.kind === "inbound")
    return {
      ...base,
      key: `registry:${f.kind}:${f.path}`,
      kind: "materialize-failed",
      title: "Couldn't write this to disk",
      why: `The server has this note, but it could not be written into your channel folder. ${f.reason}`,
      remedies: ["retry", "reveal", "copy"],
      meaning:
        "Writing the server's copy into the channel folder failed on this computer. The server's copy is whole; only this computer's file is missing or out of date.",
      next: "Tavlen tries again on the next sync pass.",
      fixes: ["Check that the folder can be written to and the disk has room.", "Retry once the cause is gone."],
      safety: "on-server",
      facts,
    };
  if (f.kind === "orphan")
    return {
      ...base,
      key: `registry:orphan:${f.path}`,
      kind: "left-behind",
      title: "Left on disk, not on the server",
      why: `${asSentence(f.reason)} It was left on disk rather than removed, because this computer may hold the only copy. Open it to check, then delete it if you don't need it.`,
      remedies: ["open", "reveal", "reregister", "save-copy", "delete", "copy"],
      meaning:
        "The server no longer lists this note, but its file is still in the channel folder here. Tavlen keeps it rather than guess whether it is the only copy.",
      next: "Nothing. Tavlen will not remove it and will not re-upload it on its own.",
      fixes: [
        "Open it to check what it holds.",
        "Re-register it to put it back on the server for everyone.",
        "Delete it if you don't need it.",
      ],
      safety: "only-here",
      facts,
      autoRetries: false,
    };
  const item = f.kind === "folder" ? "folder" : "note";
  const ownerName = ctx.owner === null ? null : ctx.owner.name.trim() || ctx.owner.email;
  const contact: IssueRemedy[] = ctx.viewerIsOwner ? [] : ["contact"];
  if (code === "path_taken")
    return {
      ...base,
      key: `registry:${f.kind}:${f.path}`,
      kind: "register-failed",
      title: "Something you can't open is at this path",
      why: `The server already has something at this path that you can't open, so this ${item} stays on this computer and doesn't sync. Your files here are untouched.`,
      remedies: ["reveal", ...contact, "copy"],
      meaning: `Someone else's ${item} sits at the same path on the server, shared in a way that leaves you out. Two items cannot share a path, so this one waits here.`,
      next: "Tavlen tries again on each sync, and it syncs once you can open what is there.",
      fixes: [
        "Ask the channel's owner for access to what is there.",
        `Or rename this ${item} so it no longer clashes.`,
      ],
      safety: "only-here",
      facts,
    };
  return {
    ...base,
    key: `registry:${f.kind}:${f.path}`,
    kind: "register-failed",
    title: item === "folder" ? "Folder couldn't be registered" : "Couldn't be registered",
    why: `The server has no row for this ${item}, so nothing under it can sync. ${asSentence(f.reason)}`,
    remedies: [
      "retry",
      ...(item === "note" ? (["open"] as const) : []),
      "reveal",
      ...(code === "no_write_access" ? contact : []),
      "copy",
    ],
    meaning: codeMeaning(code, item, code === "no_write_access" ? ownerName : null),
    next: "Tavlen tries again on the next registry pass, which runs on every sync and whenever the folder changes.",
    fixes: [`Retry once the cause is gone.`, `Reveal the ${item} to check where it sits in the channel.`],
    safety: "only-here",
    facts,
  };
}

/** The issues of the failure lists, content failures first; a later failure of the same key is dropped. */
export function failureIssues(failures: SyncFailures, ctx: FailureContext): Issue[] {
  return [
    ...failures.content.map((f) => (f.permanent === true ? tooLargeIssue(f, ctx) : uploadIssue(f))),
    ...failures.registry.map((f) => registryIssue(f, ctx)),
  ];
}
