/**
 * Seeding a new channel: a pending template seed writes the template's files (and its start-here
 * record when it has a first step); otherwise the starter notes are written. Seeding never throws;
 * failures are logged and told through a notice the shell shows once.
 */
import { setVaultStart, writeNote, writeTemplateFiles } from "../native/commands";
import type { StarterNote } from "./starterNotes";

/** A template's first step, kept in the channel as its start-here record. */
interface StartStep {
  template: string;
  read: string;
  prompt: string;
}

/** `.context/start.json`. */
export interface StartRecord extends StartStep {
  version: 1;
  landing: string;
  done?: true;
}

/** The channel a seed is for: by server id or by folder path. */
interface SeedTarget {
  vaultId?: string | null;
  path?: string | null;
}

export interface TemplateSeed {
  files: { path: string; content: string }[];
  start?: StartStep;
  landing: string;
}

interface SeedNotice {
  tone: "neutral" | "error";
  text: string;
}

/** The host operations seeding uses, pinned to the channel's epoch. */
export interface SeedHost {
  writeTemplateFiles(
    files: { path: string; content: string }[],
    epoch: number | null,
  ): Promise<{ notIndexed?: number }>;
  setVaultStart(text: string, epoch: number | null): Promise<unknown>;
  writeNote(path: string, content: string, epoch: number | null): Promise<unknown>;
  /** The starter set as written now (its shortcut labels are the platform's). */
  starterNotes(): StarterNote[];
}

// ---- the start-here record ----

const makeStartRecord = (start: StartStep, landing: string): StartRecord => ({
  version: 1,
  template: start.template,
  read: start.read,
  prompt: start.prompt,
  landing,
});
export const markStartDone = (record: StartRecord): StartRecord => ({ ...record, done: true });
/** The record as JSON indented by two spaces with a final line feed. */
export const startRecordText = (record: StartRecord): string => `${JSON.stringify(record, null, 2)}\n`;

/** The valid record in `text`, or null. */
export function readStartRecord(text: string | null): StartRecord | null {
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== "object" || v === null) return null;
  const r = v as Record<string, unknown>;
  const filled = (k: string) => typeof r[k] === "string" && r[k] !== "";
  if (r.version !== 1 || !["template", "read", "prompt", "landing"].every(filled)) return null;
  if (r.done !== undefined && r.done !== true) return null;
  const record = makeStartRecord(r as unknown as StartStep, r.landing as string);
  return r.done === true ? markStartDone(record) : record;
}

/** True when the record is not done and the note is its landing or its note to read. */
export const startRecordApplies = (record: StartRecord | null, path: string): boolean =>
  record !== null && record.done !== true && (record.landing === path || record.read === path);

// ---- per run: the absence memory and the banners put away ----

let generation = 0;
const noRecord = new Set<number>();
const putAway = new Set<number>();

export const startGeneration = (): number => generation;
/** Remembers that the channel has no record, unless the memory was forgotten since `at`. */
export function markNoStartRecord(epoch: number, at: number): void {
  if (at === generation) noRecord.add(epoch);
}
export const knownToHaveNoStartRecord = (epoch: number): boolean => noRecord.has(epoch);
export function forgetStartRecordAbsence(): void {
  generation += 1;
  noRecord.clear();
}
export const putAwayStartBanner = (epoch: number): void => void putAway.add(epoch);
export const startBannerPutAway = (epoch: number): boolean => putAway.has(epoch);

// ---- seeding ----

const sameTarget = (a: SeedTarget, b: SeedTarget): boolean =>
  (!!a.vaultId && a.vaultId === b.vaultId) || (!!a.path && a.path === b.path);
const upperFirst = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface ChannelSeeder {
  setPendingSeed(seed: TemplateSeed, target: SeedTarget): void;
  clearPendingSeed(): void;
  /** The landing of the last seeding ("Welcome.md" before any). */
  landingNote(): string | null;
  /** The pending notice, once. */
  takeSeedNotice(): SeedNotice | null;
  /** Seeds the channel; answers the note to open, or null. */
  seedChannel(epoch: number | null, target: SeedTarget): Promise<string | null>;
}

export function createChannelSeeder(host: SeedHost): ChannelSeeder {
  let pending: { seed: TemplateSeed; target: SeedTarget } | null = null;
  let notice: SeedNotice | null = null;
  let landing: string | null = "Welcome.md";

  async function seedTemplate(epoch: number | null, seed: TemplateSeed): Promise<string | null> {
    notice = null;
    let answer: { notIndexed?: number };
    try {
      answer = await host.writeTemplateFiles(seed.files, epoch);
    } catch (error) {
      console.warn("[seed] the template's files were not written", error);
      landing = null;
      notice = { tone: "error", text: `The template's files could not be written. ${upperFirst(messageOf(error))}` };
      return null;
    }
    const waiting = answer.notIndexed ?? 0;
    if (waiting > 0) {
      const some = waiting === 1 ? "One note is" : `${waiting} notes are`;
      notice = {
        tone: "neutral",
        text: `The template's files were written. ${some} not in search and links yet, and will be when the channel is next opened.`,
      };
    }
    if (seed.start) {
      try {
        await host.setVaultStart(startRecordText(makeStartRecord(seed.start, seed.landing)), epoch);
        forgetStartRecordAbsence();
      } catch (error) {
        console.warn("[seed] the template's first step was not recorded", error);
      }
    }
    landing = seed.landing;
    return landing;
  }

  return {
    setPendingSeed: (seed, target) => void (pending = { seed, target }),
    clearPendingSeed: () => void (pending = null),
    landingNote: () => landing,
    takeSeedNotice() {
      const taken = notice;
      notice = null;
      return taken;
    },
    async seedChannel(epoch, target) {
      if (pending !== null && sameTarget(pending.target, target)) {
        const { seed } = pending;
        pending = null;
        return seedTemplate(epoch, seed);
      }
      try {
        for (const note of host.starterNotes()) await host.writeNote(note.path, note.content, epoch);
      } catch (error) {
        console.warn("[seed] failed to write starter content", error);
        landing = null;
        return null;
      }
      landing = "Welcome.md";
      return landing;
    },
  };
}

/** The seeding host over the native commands. */
export const nativeSeedHost = (notes: () => StarterNote[]): SeedHost => ({
  writeTemplateFiles: async (files, epoch) => (await writeTemplateFiles(files, epoch)) as { notIndexed?: number },
  setVaultStart: (text, epoch) => setVaultStart(text, epoch),
  writeNote: (path, content, epoch) => writeNote(path, content, epoch),
  starterNotes: notes,
});
