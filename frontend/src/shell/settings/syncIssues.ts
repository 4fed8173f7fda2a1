/**
 * The Sync page's issue list: the sync engine's failures, notes the server has no row for yet, a
 * refused channel and leftover edit history, gathered once each by key and sorted; with the text
 * that "Copy details" puts on the clipboard.
 */
import { isBusyPhase } from "../../bridge/vaultScopes";
import type { SyncFailures } from "../../sync/channelSyncSession";
import { formatSize } from "./channelChecks";
import { failureIssues, type FailureContext } from "./syncFailureIssues";
import { ownerName } from "./syncIssueWords";
import type { Issue, IssueRemedy, Safety } from "./syncIssue";

export const SAFETY_TEXTS: Record<Safety, string> = {
  "only-here": "On this computer only. The server has no confirmed copy of it.",
  "on-server": "On the server. What failed was writing it onto this computer.",
  both: "On this computer and on the server.",
  unknown: "Not known. Tavlen cannot confirm right now where a copy exists.",
};

export interface IssueInputs {
  syncOn: boolean;
  signedIn: boolean;
  syncStatus: string;
  /** The progress phase of a bulk run, or null. */
  phase: string | null;
  /** Every local note path. */
  notePaths: readonly string[];
  docIdByPath: ReadonlyMap<string, string>;
  orphanHistory: { docs: number; bytes: number } | null;
  owner: { name: string; email: string } | null;
  /** The sync engine's failure lists; none when left out. */
  failures?: SyncFailures;
  /** Sizes from the statistics and who the viewer is, for the failures' texts. */
  noteBytes?: FailureContext["noteBytes"];
  historyBytes?: FailureContext["historyBytes"];
  viewerIsOwner?: boolean;
}

const STILL = new Set(["offline", "connecting", "error", "no-access"]);
/** How many unregistered notes are listed; the rest are only counted. */
export const UNREGISTERED_SHOWN = 50;

const notesWord = (n: number) => `${n.toLocaleString("en-US")} ${n === 1 ? "note" : "notes"}`;

/** Paths of local notes the server has no row for and no failure names, every one of them. */
export function unregisteredPaths(inputs: IssueInputs): string[] {
  if (!inputs.syncOn || !inputs.signedIn || (inputs.phase !== null && isBusyPhase(inputs.phase))) return [];
  if (STILL.has(inputs.syncStatus)) return [];
  const failed = new Set([
    ...(inputs.failures?.registry ?? []).map((f) => f.path),
    ...(inputs.failures?.content ?? []).map((f) => f.relPath),
  ]);
  return inputs.notePaths.filter((p) => !inputs.docIdByPath.has(p) && !failed.has(p));
}

/** The issues, errors first, then those without a path, then by path and key. */
export function gatherIssues(inputs: IssueInputs): Issue[] {
  const issues: Issue[] = [];
  if (inputs.syncOn && inputs.failures !== undefined)
    issues.push(
      ...failureIssues(inputs.failures, {
        noteBytes: inputs.noteBytes ?? (() => null),
        historyBytes: inputs.historyBytes ?? (() => null),
        owner: inputs.owner,
        viewerIsOwner: inputs.viewerIsOwner ?? false,
      }),
    );
  if (inputs.syncOn && inputs.signedIn && inputs.syncStatus === "no-access") {
    const owner = inputs.owner;
    issues.push({
      key: "vault:no-access",
      docId: null,
      path: null,
      kind: "no-access",
      severity: "error",
      title: "No access to this channel",
      why: "The server refused this computer's access for this channel, so nothing is uploading or downloading. Ask the channel's owner to share it with you again.",
      remedies: ["contact", "copy"],
      code: null,
      meaning:
        "The server answered that this account may no longer open this channel. Nothing moves in either direction until it may.",
      next: "Nothing until access is granted. Tavlen keeps asking, and will resume on its own the moment the answer changes.",
      fixes: ["Ask the channel's owner to share it with you again."],
      safety: "only-here",
      facts: [
        { label: "Channel", value: "Access refused by the server", copyable: false },
        ...(owner !== null ? [{ label: "Owner", value: `${ownerName(owner)} (${owner.email})`, copyable: true }] : []),
      ],
      autoRetries: true,
    });
  }
  for (const path of unregisteredPaths(inputs).slice(0, UNREGISTERED_SHOWN)) {
    issues.push({
      key: `unregistered:${path}`,
      docId: null,
      path,
      kind: "unregistered",
      severity: "warn",
      title: "Not on the server yet",
      why: "This note exists only on this computer: the server has no row for it, and nothing has reported a failure. A sync run should pick it up.",
      remedies: ["retry", "open", "reveal"],
      code: null,
      meaning:
        "The server has no row for this note yet, so its content has nowhere to go. Nothing has failed; it has not been registered so far.",
      next: "Registers on the next sync pass, then its content uploads straight after.",
      fixes: ["Wait for the next sync pass, or choose Sync now.", "Open it to check it is the note you expect."],
      safety: "only-here",
      facts: [{ label: "Path", value: path, copyable: true }],
      autoRetries: true,
    });
  }
  const orphans = inputs.orphanHistory;
  if (orphans !== null && orphans.docs > 0) {
    issues.push({
      key: "history:orphans",
      docId: null,
      path: null,
      kind: "orphan-history",
      severity: "warn",
      title: "Reclaimable edit history",
      why: `This channel's index on this computer still holds edit history for ${notesWord(orphans.docs)} it no longer has. Reclaiming it frees the space and changes nothing you can see.`,
      remedies: ["reclaim"],
      code: null,
      meaning:
        "Notes that were deleted or moved out of the channel left their edit history behind in this computer's index.",
      next: "Nothing. It sits there taking up space until you reclaim it.",
      fixes: ["Reclaim the space once you no longer need the old history."],
      safety: "both",
      facts: [
        { label: "Leftover notes", value: orphans.docs.toLocaleString("en-US"), copyable: false },
        { label: "Space used", value: formatSize(orphans.bytes), copyable: false },
      ],
      autoRetries: false,
    });
  }
  const rank = (i: Issue) => (i.severity === "error" ? 0 : 1);
  const seen = new Set<string>();
  return issues
    .filter((i) => !seen.has(i.key) && seen.add(i.key) !== undefined)
    .sort(
      (a, b) =>
        rank(a) - rank(b) ||
        (a.path === null ? 0 : 1) - (b.path === null ? 0 : 1) ||
        (a.path ?? "").localeCompare(b.path ?? "") ||
        a.key.localeCompare(b.key),
    );
}

const NEEDS_DOC = new Set<IssueRemedy>(["retry", "reset"]);
const NEEDS_PATH = new Set<IssueRemedy>(["open", "reveal", "delete", "save-copy", "reregister"]);

/** A remedy applies when it has what it needs: retry and reset a document id; open, reveal, delete, save a copy and re-register a path. */
export const remedyApplies = (issue: Issue, remedy: IssueRemedy) =>
  NEEDS_DOC.has(remedy) ? issue.docId !== null : NEEDS_PATH.has(remedy) ? issue.path !== null : true;

/** The text "Copy details" puts on the clipboard for one issue; `version` is the app's, when known. */
export function issueText(issue: Issue, host: string | null, version: string | null = null): string {
  return [
    `Tavlen: ${issue.title}`,
    ...(issue.path !== null ? [issue.path] : []),
    "",
    issue.why,
    "",
    "What this means",
    issue.meaning,
    "What Tavlen does next",
    issue.next,
    "What you can do",
    ...issue.fixes.map((f) => `- ${f}`),
    "Where your content is",
    SAFETY_TEXTS[issue.safety],
    "Details",
    ...issue.facts.map((f) => `${f.label}: ${f.value}`),
    `app ${version ?? "(unknown)"} · server ${host ?? "(kept on this computer)"}`,
  ].join("\n");
}
