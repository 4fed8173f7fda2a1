/**
 * The channel surface's facts and texts that need no React: what the store says about the open
 * channel (synced, listed, roles, the name shown), the rename checks and answers, the checkpoint
 * rows and the import result.
 */
import { managesWorkspace } from "../../server/endpoints";
import type { AppState, ListedVault } from "../../store/appStateTypes";
import { boundFolders } from "../../store/boundFolders";

/** The longest channel name the server takes. */
export const CHANNEL_NAME_MAX = 120;

/** What the channel surface derives from the store. */
export interface ChannelFacts {
  synced: boolean;
  listed: ListedVault | null;
  ownerOrAdmin: boolean;
  manager: boolean;
  name: string;
  workspaceName: string | null;
}

type Slice = Pick<
  AppState,
  "vault" | "session" | "organizations" | "vaults" | "members" | "syncEnabled" | "openFolderIsSynced" | "serverUrl"
>;

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** The channel id of the open folder: the channel its folder is bound to on this computer. */
export function openChannelId(state: Pick<AppState, "vault" | "serverUrl">): string | null {
  const path = state.vault?.path;
  if (path === undefined) return null;
  const bound = Object.entries(boundFolders(state.serverUrl)).find(([, folder]) => folder === path);
  return bound?.[0] ?? null;
}

/** The facts of the open channel that the General, History and Import and export pages read. */
export function channelFacts(state: Slice): ChannelFacts {
  const activeOrg = text(state.session?.activeOrganizationId);
  const synced =
    (state.syncEnabled || state.openFolderIsSynced === true) &&
    activeOrg !== null &&
    state.organizations.some((o) => o.id === activeOrg);
  const id = openChannelId(state);
  const listed = (id !== null && state.vaults.find((v) => v.id === id)) || null;
  const org = state.organizations.find((o) => o.id === (listed?.orgId ?? activeOrg));
  const me = state.session?.user?.id;
  const member = (state.members as { userId?: string; role?: string }[]).find((m) => m.userId === me);
  const role = text(member?.role) ?? text(org?.role);
  const ownerOrAdmin = managesWorkspace(role);
  return {
    synced,
    listed,
    ownerOrAdmin,
    manager: ownerOrAdmin || listed?.canManage === true,
    name: listed?.name || state.vault?.name || "Channel",
    workspaceName: text(listed?.orgName) ?? text(org?.name),
  };
}

/** The refusal of a new channel name, or null when it may be saved (after trimming). */
export function channelNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return "A channel needs a name.";
  if ([...trimmed].length > CHANNEL_NAME_MAX) return "A channel's name can be at most 120 characters.";
  return null;
}

/** What `renameVault` answers about the channel's folder. */
export interface RenameAnswer {
  folder?: "none" | "offered" | "renamed" | "kept" | "unchanged";
  path?: string;
  to?: string;
  reason?: string;
}

/** The toast after a rename, and whether it is neutral (the folder kept its name). */
export function renameToast(name: string, answer: RenameAnswer | null | undefined): { text: string; neutral: boolean } {
  const base = `Channel renamed to ${name}`;
  switch (answer?.folder) {
    case "offered":
      return { text: `${base}. Its folder on this computer keeps its name until you choose.`, neutral: true };
    case "renamed":
      return { text: `${base}. Its folder on this computer is now ${answer.path ?? ""}`, neutral: false };
    case "kept": {
      const last =
        (answer.path ?? "")
          .replace(/[\\/]+$/, "")
          .split(/[\\/]/)
          .pop() ?? "";
      return {
        text: `${base}. Its folder on this computer keeps its name, ${last}. ${answer.reason ?? ""}`.trim(),
        neutral: true,
      };
    }
    default:
      return { text: base, neutral: false };
  }
}

/** A checkpoint of the channel as the store lists it. */
export interface Checkpoint {
  id: string;
  label?: string | null;
  kind?: string;
  createdAt?: string | number | null;
  noteCount?: number;
  /** The creator's user id; a daily checkpoint has none. */
  createdBy?: string | null;
  createdByName?: string | null;
}

/** "just now", "{m}m ago", "{h}h ago" or "{d}d ago"; "an unknown time" when unreadable. */
export function relativeTime(at: string | number | null | undefined, now: number): string {
  const time = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
  if (!Number.isFinite(time)) return "an unknown time";
  const seconds = Math.max(0, (now - time) / 1000);
  if (seconds < 45) return "just now";
  if (seconds < 3600) return `${Math.max(1, Math.floor(seconds / 60))}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86_400)}d ago`;
}

/** The row title of a checkpoint: its trimmed label, else what took it and when. */
export function checkpointTitle(c: Checkpoint, now: number): string {
  const label = (c.label ?? "").trim();
  if (label !== "") return label;
  const manual = c.kind === "manual" || (c.kind === undefined && Boolean(c.createdBy));
  const kind = manual ? "Manual checkpoint" : "Daily checkpoint";
  return `${kind} · ${relativeTime(c.createdAt, now)}`;
}

/** The row's second line: when, how many notes and who made it (`nameOf` knows the members' names). */
export function checkpointLine(
  c: Checkpoint,
  now: number,
  nameOf: (userId: string) => string | null = () => null,
): string {
  const n = c.noteCount ?? 0;
  const name = c.createdByName || (c.createdBy ? nameOf(c.createdBy) : null);
  const by = name ? ` · by ${name}` : "";
  return `${relativeTime(c.createdAt, now)} · ${n} ${n === 1 ? "note" : "notes"}${by}`;
}

/** The number of notes a revert would move to trash, when the server asked to confirm it; else null. */
export function revertWouldDelete(error: unknown): number | null {
  if (error === null || typeof error !== "object") return null;
  const e = error as { status?: unknown; body?: unknown };
  const body = (e.body ?? error) as { code?: unknown; wouldDelete?: unknown };
  if (e.status !== 409 || body.code !== "revert_confirm_deletes") return null;
  const count = body.wouldDelete;
  return typeof count === "number" && Number.isInteger(count) && count > 0 ? count : null;
}

/** "1 note" or "{n} notes". */
export const noteCount = (n: number) => (n === 1 ? "1 note" : `${n} notes`);

/** The toast after a revert, from the server's counts. */
export function revertToast(answer: unknown): string {
  const a = (answer ?? {}) as Record<string, unknown>;
  const n = (key: string) => (typeof a[key] === "number" ? a[key] : 0);
  return `Channel reverted: ${n("changed")} notes changed, ${n("restored")} restored, ${n("removed")} removed`;
}

/** The result line after an import: "Imported {n} file/files", with what was skipped. */
export function importResult(answer: unknown): string {
  const a = (answer ?? {}) as { files?: unknown; skipped?: unknown };
  const files = typeof a.files === "number" ? a.files : 0;
  const skipped = typeof a.skipped === "number" ? a.skipped : 0;
  return `Imported ${files} ${files === 1 ? "file" : "files"}${skipped > 0 ? ` · ${skipped} skipped` : ""}.`;
}

/** A failure's one-line message. */
export function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}
