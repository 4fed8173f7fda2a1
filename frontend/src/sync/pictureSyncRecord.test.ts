// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pictureSyncRecordText, readPictureSyncRecord } from "./pictureSyncRecord";

describe("picture sync record", () => {
  it.each([
    ["missing", null],
    ["not JSON", "{"],
    ["another version", '{"version":2,"pictures":{"p":{"path":"a.png","sha256":"ab"}}}'],
    ["without pictures", '{"version":1}'],
  ])("a %s record reads as empty", (_name, text) => {
    expect(readPictureSyncRecord(text)).toEqual({ version: 1, pictures: {} });
  });

  it("keeps sound entries, drops broken ones and writes back what it read", () => {
    const text =
      '{"version":1,"pictures":{"p1":{"path":"a/x.png","sha256":"AB","size":3,"mtimeMs":9},"p2":{"path":"y.png"},"p3":{"path":"z.pdf","sha256":"cd"}}}';
    const record = readPictureSyncRecord(text);
    expect(record.pictures).toEqual({
      p1: { path: "a/x.png", sha256: "ab", size: 3, mtimeMs: 9 },
      p3: { path: "z.pdf", sha256: "cd" },
    });
    expect(readPictureSyncRecord(pictureSyncRecordText(record))).toEqual(record);
  });
});
