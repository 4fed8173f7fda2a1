/**
 * The rules behind the banners above the editor and the live region: why the channel on screen is
 * not syncing, the sync-issues line, and what the live region announces after sign-in changes.
 */
export type NotSyncingReason = "offline" | "signed-out" | "held" | "no-access" | null;

export interface NotSyncingInputs {
  /** The folder on screen is synced (its record names a workspace). */
  synced: boolean;
  authStatus: "unknown" | "signed-in" | "signed-out" | "offline";
  hasSession: boolean;
  /** The other account of this computer that holds the folder, when one does. */
  heldBy: unknown;
  noteOpen: boolean;
  status: string;
}

/** The first reason that applies, only for a synced folder and a known sign-in state. */
export function notSyncingReason(i: NotSyncingInputs): NotSyncingReason {
  if (!i.synced || i.authStatus === "unknown") return null;
  if (i.authStatus === "offline") return "offline";
  if (i.authStatus === "signed-out" || !i.hasSession) return "signed-out";
  if (i.heldBy !== null && i.heldBy !== undefined) return "held";
  if (i.noteOpen && i.status === "no-access") return "no-access";
  return null;
}

export const OFFLINE_LINE = "Offline. Your changes are saved on this computer and sync when you’re back online.";

/** What the live region says when the sign-in state settles from `from` to `to`; none for other changes. */
export function liveAnnouncement(from: string, to: string): string | null {
  if (from === "signed-in" && to === "offline") return OFFLINE_LINE;
  if (from === "offline" && to === "signed-in") return "Back online. Syncing.";
  return null;
}

/** "1 note didn't sync" / "<n> notes didn't sync". */
export const syncIssuesCount = (n: number) => (n === 1 ? "1 note didn't sync" : `${n} notes didn't sync`);

/** The folder rename offer's words: the channel's new name (not for a "proper" offer), then the question. */
export const folderRenameWords = (offer: { from: string; to: string; kind?: string; vaultName: string }) =>
  `${offer.kind === "proper" ? "" : `This channel is now called ${offer.vaultName}. `}Rename this folder to match? ${offer.from} to ${offer.to}`;

/** The toast after the rename offer was taken: its words and tone. */
export function folderRenameToast(
  answer: { folder: string; path?: string; reason?: string } | null,
  from: string,
): { words: string; tone: "success" | "neutral" } | null {
  if (answer?.folder === "renamed")
    return { words: `The folder on this computer is now ${answer.path}`, tone: "success" };
  if (answer?.folder === "kept")
    return {
      words: `The folder on this computer keeps its name, ${from}. ${answer.reason ?? ""}`.trim(),
      tone: "neutral",
    };
  return null;
}
