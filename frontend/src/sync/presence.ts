/**
 * The presence record a person shows on a note (the awareness field `user`, and the channel
 * socket's presence) and the colour every computer gives the same user id.
 */

type PresenceStatus = "online" | "away" | "busy" | "offline";

export interface PresenceRecord {
  id: string;
  name: string;
  color: string;
  status?: PresenceStatus;
  photo?: string;
}

/** The twelve presence colours, indexed by the user id's hash. */
export const PRESENCE_PALETTE = [
  "#6366f1",
  "#3b82f6",
  "#0ea5e9",
  "#06b6d4",
  "#14b8a6",
  "#10b981",
  "#22c55e",
  "#84cc16",
  "#a855f7",
  "#8b5cf6",
  "#d946ef",
  "#ec4899",
] as const;

/** FNV-1a over the id's UTF-16 code units, modulo the palette; an empty id takes the first colour. */
export function presenceColour(userId: string): string {
  if (userId === "") return PRESENCE_PALETTE[0];
  let hash = 2166136261;
  for (let i = 0; i < userId.length; i++) {
    hash ^= userId.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return PRESENCE_PALETTE[hash % PRESENCE_PALETTE.length];
}

/** A person's activity status as presence: away, busy, invisible → offline, else online. */
export function presenceStatus(activity: string | null | undefined): PresenceStatus {
  if (activity === "away") return "away";
  if (activity === "busy") return "busy";
  if (activity === "invisible") return "offline";
  return "online";
}

/** Online and busy people can be reached. */
export function isReachable(status: PresenceStatus): boolean {
  return status === "online" || status === "busy";
}

/** The record for a user. */
export function presenceRecord(
  user: { id: string; name: string },
  activity?: string | null,
  photo?: string | null,
): PresenceRecord {
  const record: PresenceRecord = {
    id: user.id,
    name: user.name,
    color: presenceColour(user.id),
    status: presenceStatus(activity),
  };
  if (photo) record.photo = photo;
  return record;
}
