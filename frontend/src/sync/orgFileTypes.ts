/**
 * Each organisation's effective list of file types. Every open channel of the organisation hands
 * the list to its disk half; the page treats as syncable only what every half accepted, so it never
 * syncs a file the disk side of some channel would not.
 */
import { DEFAULT_FILE_TYPES, type FileTypeEntry, type FileTypeList } from "../native/fileTypes";

/** Hands a list to a channel's disk half; true (or no answer) when it took it. */
type ApplyTypes = (list: FileTypeList) => Promise<boolean | void>;

interface Half {
  apply: ApplyTypes;
  disk: string | null;
  accepted: FileTypeList;
}

interface Org {
  halves: Set<Half>;
  /** What halves with a folder accepted, kept for a channel reopened under the same path. */
  acceptedByPath: Map<string, FileTypeList>;
  server: FileTypeList | null;
  effective: FileTypeList;
  generation: number;
}

const identity = (e: FileTypeEntry) => `${e.by}:${e.match}:${e.kind}`;

/** The part of `list` every accepted list holds; an entry is executable only when all agree. */
export function agreement(list: FileTypeList, accepted: FileTypeList[]): FileTypeList {
  let changed = false;
  const entries: FileTypeEntry[] = [];
  for (const entry of list.entries) {
    const same = accepted.map((a) => a.entries.find((e) => identity(e) === identity(entry)));
    if (same.some((e) => e === undefined)) {
      changed = true;
      continue;
    }
    const executable = entry.executable && same.every((e) => e!.executable);
    if (executable !== entry.executable) changed = true;
    entries.push(executable === entry.executable ? entry : { ...entry, executable });
  }
  return changed ? { ...list, entries } : list;
}

export class OrgFileTypeLists {
  private readonly orgs = new Map<string, Org>();
  private readonly listeners = new Set<(orgId: string, list: FileTypeList) => void>();

  /** The organisation's effective list (the built-in one before any). */
  effective(orgId: string): FileTypeList {
    return this.orgs.get(orgId)?.effective ?? DEFAULT_FILE_TYPES;
  }

  /** Called on every change of an organisation's effective list. */
  onChange(listener: (orgId: string, list: FileTypeList) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private org(orgId: string): Org {
    let org = this.orgs.get(orgId);
    if (!org) {
      org = {
        halves: new Set(),
        acceptedByPath: new Map(),
        server: null,
        effective: DEFAULT_FILE_TYPES,
        generation: 0,
      };
      this.orgs.set(orgId, org);
    }
    return org;
  }

  private setEffective(orgId: string, org: Org, list: FileTypeList): void {
    // A list fetched again that says the same is no change.
    if (list === org.effective || JSON.stringify(list) === JSON.stringify(org.effective)) return;
    org.effective = list;
    for (const listener of [...this.listeners]) {
      try {
        listener(orgId, list);
      } catch (error) {
        console.warn("[file-types] a listener failed", error);
      }
    }
  }

  private agreed(org: Org, list: FileTypeList): FileTypeList {
    return agreement(
      list,
      [...org.halves].map((h) => h.accepted),
    );
  }

  /** Hands `list` to a half; records it when taken. */
  private async offer(org: Org, half: Half, list: FileTypeList): Promise<void> {
    let taken: boolean;
    try {
      taken = (await half.apply(list)) !== false;
    } catch {
      taken = false;
    }
    if (taken) {
      half.accepted = list;
      if (half.disk !== null) org.acceptedByPath.set(half.disk, list);
    } else {
      console.warn("[file-types] a channel's disk half refused the list; the page half is held to what that half has");
    }
  }

  /** Adds a channel's half and hands it the current list; answers the unregister function. */
  registerChannelTypes(orgId: string, apply: ApplyTypes, disk: string | null): () => void {
    const org = this.org(orgId);
    const half: Half = { apply, disk, accepted: (disk !== null && org.acceptedByPath.get(disk)) || DEFAULT_FILE_TYPES };
    org.halves.add(half);
    const current = org.server ?? org.effective;
    void this.offer(org, half, current).then(() => {
      if (org.halves.has(half)) this.setEffective(orgId, org, this.agreed(org, org.server ?? current));
    });
    return () => {
      org.halves.delete(half);
      if (org.server !== null) this.setEffective(orgId, org, this.agreed(org, org.server));
    };
  }

  /** Fetches the organisation's list and hands it to every channel; true when applied. */
  async refreshOrgTypes(
    api: { getOrgFileTypes(orgId: string): Promise<FileTypeList> },
    orgId: string,
  ): Promise<boolean> {
    const org = this.org(orgId);
    const generation = ++org.generation;
    let list: FileTypeList;
    try {
      list = await api.getOrgFileTypes(orgId);
    } catch (error) {
      console.warn("[file-types] the organisation's list could not be fetched; keeping the one held", error);
      return false;
    }
    if (generation !== org.generation) return false;
    org.server = list;
    const kept = new Set(list.entries.map(identity));
    if (org.effective.entries.some((e) => !kept.has(identity(e)))) {
      // Removals take effect before any channel answers.
      this.setEffective(orgId, org, {
        ...org.effective,
        entries: org.effective.entries.filter((e) => kept.has(identity(e))),
      });
    }
    await Promise.all([...org.halves].map((half) => this.offer(org, half, list)));
    if (generation !== org.generation) return false;
    this.setEffective(orgId, org, this.agreed(org, list));
    return true;
  }
}

const WAITS_MS = [60_000, 120_000, 300_000, 900_000, 3_600_000];

/** Per-note waits for content that could not be sent: 1, 2, 5, 15 minutes, then every hour. */
export class ContentBackoff {
  private readonly entries = new Map<string, { attempts: number; nextAt: number }>();

  record(key: string, now: number): void {
    const attempts = (this.entries.get(key)?.attempts ?? 0) + 1;
    this.entries.set(key, { attempts, nextAt: now + WAITS_MS[Math.min(attempts, WAITS_MS.length) - 1] });
  }
  isWaiting(key: string, now: number): boolean {
    const entry = this.entries.get(key);
    return entry !== undefined && now < entry.nextAt;
  }
  nextAt(key: string): number | undefined {
    return this.entries.get(key)?.nextAt;
  }
  attempts(key: string): number {
    return this.entries.get(key)?.attempts ?? 0;
  }
  earliestNextAt(): number | undefined {
    let earliest: number | undefined;
    for (const { nextAt } of this.entries.values()) if (earliest === undefined || nextAt < earliest) earliest = nextAt;
    return earliest;
  }
  /** Brings every wait forward to `now` at the latest; the attempt counts stay. */
  allowOneTryNow(now: number): void {
    for (const entry of this.entries.values()) entry.nextAt = Math.min(entry.nextAt, now);
  }
  clear(key: string): void {
    this.entries.delete(key);
  }
  clearAll(): void {
    this.entries.clear();
  }
}

/** The page's lists, shared by every channel session of the page. */
export const orgFileTypeLists = new OrgFileTypeLists();
