/**
 * The channel's sync record, `.context/config.json`: what this computer agreed with the server.
 * Reading accepts missing keys, ignores values of the wrong type and skips empty strings; writing
 * gives compact JSON with the keys in a fixed order, optional ones only when non-empty.
 */
import { readRejoin } from "./channelPlaces";

/** A move made in the program that the server has not taken yet. */
export interface HeldMove {
  from: string;
  to: string;
  attempts: number;
  /** When it is sent again (ms); null for never (stuck). */
  nextAt: number | null;
  stuck: boolean;
  reason?: string;
  code?: string;
  /** Sub-folder paths relative to the moved folder. */
  folders?: string[];
  docId?: string;
}

export interface SyncRecord {
  organizationId: string;
  serverVaultId: string;
  accountUserId?: string;
  server?: string;
  docs: Record<string, string>;
  folders: Record<string, string>;
  pushed: string[];
  baseline: Record<string, string>;
  executable?: Record<string, boolean>;
  scriptIds?: Record<string, string>;
  authored?: { userId: string; docIds: string[] };
  rejoin?: { deletes: "unless-changed" | string[] };
  broughtIn?: string;
  lastLive?: number;
  gitHead?: string;
  folderBaseline?: string[];
  unsent?: Record<string, { typed: unknown; acked?: unknown }>;
  heldViewOnly?: string[];
  revokedFolders?: Record<string, string>;
  deadFoldersHeld?: Record<string, string>;
  deletesToConfirm?: string[];
  movesToSend?: HeldMove[];
}

type Rec = Record<string, unknown>;
const isObject = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => !!text(x)) : []);

const goodEntry = (k: string, x: unknown) => k !== "" && typeof x === "string" && x !== "";

/** The object's entries whose key and value are non-empty strings: the object itself when all are (a record's maps hold a channel's every note). */
function textMap(v: unknown): Record<string, string> {
  if (!isObject(v)) return {};
  let whole = true;
  for (const k in v)
    if (!goodEntry(k, v[k])) {
      whole = false;
      break;
    }
  if (whole) return v as Record<string, string>;
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v)) if (goodEntry(k, x)) out[k] = x as string;
  return out;
}

function heldMove(v: unknown): HeldMove | undefined {
  if (!isObject(v) || !text(v.from) || !text(v.to)) return undefined;
  const move: HeldMove = {
    from: v.from as string,
    to: v.to as string,
    attempts: typeof v.attempts === "number" ? v.attempts : 0,
    nextAt: typeof v.nextAt === "number" ? v.nextAt : null,
    stuck: v.stuck === true,
  };
  if (text(v.reason)) move.reason = v.reason as string;
  if (text(v.code)) move.code = v.code as string;
  if (Array.isArray(v.folders)) move.folders = texts(v.folders);
  if (text(v.docId)) move.docId = v.docId as string;
  return move;
}

/** The record in `text`; an empty record for none. Throws on text that is not JSON. */
export function readSyncRecord(
  source: string | null,
): Partial<SyncRecord> & Pick<SyncRecord, "docs" | "folders" | "pushed" | "baseline"> {
  const empty = { docs: {}, folders: {}, pushed: [], baseline: {} };
  if (source === null || source.trim() === "") return empty;
  const v = JSON.parse(source) as unknown;
  if (!isObject(v)) return empty;
  const r: ReturnType<typeof readSyncRecord> = {
    docs: textMap(v.docs),
    folders: textMap(v.folders),
    pushed: texts(v.pushed),
    baseline: textMap(v.baseline),
  };
  for (const k of ["organizationId", "serverVaultId", "accountUserId", "server", "broughtIn", "gitHead"] as const) {
    if (text(v[k])) r[k] = v[k] as string;
  }
  if (isObject(v.executable)) {
    r.executable = Object.fromEntries(Object.entries(v.executable).filter(([, b]) => typeof b === "boolean")) as Record<
      string,
      boolean
    >;
  }
  if (isObject(v.scriptIds)) r.scriptIds = textMap(v.scriptIds);
  if (isObject(v.authored) && text(v.authored.userId)) {
    r.authored = { userId: v.authored.userId as string, docIds: texts(v.authored.docIds) };
  }
  const rejoin = readRejoin(v.rejoin);
  if (rejoin !== null) r.rejoin = rejoin;
  if (typeof v.lastLive === "number") r.lastLive = v.lastLive;
  if (Array.isArray(v.folderBaseline)) r.folderBaseline = texts(v.folderBaseline);
  if (isObject(v.unsent)) {
    r.unsent = {};
    for (const [id, u] of Object.entries(v.unsent)) if (isObject(u)) r.unsent[id] = { typed: u.typed, acked: u.acked };
  }
  if (Array.isArray(v.heldViewOnly)) r.heldViewOnly = texts(v.heldViewOnly);
  if (isObject(v.revokedFolders)) r.revokedFolders = textMap(v.revokedFolders);
  if (isObject(v.deadFoldersHeld)) r.deadFoldersHeld = textMap(v.deadFoldersHeld);
  if (Array.isArray(v.deletesToConfirm)) r.deletesToConfirm = texts(v.deletesToConfirm);
  if (Array.isArray(v.movesToSend)) r.movesToSend = v.movesToSend.map(heldMove).filter((m) => m !== undefined);
  return r;
}

const KEY_ORDER: (keyof SyncRecord)[] = [
  "organizationId",
  "serverVaultId",
  "accountUserId",
  "server",
  "docs",
  "folders",
  "pushed",
  "baseline",
  "executable",
  "scriptIds",
  "authored",
  "rejoin",
  "broughtIn",
  "lastLive",
  "gitHead",
  "folderBaseline",
  "unsent",
  "heldViewOnly",
  "revokedFolders",
  "deadFoldersHeld",
  "deletesToConfirm",
  "movesToSend",
];
const ALWAYS = new Set<keyof SyncRecord>(["organizationId", "serverVaultId", "docs", "folders", "pushed", "baseline"]);

function isEmpty(v: unknown): boolean {
  if (v === undefined || v === null || v === "") return true;
  if (Array.isArray(v)) return v.length === 0;
  return isObject(v) && Object.keys(v).length === 0;
}

/**
 * The record as compact JSON in its key order. `written` gives the JSON text of some keys (of
 * those always written) made before, which goes in as it is in place of the record's value.
 */
export function syncRecordText(record: SyncRecord, written: Partial<Record<keyof SyncRecord, string>> = {}): string {
  const fields: string[] = [];
  for (const k of KEY_ORDER) {
    const text =
      written[k] ??
      (ALWAYS.has(k) || !isEmpty(record[k]) ? (JSON.stringify(record[k]) as string | undefined) : undefined);
    if (text !== undefined) fields.push(`${JSON.stringify(k)}:${text}`);
  }
  return `{${fields.join(",")}}`;
}

/**
 * The JSON text of one large part of the record (a map written as an object, or a set as an
 * array), kept between writes: made again only when an entry differs from those it was made of.
 * Checking the entries costs a look-up each, a small part of writing them out again.
 */
export class RecordPart {
  private seen = new Map<string, string>();
  private text: string | null = null;

  /** The text of `entries` as an object of `valueOf` each value. */
  ofMap<V>(entries: ReadonlyMap<string, V>, valueOf: (value: V) => string): string {
    if (this.text !== null && entries.size === this.seen.size) {
      let same = true;
      for (const [key, value] of entries)
        if (this.seen.get(key) !== valueOf(value)) {
          same = false;
          break;
        }
      if (same) return this.text;
    }
    // Without a prototype, so that every key is one of its own.
    const object = Object.create(null) as Record<string, string>;
    this.seen = new Map();
    for (const [key, value] of entries) {
      const v = valueOf(value);
      this.seen.set(key, v);
      object[key] = v;
    }
    return (this.text = JSON.stringify(object));
  }

  /** The text of `members` as an array. */
  ofSet(members: ReadonlySet<string>): string {
    if (this.text !== null && members.size === this.seen.size) {
      let same = true;
      for (const member of members)
        if (!this.seen.has(member)) {
          same = false;
          break;
        }
      if (same) return this.text;
    }
    this.seen = new Map([...members].map((m) => [m, m]));
    return (this.text = JSON.stringify([...members]));
  }
}
