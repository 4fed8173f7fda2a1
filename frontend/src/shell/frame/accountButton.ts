/**
 * What the account button in the sidebar foot says and shows: the status after the address, the
 * presence light, and the hidden description, from the sign-in and sync state of the store.
 */
import { stateTone, type DisplayState } from "../../sync/channelSyncState";
import type { ActivityStatus } from "../../sync/storageKeys";

/** The activity statuses with their labels and the line each is explained by. */
export const ACTIVITY_WORDS: readonly (readonly [ActivityStatus, string, string])[] = [
  ["online", "Online", "Active and available"],
  ["away", "Away", "Not at the keyboard right now"],
  ["busy", "Busy", "Please do not disturb"],
  ["invisible", "Invisible", "Appear offline to teammates"],
];

const activityLabel = (activity: string) => ACTIVITY_WORDS.find(([id]) => id === activity)?.[1] ?? "Online";

export interface AccountFacts {
  authStatus: string;
  signedIn: boolean;
  channelOpen: boolean;
  syncEnabled: boolean;
  syncStarting: boolean;
  /** The screen's sync status ("synced", "connecting", "no-access", …). */
  syncStatus: string;
  activity: string;
  /** With no channel open: the sync states of the account's channels on this computer. */
  channels: readonly DisplayState[];
}

/** The status after the address: empty when signed out. */
export function accountStatus(f: AccountFacts): string {
  if (f.authStatus === "offline") return "Offline";
  if (!f.signedIn) return "";
  if (f.channelOpen) {
    if (f.syncStatus === "no-access") return "No access";
    if (f.syncEnabled && f.syncStatus === "offline") return "Offline";
    return f.syncEnabled || f.syncStarting ? activityLabel(f.activity) : "Not syncing";
  }
  if (f.channels.length > 0 && f.channels.every((c) => c.kind === "offline")) return "Offline";
  const live = f.channels.some((c) => c.kind === "checking" || ["ok", "busy"].includes(stateTone(c)));
  return live ? activityLabel(f.activity) : "Not syncing";
}

export type PresenceLight = "blocked" | "idle" | "active" | "away" | "busy" | "invisible" | "offline";

/** The presence light: the activity while in step with the server, else what keeps it from that. */
export function presenceLight(f: Pick<AccountFacts, "signedIn" | "syncStatus" | "activity">): PresenceLight {
  if (!f.signedIn) return "offline";
  switch (f.syncStatus) {
    case "no-access":
      return "blocked";
    case "connecting":
    case "error":
    case "too-large":
      return "idle";
    case "synced":
    case "read-only":
      return f.activity === "away" || f.activity === "busy" || f.activity === "invisible" ? f.activity : "active";
    default:
      return "offline";
  }
}

/** The button's hidden description. */
export function accountDescription(f: {
  authStatus: string;
  signedIn: boolean;
  name: string;
  workspace: { name: string; role?: unknown } | null;
}): string {
  if (f.authStatus === "unknown") return "Account";
  if (f.signedIn)
    return f.workspace === null
      ? `Your account: ${f.name}`
      : `Your profile in ${f.workspace.name}${f.workspace.role === "guest" ? ", as a guest" : ""}: ${f.name}`;
  return f.workspace === null ? "Not signed in" : `Signed out of ${f.workspace.name}`;
}
