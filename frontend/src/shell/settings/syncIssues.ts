/**
 * The Sync page's issue list as far as the store and the host's statistics show it: notes the
 * server has no row for yet, a refused channel and leftover edit history; with the text that
 * "Copy details" puts on the clipboard.
 */
import { formatSize } from "./channelChecks";

export type IssueRemedy = "open" | "reveal" | "copy";
export type Safety = "only-here" | "on-server" | "both" | "unknown";

export const SAFETY_TEXTS: Record<Safety, string> = {
  "only-here": "On this computer only. The server has no confirmed copy of it.",
  "on-server": "On the server. What failed was writing it onto this computer.",
  both: "On this computer and on the server.",
  unknown: "Not known. Tavlen cannot confirm right now where a copy exists.",
};

export interface Issue {
  key: string;
  docId: string | null;
  path: string | null;
  kind: "unregistered" | "no-access" | "orphan-history";
  severity: "error" | "warn";
  title: string;
  why: string;
  remedies: IssueRemedy[];
  meaning: string;
  next: string;
  fixes: string[];
  safety: Safety;
  facts: { label: string; value: string; copyable: boolean }[];
  autoRetries: boolean;
}

export interface IssueInputs {
  syncOn: boolean;
  signedIn: boolean;
  syncStatus: string;
  /** The progress phase of a bulk run, or null. */
  phase: string | null;
  /** Every local note path. */
  notePaths: readonly string[];
  docIdByPath: Readonly<Record<string, string>>;
  orphanHistory: { docs: number; bytes: number } | null;
  owner: { name: string; email: string } | null;
}

const BULK = new Set(["registering", "uploading", "downloading"]);
const STILL = new Set(["offline", "connecting", "error", "no-access"]);
/** How many unregistered notes are listed; the rest are only counted. */
export const UNREGISTERED_SHOWN = 50;

const notesWord = (n: number) => `${n.toLocaleString("en-US")} ${n === 1 ? "note" : "notes"}`;

/** Paths of local notes the server has no row for, every one of them. */
export function unregisteredPaths(inputs: IssueInputs): string[] {
  if (!inputs.syncOn || !inputs.signedIn || (inputs.phase !== null && BULK.has(inputs.phase))) return [];
  if (STILL.has(inputs.syncStatus)) return [];
  return inputs.notePaths.filter((p) => inputs.docIdByPath[p] === undefined);
}

/** The issues, errors first, then those without a path, then by path and key. */
export function gatherIssues(inputs: IssueInputs): Issue[] {
  const issues: Issue[] = [];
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
      remedies: ["copy"],
      meaning:
        "The server answered that this account may no longer open this channel. Nothing moves in either direction until it may.",
      next: "Nothing until access is granted. Tavlen keeps asking, and will resume on its own the moment the answer changes.",
      fixes: ["Ask the channel's owner to share it with you again."],
      safety: "only-here",
      facts: [
        { label: "Channel", value: "Access refused by the server", copyable: false },
        ...(owner !== null ? [{ label: "Owner", value: `${owner.name} (${owner.email})`, copyable: true }] : []),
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
      remedies: ["open", "reveal", "copy"],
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
      remedies: ["copy"],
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
  return issues.sort(
    (a, b) =>
      rank(a) - rank(b) ||
      (a.path === null ? 0 : 1) - (b.path === null ? 0 : 1) ||
      (a.path ?? "").localeCompare(b.path ?? "") ||
      a.key.localeCompare(b.key),
  );
}

/** A remedy applies when it has what it needs: open and reveal need a path. */
export const remedyApplies = (issue: Issue, remedy: IssueRemedy) => remedy === "copy" || issue.path !== null;

/** The text "Copy details" puts on the clipboard for one issue. */
export function issueText(issue: Issue, host: string | null): string {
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
    `server ${host ?? "(kept on this computer)"}`,
  ].join("\n");
}
