/**
 * The signed-in account's workspaces as the computer settings list them: one card per workspace
 * with the channels that have a folder on this computer (each with its sync state) and the
 * channels listed for the account that are not here, with the card's summary line.
 */
import { stateLabel, stateTone, type DisplayState } from "../../../sync/channelSyncState";

export interface HereRow {
  vaultId: string;
  name: string;
  folder: string;
  state: DisplayState;
  onScreen: boolean;
  lastSyncedAt: number | null;
}

export interface WorkspaceCard {
  orgId: string;
  name: string;
  here: HereRow[];
  notHere: { vaultId: string; name: string }[];
  /** "{email} · {count}" and " · {state}" when the card has channels here. */
  line: string;
}

export interface CardsInput {
  organizations: { id: string; name: unknown }[];
  listed: { id: string; name: string; orgId: string }[];
  /** Channel id → its folder on this computer. */
  folders: Record<string, string>;
  email: string | null;
  onScreenFolder: string | null;
  stateOf(folder: string): DisplayState;
  syncedAt(vaultId: string): number | null;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The card's state: the first row neither in step nor busy, else Syncing while one is busy, else Synced. */
function cardState(rows: HereRow[]): string | null {
  if (rows.length === 0) return null;
  const stuck = rows.find((r) => !["ok", "busy"].includes(stateTone(r.state)));
  if (stuck !== undefined) return stateLabel(stuck.state).label;
  return rows.some((r) => stateTone(r.state) === "busy") ? "Syncing" : "Synced";
}

/** The cards, in the account's workspace order; a workspace with no channel listed or here has none. */
export function workspaceCards(input: CardsInput): WorkspaceCard[] {
  return input.organizations.flatMap((org): WorkspaceCard[] => {
    const listed = input.listed.filter((v) => v.orgId === org.id);
    if (listed.length === 0) return [];
    const here = listed.flatMap((v): HereRow[] => {
      const folder = input.folders[v.id];
      if (folder === undefined) return [];
      return [
        {
          vaultId: v.id,
          name: v.name,
          folder,
          state: input.stateOf(folder),
          onScreen: folder === input.onScreenFolder,
          lastSyncedAt: input.syncedAt(v.id),
        },
      ];
    });
    const notHere = listed
      .filter((v) => input.folders[v.id] === undefined)
      .map((v) => ({ vaultId: v.id, name: v.name }));
    const count =
      notHere.length > 0
        ? `${here.length} of ${plural(listed.length, "channel")} here`
        : `${plural(here.length, "channel")} here`;
    const state = cardState(here);
    return [
      {
        orgId: org.id,
        name: typeof org.name === "string" && org.name !== "" ? org.name : "Workspace not listed",
        here,
        notHere,
        line: `${input.email ?? "Account not known here"} · ${count}${state === null ? "" : ` · ${state}`}`,
      },
    ];
  });
}

/** How long ago a channel last synced here: "Not yet" when never. */
export function syncAge(at: number | null, now: number): string {
  if (at === null) return "Not yet";
  const minutes = Math.floor(Math.max(0, now - at) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${plural(minutes, "minute")} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${plural(hours, "hour")} ago`;
  return `${plural(Math.floor(hours / 24), "day")} ago`;
}
