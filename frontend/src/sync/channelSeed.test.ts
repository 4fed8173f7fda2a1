// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  createChannelSeeder,
  forgetStartRecordAbsence,
  knownToHaveNoStartRecord,
  markNoStartRecord,
  readStartRecord,
  startGeneration,
  startRecordApplies,
  type SeedHost,
} from "./channelSeed";

afterEach(() => vi.restoreAllMocks());

const record = { version: 1, template: "t", read: "Read.md", prompt: "p", landing: "Land.md" };

describe("the start-here record", () => {
  it.each([
    [record, true],
    [{ ...record, done: true }, true],
    [{ ...record, done: false }, false],
    [{ ...record, version: 2 }, false],
    [{ ...record, prompt: "" }, false],
  ])("%o is valid: %s", (value, valid) => {
    expect(readStartRecord(JSON.stringify(value)) !== null).toBe(valid);
  });

  it("applies to its landing and its note to read until it is done", () => {
    const read = readStartRecord(JSON.stringify(record));
    expect(["Land.md", "Read.md", "Other.md"].map((p) => startRecordApplies(read, p))).toEqual([true, true, false]);
    expect(startRecordApplies(readStartRecord(JSON.stringify({ ...record, done: true })), "Land.md")).toBe(false);
    expect(readStartRecord("not json")).toBeNull();
  });

  it("remembers a channel without a record only for the generation it was asked in", () => {
    const asked = startGeneration();
    forgetStartRecordAbsence();
    markNoStartRecord(7, asked);
    expect(knownToHaveNoStartRecord(7)).toBe(false);
    markNoStartRecord(7, startGeneration());
    expect(knownToHaveNoStartRecord(7)).toBe(true);
  });
});

describe("seeding", () => {
  const host = (over: Partial<SeedHost>): SeedHost => ({
    writeTemplateFiles: async () => ({ notIndexed: 0 }),
    setVaultStart: async () => {},
    writeNote: async () => {},
    starterNotes: () => [{ path: "Welcome.md", content: "# Welcome\n" }],
    ...over,
  });
  const seed = { files: [{ path: "a.md", content: "" }], landing: "a.md" };

  it.each([
    [1, "One note is"],
    [3, "3 notes are"],
  ])("tells when %i template notes are not indexed yet", async (notIndexed, some) => {
    const seeder = createChannelSeeder(host({ writeTemplateFiles: async () => ({ notIndexed }) }));
    seeder.setPendingSeed(seed, { vaultId: "v1" });
    expect(await seeder.seedChannel(1, { vaultId: "v1" })).toBe("a.md");
    expect(seeder.takeSeedNotice()).toEqual({
      tone: "neutral",
      text: `The template's files were written. ${some} not in search and links yet, and will be when the channel is next opened.`,
    });
    expect(seeder.takeSeedNotice()).toBeNull();
  });

  it("tells a template that could not be written and logs failed starter notes, never throwing", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const failing = async () => {
      throw new Error("the disk is full");
    };
    const seeder = createChannelSeeder(host({ writeTemplateFiles: failing, writeNote: failing }));
    seeder.setPendingSeed(seed, { path: "/c" });
    expect(await seeder.seedChannel(1, { path: "/c" })).toBeNull();
    expect(seeder.takeSeedNotice()).toEqual({
      tone: "error",
      text: "The template's files could not be written. The disk is full",
    });
    expect(await seeder.seedChannel(1, { path: "/c" })).toBeNull();
    expect(seeder.landingNote()).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[seed] failed to write starter content", expect.any(Error));
  });
});
