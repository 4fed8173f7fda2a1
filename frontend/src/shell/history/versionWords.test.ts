// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ageOf, authorOf, causeOf, sha256Hex, sizeOf } from "./versionWords";

const NOW = Date.parse("2026-05-01T12:00:00Z");

describe("version words", () => {
  it.each([
    [NOW - 20_000, "just now"],
    [NOW - 5 * 60_000, "5m ago"],
    [new Date(NOW - 3 * 3600_000).toISOString(), "3h ago"],
    [NOW - 2 * 86400_000, "2d ago"],
    ["yesterday-ish", "an unknown time"],
    [undefined, "an unknown time"],
  ])("ages %s as %s", (at, want) => expect(ageOf(at, NOW)).toBe(want));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [5000, "4.9 KB"],
    [15_360, "15 KB"],
    [3 * 1024 * 1024, "3.0 MB"],
    [50 * 1024 * 1024, "50 MB"],
    [-1, ""],
    [undefined, ""],
  ])("sizes %s as %s", (bytes, want) => expect(sizeOf(bytes)).toBe(want));

  it("words causes and authors", () => {
    expect(["pre-revert", "pre-shrink", "idle", undefined].map(causeOf)).toEqual([
      "Before revert",
      "Before large deletion",
      "Auto-saved",
      "Auto-saved",
    ]);
    const profile = (id: string) => (id === "u1" ? "Ada L." : undefined);
    expect(authorOf({ id: "a", authorId: "u1", authorName: "Ada" }, profile)).toBe("Ada L.");
    expect(authorOf({ id: "b", authorId: "u2", authorName: "Bo" }, profile)).toBe("Bo");
    expect(authorOf({ id: "c" }, profile)).toBe("Unknown");
    // A server record names its author by `createdBy` and `createdByName`.
    expect(authorOf({ id: "d", createdBy: "u1" }, profile)).toBe("Ada L.");
    expect(authorOf({ id: "e", createdBy: "u2", createdByName: "Bo" }, profile)).toBe("Bo");
  });

  it("hashes text as the server does (SHA-256 of UTF-8)", async () => {
    expect(await sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});
