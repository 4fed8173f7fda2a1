/**
 * The typed-range record: per Yjs client, the clock ranges [from, to) this computer typed into a
 * note and the highest clock the server has acknowledged. The sync engine keeps it so that text
 * typed here and not yet confirmed can be kept when access to a note is removed.
 *
 * JSON form: {typed: {"<client>": [from, to, from, to, …]}, acked?: {"<client>": clock}}.
 */
import * as Y from "yjs";
import { visibleRuns } from "./textItems";

export interface TypedRanges {
  typed: Map<number, [number, number][]>;
  acked: Map<number, number>;
}

/** Most ranges one record holds. */
export const MAX_TYPED_RANGES = 4096;

export const emptyTypedRanges = (): TypedRanges => ({ typed: new Map(), acked: new Map() });

export function typedRangeCount(record: TypedRanges): number {
  let n = 0;
  for (const ranges of record.typed.values()) n += ranges.length;
  return n;
}

export const hasNoTypedRanges = (record: TypedRanges): boolean => typedRangeCount(record) === 0;

/** Adds a range, merged with those it overlaps or touches; false when nothing changed. */
export function addTypedRange(record: TypedRanges, client: number, from: number, to: number): boolean {
  const start = Math.max(from, record.acked.get(client) ?? 0);
  if (to <= start) return false;
  const old = record.typed.get(client) ?? [];
  const next: [number, number][] = [];
  let merged: [number, number] = [start, to];
  let placed = false;
  for (const [a, b] of old) {
    if (b < merged[0]) next.push([a, b]);
    else if (a > merged[1]) {
      if (!placed) {
        next.push(merged);
        placed = true;
      }
      next.push([a, b]);
    } else merged = [Math.min(a, merged[0]), Math.max(b, merged[1])];
  }
  if (!placed) next.push(merged);
  if (next.length > old.length && typedRangeCount(record) + 1 > MAX_TYPED_RANGES) return false;
  if (next.length === old.length && next.every(([a, b], i) => a === old[i][0] && b === old[i][1])) return false;
  record.typed.set(client, next);
  return true;
}

/** Drops what the server has confirmed; false when nothing changed. */
export function ackTypedRanges(record: TypedRanges, clocks: Map<number, number>): boolean {
  let changed = false;
  for (const [client, clock] of clocks) {
    const ranges = record.typed.get(client);
    if (!ranges || clock <= (record.acked.get(client) ?? 0)) continue;
    const left = ranges
      .filter(([, to]) => to > clock)
      .map(([from, to]) => [Math.max(from, clock), to] as [number, number]);
    changed = true;
    if (left.length === 0) {
      record.typed.delete(client);
      record.acked.delete(client);
    } else {
      record.typed.set(client, left);
      record.acked.set(client, clock);
    }
  }
  return changed;
}

const isClock = (v: unknown): v is number => Number.isSafeInteger(v);

/** Reads the JSON form; null when it is not one or no range survives. */
export function readTypedRanges(value: unknown): TypedRanges | null {
  if (value === null || typeof value !== "object") return null;
  const { typed, acked } = value as { typed?: unknown; acked?: unknown };
  if (typed === null || typeof typed !== "object" || Array.isArray(typed)) return null;
  const record = emptyTypedRanges();
  for (const [key, list] of Object.entries(typed)) {
    const client = Number(key);
    if (!/^\d+$/.test(key) || !Number.isSafeInteger(client) || !Array.isArray(list)) continue;
    for (let i = 0; i + 1 < list.length; i += 2) {
      const [from, to] = [list[i], list[i + 1]];
      if (isClock(from) && isClock(to) && from >= 0 && to > from) addTypedRange(record, client, from, to);
    }
  }
  if (acked !== null && typeof acked === "object") {
    const clocks = new Map<number, number>();
    for (const [key, clock] of Object.entries(acked)) {
      const client = Number(key);
      if (record.typed.has(client) && isClock(clock) && clock > 0) clocks.set(client, clock);
    }
    ackTypedRanges(record, clocks);
  }
  return hasNoTypedRanges(record) ? null : record;
}

/** The JSON form of a record. */
export function writeTypedRanges(record: TypedRanges): {
  typed: Record<string, number[]>;
  acked?: Record<string, number>;
} {
  const typed: Record<string, number[]> = {};
  for (const [client, ranges] of record.typed) typed[String(client)] = ranges.flat();
  const acked: Record<string, number> = {};
  for (const [client, clock] of record.acked) if (record.typed.has(client)) acked[String(client)] = clock;
  return Object.keys(acked).length > 0 ? { typed, acked } : { typed };
}

/** The text of the unconfirmed typed ranges in the note the updates rebuild, or null. */
export function unconfirmedTypedText(updates: Uint8Array[], record: TypedRanges | null): string | null {
  if (!record || hasNoTypedRanges(record) || updates.length === 0) return null;
  const doc = new Y.Doc();
  try {
    doc.transact(() => updates.forEach((u) => Y.applyUpdate(doc, u)));
    const text = doc.getText("content");
    const whole = text.toString();
    const runs: string[] = [];
    let run = "";
    let lastEnd = -1;
    const end = () => {
      if (run) runs.push(run);
      run = "";
      lastEnd = -1;
    };
    for (const item of visibleRuns(text)) {
      if (!item.isText) {
        end();
        continue;
      }
      const ranges = record.typed.get(item.client) ?? [];
      const acked = record.acked.get(item.client) ?? 0;
      for (const [from, to] of ranges) {
        const a = Math.max(from, acked, item.clock);
        const b = Math.min(to, item.clock + item.length);
        if (b <= a) continue;
        const pos = item.pos + (a - item.clock);
        if (lastEnd !== -1 && pos !== lastEnd) end();
        run += whole.slice(pos, pos + (b - a));
        lastEnd = pos + (b - a);
      }
      if (lastEnd !== item.pos + item.length) end();
    }
    end();
    const joined = runs.join("\n");
    return joined.trim() ? joined : null;
  } finally {
    doc.destroy();
  }
}
