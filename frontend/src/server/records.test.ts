// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createdAtMs } from "./records";

describe("the server's records", () => {
  it.each([
    [{ createdAt: "2026-01-02T03:04:05Z" }, Date.UTC(2026, 0, 2, 3, 4, 5)],
    [{ created_at: "2026-01-02T03:04:05Z" }, Date.UTC(2026, 0, 2, 3, 4, 5)],
    [{ createdAt: 1_700_000_000_000 }, 1_700_000_000_000],
    [{ createdAt: "yesterday" }, null],
    [{ createdAt: null, created_at: 5 }, 5],
    [{}, null],
  ])("read %j as made at %s", (record, at) => {
    expect(createdAtMs(record)).toBe(at);
  });
});
