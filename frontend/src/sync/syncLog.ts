/**
 * The page's ring of sync events for the sync panel. A repeat of a recent entry (same event,
 * message and note within the newest 12 and the last minute) moves it to the end with its count
 * raised instead of adding a line. Nothing here reaches the host's log: those lines travel only as
 * the tagged console lines the sync code writes.
 */

export type SyncLogLevel = "info" | "warn" | "error";

export interface SyncLogEntry {
  at: number;
  level: SyncLogLevel;
  event: string;
  message: string;
  docId: string | null;
  path: string | null;
  /** How many times it repeated; absent for 1. */
  count?: number;
}

export type SyncLogInput = Omit<SyncLogEntry, "at" | "count" | "docId" | "path"> &
  Partial<Pick<SyncLogEntry, "at" | "docId" | "path">>;

const LOOK_BACK = 12;
const REPEAT_MS = 60_000;

export class SyncLog {
  private items: SyncLogEntry[] = [];
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly cap = 200,
    private readonly now: () => number = Date.now,
  ) {}

  push(input: SyncLogInput): void {
    const at = input.at ?? this.now();
    const entry: SyncLogEntry = { ...input, at, docId: input.docId ?? null, path: input.path ?? null };
    const items = this.items;
    for (let i = items.length - 1; i >= Math.max(0, items.length - LOOK_BACK); i -= 1) {
      const old = items[i]!;
      if (at - old.at > REPEAT_MS) break;
      if (old.event === entry.event && old.message === entry.message && old.docId === entry.docId) {
        items.splice(i, 1);
        items.push({ ...old, at, count: (old.count ?? 1) + 1 });
        return this.notify();
      }
    }
    items.push(entry);
    if (items.length > this.cap) items.splice(0, items.length - this.cap);
    this.notify();
  }

  /** Copies of the entries, oldest first. */
  entries(): SyncLogEntry[] {
    return this.items.map((e) => ({ ...e }));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  clear(): void {
    if (this.items.length === 0) return;
    this.items = [];
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.warn("[sync] sync-log listener threw", error);
      }
    }
  }
}
