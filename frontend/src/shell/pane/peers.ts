/**
 * The people on the open note, from its awareness states: one `Peer` per user id, and how the
 * presence bar shows them.
 */
import { presenceColour } from "../../sync/presence";

export interface Peer {
  id: string;
  name: string;
  color: string;
  status?: string;
  line?: number;
  lastActive?: number;
  photo?: string;
}

type State = {
  user?: { id?: unknown; name?: unknown; color?: unknown; status?: unknown; photo?: unknown };
  activity?: { line?: unknown; at?: unknown };
};

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const number = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const photoRef = (v: unknown) =>
  typeof v === "string" && /^(?:https:|data:image\/|blob:|photo:)/.test(v) ? v : undefined;

/** Groups awareness states by user id; the first state of a user leads, later ones fill gaps. */
export function peersOf(states: Iterable<unknown>): Peer[] {
  const byId = new Map<string, Peer>();
  for (const raw of states) {
    const state = (raw ?? {}) as State;
    const id = text(state.user?.id);
    if (id === undefined) continue;
    const line = number(state.activity?.line);
    const at = number(state.activity?.at);
    const status = text(state.user?.status);
    const had = byId.get(id);
    if (had) {
      had.line ??= line;
      had.status ??= status;
      if (at !== undefined && (had.lastActive === undefined || at > had.lastActive)) had.lastActive = at;
      continue;
    }
    const peer: Peer = {
      id,
      name: text(state.user?.name) ?? "Someone",
      color: text(state.user?.color) ?? presenceColour(id),
    };
    if (status !== undefined) peer.status = status;
    if (line !== undefined) peer.line = line;
    if (at !== undefined) peer.lastActive = at;
    const photo = photoRef(state.user?.photo);
    if (photo !== undefined) peer.photo = photo;
    byId.set(id, peer);
  }
  return [...byId.values()];
}

/** A peer's tone: away, busy, offline (invisible), else online. */
export function toneOf(status: string | undefined): "away" | "busy" | "offline" | "online" {
  if (status === "away" || status === "busy") return status;
  if (status === "invisible" || status === "offline") return "offline";
  return "online";
}

/** The bar shows people online while sync is on and the status is one of a live session. */
export const barOnline = (syncEnabled: boolean, status: string) =>
  syncEnabled && (status === "synced" || status === "read-only" || status === "connecting");

/** The avatars shown: all up to 4, else the first 3 and the number of the rest. */
export function avatarsShown(peers: readonly Peer[]): { shown: Peer[]; rest: number } {
  return peers.length <= 4 ? { shown: [...peers], rest: 0 } : { shown: peers.slice(0, 3), rest: peers.length - 3 };
}
