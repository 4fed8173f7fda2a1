/**
 * The presence roster's words and the pings of the open note: how a peer's status reads, how long
 * ago it was active, which pings of other clients are for the signed-in user and new, and the ping
 * this client sends.
 */
import { isReachable } from "../../sync/presence";
import { toneOf, type Peer } from "./peers";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
/** A ping older than this is not shown. */
const PING_FRESH_MS = 10_000;

/** How long ago `ms` milliseconds is, in the roster's words. */
export function ageText(ms: number): string {
  if (ms < 45_000) return "just now";
  if (ms < HOUR) return `${Math.floor(ms / MINUTE)}m ago`;
  if (ms < DAY) return `${Math.floor(ms / HOUR)}h ago`;
  return `${Math.floor(ms / DAY)}d ago`;
}

/** The roster's title for `count` people. */
export const rosterTitle = (count: number) => (count === 1 ? "1 person here" : `${count} people here`);

/** Whether a peer shows as online in a bar that is `online`. */
export const shownOnline = (peer: Peer, online: boolean) => {
  return online && isReachable(toneOf(peer.status));
};

/** A roster row's status: its dot's tone, whether it is editing now, and its words. */
export function peerActivity(peer: Peer, online: boolean, now: number) {
  const tone = toneOf(peer.status);
  const live = shownOnline(peer, online);
  let text: string;
  if (tone === "away" || tone === "offline" || !live) text = "Away";
  else if (tone === "busy") text = "Busy";
  else if (peer.line !== undefined) text = `Editing line ${peer.line}`;
  else text = "Viewing";
  if (peer.lastActive !== undefined) text += ` · ${ageText(Math.max(0, now - peer.lastActive))}`;
  return { tone, active: live && peer.line !== undefined, text };
}

/** The awareness field `ping`. */
export interface Ping {
  to: string;
  name: string;
  at: number;
}

/** The ping this client sends to user `to`, named for the signed-in user. */
export function pingFrom(to: string, user: { name?: string | null; email?: string | null } | null, at: number): Ping {
  return { to, name: user?.name || user?.email || "Someone", at };
}

/**
 * The pings of other clients in `states` that are for user `me`, fresh at `now` and not in `shown`
 * (keyed "<client id>:<at>"); each one answered is added to `shown`.
 */
export function newPings(
  states: ReadonlyMap<number, unknown>,
  self: number,
  me: string | null,
  shown: Set<string>,
  now: number,
): string[] {
  const names: string[] = [];
  if (me === null) return names;
  for (const [client, raw] of states) {
    if (client === self) continue;
    const ping = (raw as { ping?: Partial<Ping> } | null)?.ping;
    if (ping?.to !== me || typeof ping.at !== "number" || !ping.at) continue;
    const key = `${client}:${ping.at}`;
    if (now - ping.at > PING_FRESH_MS || shown.has(key)) continue;
    shown.add(key);
    names.push(typeof ping.name === "string" && ping.name !== "" ? ping.name : "Someone");
  }
  return names;
}
