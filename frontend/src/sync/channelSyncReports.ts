/**
 * The page-wide read model of every channel's sync report, keyed by channel folder path and
 * owned by the sync session that wrote it, plus the fleet's entries for background channels.
 * Listeners hear at most every 250 ms, and at most about once a second while a large run is going.
 */
import type { ChannelReport, FleetEntry } from "./channelSyncState";
import { paceRunner, type PaceRunner } from "./paceRunner";

export interface ReportsSnapshot {
  reports: ReadonlyMap<string, ChannelReport>;
  fleet: Readonly<Record<string, FleetEntry>>;
}

const DEFAULT: ChannelReport = { channel: "idle", progress: null, tooMany: false, attention: null };
const LARGE_RUN = 50;
const QUIET_MS = 250;
const PACE_KEY = "readModel.notify";

interface Owned {
  owner: unknown;
  report: ChannelReport;
}

function same(a: ChannelReport, b: ChannelReport): boolean {
  const p = a.progress;
  const q = b.progress;
  const progressSame =
    p === q || (!!p && !!q && p.phase === q.phase && p.done === q.done && p.total === q.total && p.failed === q.failed);
  return (
    a.channel === b.channel &&
    progressSame &&
    a.tooMany === b.tooMany &&
    (a.waiting === true) === (b.waiting === true) &&
    (a.movesWaiting === true) === (b.movesWaiting === true) &&
    (a.attention?.notes ?? null) === (b.attention?.notes ?? null)
  );
}

export class ChannelSyncReports {
  private readonly owned = new Map<string, Owned>();
  private fleet: Record<string, FleetEntry> = {};
  private snap: ReportsSnapshot | null = null;
  private readonly listeners = new Set<() => void>();
  private lastNotify = -Infinity;
  private timer: unknown = null;

  constructor(
    private readonly pace: PaceRunner = paceRunner(),
    private readonly now: () => number = Date.now,
    private readonly setTimer: (fn: () => void, ms: number) => unknown = (fn, ms) => setTimeout(fn, ms),
  ) {}

  setReport(owner: unknown, path: string, patch: Partial<ChannelReport>): void {
    const held = this.owned.get(path);
    const base = held && held.owner === owner ? held.report : DEFAULT;
    const next: ChannelReport = { ...base, ...patch };
    if (patch.channel === "synced" && !("tooMany" in patch)) next.tooMany = false;
    if (held && held.owner === owner && same(held.report, next)) return;
    this.owned.set(path, { owner, report: next });
    this.changed();
  }

  dropReport(owner: unknown, path: string): void {
    if (this.owned.get(path)?.owner !== owner) return;
    this.owned.delete(path);
    this.changed();
  }

  setFleet(entries: Record<string, FleetEntry>): void {
    this.fleet = { ...entries };
    this.changed();
  }

  /** The same object until something changes. */
  reportsSnapshot(): ReportsSnapshot {
    this.snap ??= {
      reports: new Map([...this.owned].map(([path, o]) => [path, o.report])),
      fleet: this.fleet,
    };
    return this.snap;
  }

  subscribeReports(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private largeRun(): boolean {
    for (const { report } of this.owned.values()) {
      const p = report.progress;
      if (
        p &&
        (p.phase === "registering" || p.phase === "uploading" || p.phase === "downloading") &&
        p.total > LARGE_RUN
      ) {
        return true;
      }
    }
    return false;
  }

  private changed(): void {
    this.snap = null;
    if (this.largeRun()) return this.pace.run(PACE_KEY, () => this.notify(), true);
    this.pace.drop((key) => key === PACE_KEY);
    const since = this.now() - this.lastNotify;
    if (since >= QUIET_MS) return this.notify();
    if (this.timer !== null) return;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.notify();
    }, QUIET_MS - since);
  }

  private notify(): void {
    this.lastNotify = this.now();
    for (const listener of [...this.listeners]) listener();
  }
}
