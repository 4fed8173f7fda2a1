/**
 * What the AI connector page works out without React: an access key's state and status, the app it
 * was last used from, its reach and tools, the ages shown, the channels a key may be limited to,
 * the options a new key is made with and whether the server kept them.
 */
import { ageOf } from "../history/versionWords";
import { joinedNames } from "../start/startTexts";

type Rec = Record<string, unknown>;

/** An access key as the server lists it (its secret comes only when it is made or replaced). */
export interface AccessKey {
  id: string;
  name: string;
  tokenPrefix?: string | null;
  useCount?: number | null;
  lastUsedAt?: string | null;
  lastClient?: string | null;
  expiresAt?: string | null;
  expired?: boolean | null;
  readOnly?: boolean | null;
  vaultIds?: string[] | null;
}

/** One of the server's tools, with what it may do. */
export interface ConnectorTool {
  name: string;
  description?: string;
  access: "read" | "write" | "destructive";
}

/** An AI application approved in the browser. */
export interface ApprovedApp {
  clientId: string;
  name?: string | null;
  connectedAt?: string | null;
  lastUsedAt?: string | null;
}

/** A channel a key may be limited to. */
export interface OfferedChannel {
  id: string;
  label: string;
}

/** How long a new key lasts, in days; the first-listed default is 90. */
export const KEY_LENGTHS = [30, 90, 365] as const;
export type KeyLength = (typeof KEY_LENGTHS)[number];
export const DEFAULT_KEY_LENGTH: KeyLength = 90;

/** A key used this recently counts as connected. */
const CONNECTED_MS = 180_000;
/** A key that ends this soon is ending. */
const ENDING_MS = 14 * 24 * 3_600_000;
const WEEK_MS = 7 * 24 * 3_600_000;

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);
const timeOf = (v: unknown): number | null => {
  const at = typeof v === "string" ? Date.parse(v) : NaN;
  return Number.isFinite(at) ? at : null;
};

/** A date as the page shows it. */
export const dateText = (ms: number): string => new Date(ms).toLocaleDateString();

/** "just now", "{n}m ago", "{n}h ago", "{n}d ago" under a week, else the date; null for no time. */
export function ageText(at: string | null | undefined, now: number): string | null {
  const ms = timeOf(at);
  if (ms === null) return null;
  return now - ms >= WEEK_MS ? dateText(ms) : ageOf(ms, now);
}

/** `expired` when the server says so or its end has passed, `ending` within 14 days, else `active`. */
export function keyState(key: AccessKey, now: number): "expired" | "ending" | "active" {
  const ends = timeOf(key.expiresAt);
  if (key.expired === true || (ends !== null && ends <= now)) return "expired";
  return ends !== null && ends - now <= ENDING_MS ? "ending" : "active";
}

/** True when the key was used in the last 180 s. */
export function isConnected(key: AccessKey, now: number): boolean {
  const used = timeOf(key.lastUsedAt);
  return used !== null && now - used <= CONNECTED_MS;
}

/** The application a key was last used from, as a person knows it. */
export function clientApp(lastClient: string | null | undefined): string {
  const raw = text(lastClient)?.trim();
  if (raw === undefined) return "Unknown app";
  const lower = raw.toLowerCase();
  if (lower.includes("claude-code") || lower.includes("claude code")) return "Claude Code";
  if (lower.includes("claude")) return "Claude";
  if (lower.includes("cursor")) return "Cursor";
  if (lower.includes("node")) return "Node app";
  return [...(raw.split(/[\s/]+/)[0] ?? raw)].slice(0, 40).join("");
}

/** A channel's label: "{name} ({workspace})", the name alone, or its id. */
export function channelLabel(v: Rec): string {
  const name = text(v.name);
  const workspace = text(v.organizationName) ?? text(v.organization_name) ?? text(v.orgName);
  if (name !== null && workspace !== null) return `${name} (${workspace})`;
  return name ?? String(v.id ?? "");
}

/** The channels a key may be limited to: those where neither the channel nor the person turned AI off. */
export const offeredChannels = (vaults: Rec[]): OfferedChannel[] =>
  vaults
    .filter((v) => v.ai_allowed !== false && v.aiAllowed !== false && v.my_ai !== false && v.myAi !== false)
    .map((v) => ({ id: String(v.id), label: channelLabel(v) }));

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** What a key reaches: its access, its channels, then when it ends. */
export function reachLine(key: AccessKey, channels: OfferedChannel[] | null, now: number): string {
  const access = key.readOnly ? "Read only" : "Read and write";
  const ids = key.vaultIds ?? [];
  let where: string;
  if (ids.length === 0) where = ", every channel";
  else if (channels === null) where = `, ${plural(ids.length, "chosen channel", "chosen channels")}`;
  else {
    const known = new Map(channels.map((c) => [c.id, c.label]));
    const names = ids.filter((id) => known.has(id)).map((id) => known.get(id)!);
    const gone = ids.length - names.length;
    if (gone > 0) names.push(plural(gone, "channel you no longer reach", "channels you no longer reach"));
    where = `, ${joinedNames(names)}`;
  }
  const ends = timeOf(key.expiresAt);
  if (ends === null) return access + where;
  const word = { expired: "Ended", ending: "Ending", active: "Ends" }[keyState(key, now)];
  return `${access}${where} · ${word} ${dateText(ends)}`;
}

/** The line under a key's name: the app, the prefix, the calls and when it was last used. */
export function usageLine(key: AccessKey, now: number): string {
  const calls = key.useCount ?? 0;
  const age = ageText(key.lastUsedAt, now);
  return [
    clientApp(key.lastClient),
    text(key.tokenPrefix),
    plural(calls, "call", "calls"),
    age === null ? "never used" : `last active ${age}`,
  ]
    .filter((part) => part !== null)
    .join(" · ");
}

/** The tools a key may use: only the reading ones for a read-only key. */
export const toolsOf = (key: AccessKey, tools: ConnectorTool[]): ConnectorTool[] =>
  key.readOnly ? tools.filter((t) => t.access === "read") : tools;

/** A tool's badge. */
export const toolBadge = (tool: ConnectorTool): string =>
  tool.access === "destructive" ? "delete" : tool.access === "write" ? "write" : "read";

/** What the form asks for a new key. */
export interface KeyForm {
  lasts: KeyLength;
  readOnly: boolean;
  someChannels: boolean;
  chosen: string[];
}

/** The options a key is made with, or null when none are valid (some channels, none chosen). */
export function keyOptions(form: KeyForm): { expiresInDays: KeyLength; readOnly: boolean; vaultIds?: string[] } | null {
  if (form.someChannels && form.chosen.length === 0) return null;
  return {
    expiresInDays: form.lasts,
    readOnly: form.readOnly,
    ...(form.someChannels ? { vaultIds: [...form.chosen] } : {}),
  };
}

const sortedIds = (ids: unknown): string[] => (Array.isArray(ids) ? ids.map(String).sort() : []);

/** True when the server's answer shows the limits asked for: an end, the read-only flag and the channels. */
export function limitsKept(asked: { readOnly: boolean; vaultIds?: string[] }, answer: Rec): boolean {
  if (timeOf(answer.expiresAt) === null) return false;
  if ((answer.readOnly === true) !== asked.readOnly) return false;
  const want = sortedIds(asked.vaultIds);
  const got = sortedIds(answer.vaultIds);
  return want.length === got.length && want.every((id, i) => id === got[i]);
}

/** The key record of a server answer, without its secret. */
export function keyRecord(answer: Rec): AccessKey {
  const { token: _secret, ...rest } = answer;
  return { ...(rest as Partial<AccessKey>), id: String(answer.id ?? ""), name: text(answer.name) ?? "" };
}

/** The secret text of a server answer, when it carries one. */
export const secretOf = (answer: Rec): string | null => text(answer.token);

/** The two lines of the Claude Code example. */
export const claudeCodeCommand = (address: string, key: string): [string, string] => [
  `claude mcp add --transport http context ${address} \\`,
  `  --header "Authorization: Bearer ${key}"`,
];

export const AI_WORDS = {
  needsAccount: "The AI connector needs an account. Sign in first.",
  olderServer:
    "This server is older than the app and cannot end or limit a key, so the key was not kept. Ask for the server to be updated, then try again.",
  olderServerKept: (name: string) =>
    `This server is older than the app and cannot end or limit a key, and the key it made could not be removed: revoke "${name}" below.`,
  createFailed: (message: string) => `Couldn't create the access key: ${message}`,
  fixedOffKept:
    "Fixed off: AI is switched off for this channel for everyone. Your own choice is kept and comes back when it is switched on.",
  fixedOff: "Fixed off: AI is switched off for this channel for everyone.",
  channelNote:
    "This stops AI connectors reaching it through Tavlen. It can't stop apps on someone's computer opening their copy.",
} as const;

/** The reason the person's own switch is locked, or null while the channel allows AI. */
export const fixedOffReason = (aiAllowed: boolean, myAi: boolean): string | null =>
  aiAllowed ? null : myAi ? AI_WORDS.fixedOffKept : AI_WORDS.fixedOff;
