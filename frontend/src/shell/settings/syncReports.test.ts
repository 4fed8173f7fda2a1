// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pausedLine, readPausedWrites, readUploadReport, uploadReportLine } from "./syncReports";

describe("the upload report", () => {
  const line = (data: unknown) => uploadReportLine(readUploadReport(data)!);

  it.each([
    [
      "one note from one person",
      { neverUploaded: 1, creators: [{ name: "Ada", count: 1 }] },
      "1 note in this channel never reached the server, so teammates see it as empty. Its text is still on the computer that added it (Ada): opening Tavlen there finishes the upload.",
    ],
    [
      "several notes from people who left or have no name",
      {
        neverUploaded: 1203,
        creators: [
          { name: "Ada", count: 1200, left: true },
          { name: "", count: 3 },
        ],
      },
      "1,203 notes in this channel never reached the server, so teammates see them as empty. Their text is still on the computers that added them (someone no longer in the workspace 1,200, a member 3): opening Tavlen there finishes the upload.",
    ],
    [
      "more than three people",
      {
        neverUploaded: 5,
        creators: ["Ada", "Ben", "Cy", "Di"].map((name, i) => ({ name, count: i === 0 ? 2 : 1 })),
      },
      "5 notes in this channel never reached the server, so teammates see them as empty. Their text is still on the computers that added them (Ada 2, Ben 1, Cy 1 and others): opening Tavlen there finishes the upload.",
    ],
  ])("words %s", (_, data, text) => {
    expect(line(data)).toBe(text);
  });

  it("has nothing to say when every note reached the server or the answer does not read", () => {
    expect(readUploadReport({ neverUploaded: 0, creators: [] })).toBeNull();
    expect(readUploadReport(null)).toBeNull();
    expect(readUploadReport({ neverUploaded: "3" })).toBeNull();
  });
});

describe("the paused writes", () => {
  it("names the person's computer, or one who left, with the time the pause ends", () => {
    const until = new Date(2026, 2, 4, 9, 5).getTime();
    const [ben, gone] = readPausedWrites([
      { userId: "u-ben", name: "Ben", until, emptied: 40 },
      { userId: "u-old", name: "Old", left: true, until: new Date(until).toISOString(), emptied: 12 },
      { name: "no person", until },
      { userId: "u-x", until: "not a time" },
    ]).map(pausedLine);
    expect(ben).toBe(
      "Changes from Ben's computer to this channel are paused until 09:05: 40 notes were emptied within a minute, which looks like a broken copy rather than editing.",
    );
    expect(gone).toContain(
      "Changes from the computer of someone no longer in the workspace to this channel are paused until 09:05: 12 notes",
    );
    expect(readPausedWrites([{ userId: "u-x", until: "not a time" }, { until }])).toEqual([]);
  });
});
