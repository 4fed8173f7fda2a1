/**
 * The Sync page's pipeline: five stages from the files on disk to the server's copy, each with its
 * state, headline and detail, from the channel's statistics and the page's verdict.
 */
import type { SyncCounts, Verdict } from "./syncVerdict";

export type StageState = "ok" | "warn" | "error" | "busy" | "off";

export interface Stage {
  id: "disk" | "index" | "history" | "connection" | "server";
  label: string;
  state: StageState;
  headline: string;
  detail: string;
}

/** The fields of the host's channel statistics the pipeline reads; any may be missing. */
export interface PipelineStats {
  notes?: { count?: number };
  folders?: number;
  attachments?: { count?: number };
  otherFiles?: { count?: number };
  tags?: number;
  links?: number;
  brokenLinks?: number;
  history?: { docs?: number; orphanDocs?: number };
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const grouped = (n: number) => n.toLocaleString("en-US");
const plural = (n: number, word: string, many = `${word}s`) => `${grouped(n)} ${n === 1 ? word : many}`;

export interface PipelineInputs {
  stats: PipelineStats | null;
  verdict: Verdict;
  counts: SyncCounts;
  host: string | null;
  viewOnly: boolean;
  /** An error issue is listed for the channel. */
  errorIssue: boolean;
}

function connection(p: PipelineInputs): Pick<Stage, "state" | "headline" | "detail"> {
  const host = p.host === null ? "" : ` · ${p.host}`;
  switch (p.verdict) {
    case "local":
      return { state: "off", headline: "Off", detail: "This channel is not connected to any server." };
    case "signed-out":
      return {
        state: "error",
        headline: "Signed out",
        detail: "Sign in to start syncing again. Edits stay on this computer until you do.",
      };
    case "no-access":
      return {
        state: "error",
        headline: "No access",
        detail: "The server refused this computer's access for this channel.",
      };
    case "offline":
      return { state: "error", headline: "Offline", detail: `Not reachable right now${host}.` };
    case "connecting":
      return { state: "busy", headline: "Reconnecting…", detail: "Establishing the connection." };
    default:
      if (p.viewOnly)
        return {
          state: "warn",
          headline: "View only",
          detail: "You have view-only access, so your edits stay on this computer.",
        };
      return { state: "ok", headline: "Connected", detail: `Connected to ${p.host ?? "the server"}.` };
  }
}

/** The five stages, in order. */
export function pipelineStages(p: PipelineInputs): Stage[] {
  const s = p.stats;
  const notes = num(s?.notes?.count);
  const other = (num(s?.attachments?.count) ?? 0) + (num(s?.otherFiles?.count) ?? 0);
  const broken = num(s?.brokenLinks) ?? 0;
  const historyDocs = num(s?.history?.docs);
  const orphans = num(s?.history?.orphanDocs) ?? 0;
  const link = connection(p);
  const c = p.counts;
  const serverState: StageState =
    p.verdict === "local"
      ? "off"
      : link.state === "error"
        ? "ok"
        : p.verdict === "syncing"
          ? "busy"
          : p.errorIssue || c.failed > 0
            ? "error"
            : c.unreported > 0 || c.unsynced > 0
              ? "warn"
              : "ok";
  return [
    {
      id: "disk",
      label: "Files on disk",
      state: "ok",
      headline: notes === null ? "Not known" : plural(notes, "note"),
      detail:
        s === null
          ? "The channel's files have not been counted yet."
          : `${plural(notes ?? 0, "note")}, ${plural(num(s.folders) ?? 0, "folder")} and ${plural(other, "other file")} in this channel.`,
    },
    {
      id: "index",
      label: "Index on this computer",
      state: "ok",
      headline: notes === null ? "Indexed" : plural(notes, "note"),
      detail: `${plural(num(s?.tags) ?? 0, "tag")} and ${plural(num(s?.links) ?? 0, "link")} indexed${
        broken > 0 ? `, plus ${plural(broken, "link")} that point at nothing.` : "."
      }`,
    },
    {
      id: "history",
      label: "Edit history on this computer",
      state: orphans > 0 ? "warn" : "ok",
      headline: historyDocs === null ? "Not known" : grouped(historyDocs),
      detail: `${plural(historyDocs ?? 0, "note")} ${historyDocs === 1 ? "has" : "have"} edit history stored on this computer${
        orphans > 0
          ? `, of which ${grouped(orphans)} ${orphans === 1 ? "belongs" : "belong"} to notes this channel no longer has.`
          : "."
      }`,
    },
    { id: "connection", label: "Connection", ...link },
    {
      id: "server",
      label: "Remote channel",
      state: serverState,
      headline: p.verdict === "local" ? "Off" : grouped(c.synced),
      detail:
        p.verdict === "local"
          ? "Turn on sync to keep a copy on the server."
          : `${grouped(c.synced)} of ${plural(c.total, "note")} confirmed on the server${p.host === null ? "" : ` · ${p.host}`}.`,
    },
  ];
}

/** The stages shown: the index and history stages only when they need attention. */
export const shownStages = (stages: Stage[]) =>
  stages.filter((s) => (s.id !== "index" && s.id !== "history") || s.state !== "ok");

/** The stage focused at first: the first that is not ok, if any. */
export const focusedStage = (stages: Stage[]) => stages.find((s) => s.state !== "ok") ?? null;
