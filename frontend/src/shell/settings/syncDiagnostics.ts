/**
 * The text "Copy diagnostics" puts on the clipboard: who and where (app version, platform, server,
 * channel and its ids), the verdict with its headline and detail, the counts, each pipeline stage,
 * each issue and the channel's statistics, one fact a line, for a support request.
 */
import { formatSize } from "./channelChecks";
import type { GlanceStats } from "./SyncGlance";
import type { Stage } from "./syncPipeline";
import type { SyncCounts } from "./syncVerdict";

export interface DiagnosticIssue {
  severity: string;
  kind: string;
  code?: string | null;
  docId: string | null;
  path: string | null;
  why: string;
}

export interface DiagnosticInputs {
  version: string | null;
  platform: string;
  /** The server's host, null for a channel kept on this computer. */
  host: string | null;
  channel: string | null;
  orgId: string | null;
  channelId: string | null;
  verdict: string;
  headline: string;
  detail: string;
  /** Null when sync is off for the channel. */
  counts: SyncCounts | null;
  stages: readonly Stage[];
  issues: readonly DiagnosticIssue[];
  stats: GlanceStats | null;
}

const KEPT_HERE = "(kept on this computer)";
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const or = (v: string | null | undefined, none = "(none)") => (v === null || v === undefined || v === "" ? none : v);

function statLines(s: GlanceStats | null): string[] {
  if (s === null) return ["  (not available)"];
  const sized = (label: string, part: { count?: number; bytes?: number } | undefined) =>
    `  ${label}: ${num(part?.count).toLocaleString("en-US")} (${formatSize(num(part?.bytes))})`;
  return [
    sized("notes", s.notes),
    `  folders: ${num(s.folders).toLocaleString("en-US")}`,
    sized("attachments", s.attachments),
    sized("other files", s.otherFiles),
    `  tags: ${num(s.tags).toLocaleString("en-US")}`,
    `  links: ${num(s.links).toLocaleString("en-US")}`,
    `  broken links: ${num(s.brokenLinks).toLocaleString("en-US")}`,
    `  index: ${formatSize(num(s.index?.bytes))}`,
    `  history: ${formatSize(num(s.history?.bytes))}`,
  ];
}

/** The diagnostics, lines joined with "\n". */
export function diagnosticsText(d: DiagnosticInputs): string {
  const c = d.counts;
  const lines = [
    "Tavlen channel sync status",
    `app: ${or(d.version, "(unknown)")}`,
    `platform: ${d.platform}`,
    `server: ${or(d.host, KEPT_HERE)}`,
    `channel: ${or(d.channel)}`,
    `org id: ${or(d.orgId)}`,
    `collection id: ${or(d.channelId)}`,
    "",
    `verdict: ${d.verdict}`,
    `headline: ${d.headline}`,
    d.detail,
    "counts:",
    c === null
      ? "  (sync is off for this channel)"
      : `  total=${c.total} synced=${c.synced} pending=${c.pending} failed=${c.failed} unsynced=${c.unsynced} unreported=${c.unreported}`,
    "stages:",
    ...d.stages.map((s) => `  ${s.id} [${s.state}] ${s.headline}: ${s.detail}`),
    `issues (${d.issues.length}):`,
    ...(d.issues.length === 0
      ? ["  (none)"]
      : d.issues.flatMap((i) => [
          `  [${i.severity}] ${i.kind} code=${or(i.code)} doc=${or(i.docId)} path=${or(i.path)}`,
          `    ${i.why}`,
        ])),
    "stats:",
    ...statLines(d.stats),
  ];
  return lines.join("\n");
}
