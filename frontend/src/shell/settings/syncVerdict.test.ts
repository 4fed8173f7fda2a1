// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ageText, syncCounts, syncHeadline, syncVerdict, type SyncCounts, type VerdictInputs } from "./syncVerdict";

const counts = (over: Partial<SyncCounts> = {}): SyncCounts => ({
  total: 3,
  synced: 3,
  pending: 0,
  failed: 0,
  unreported: 0,
  unsynced: 0,
  ...over,
});

const base: VerdictInputs = {
  authStatus: "signed-in",
  signedIn: true,
  folderSyncs: true,
  syncOn: true,
  syncStatus: "connected",
  phase: null,
  counts: counts(),
};

describe("the verdict", () => {
  it.each<[string, Partial<VerdictInputs>, string]>([
    [
      "offline sign-in on a synced folder wins over sync being off",
      { authStatus: "offline", syncOn: false },
      "offline",
    ],
    ["sync off", { syncOn: false, folderSyncs: false, authStatus: "signed-out", signedIn: false }, "local"],
    ["signed out", { authStatus: "signed-out", signedIn: false }, "signed-out"],
    ["an unknown sign-in is not signed out", { authStatus: "unknown", signedIn: false }, "healthy"],
    ["refused", { syncStatus: "no-access", phase: "uploading" }, "no-access"],
    ["a bulk run", { phase: "downloading", syncStatus: "connecting" }, "syncing"],
    ["connecting", { syncStatus: "connecting" }, "connecting"],
    ["a failed document", { counts: counts({ synced: 2, failed: 1 }) }, "attention"],
    ["a run that failed", { phase: "error" }, "attention"],
    ["pending notes", { counts: counts({ synced: 2, pending: 1 }) }, "attention"],
    ["unreported notes alone", { counts: counts({ synced: 2, unreported: 1 }) }, "healthy"],
  ])("%s", (_, over, verdict) => expect(syncVerdict({ ...base, ...over })).toBe(verdict));
});

it("counts mapped notes by their state and unmapped local notes as unsynced", () => {
  const c = syncCounts(
    new Map(Object.entries({ "a.md": "d1", "b.md": "d2", "c.md": "d3", "d.md": "d4" })),
    new Map(Object.entries({ d1: "synced", d2: "queued", d3: "error" })),
    ["a.md", "e.md", "f.md"],
  );
  expect(c).toEqual({ total: 6, synced: 1, pending: 1, failed: 1, unreported: 1, unsynced: 3 });
});

describe("ages and headlines", () => {
  const now = 1_000_000_000_000;
  it.each<[number | null, string]>([
    [now - 44_000, "just now"],
    [now - 50_000, "1 min ago"],
    [now - 3_600_000, "1 hour ago"],
    [now - 5 * 3_600_000, "5 hours ago"],
    [now - 29 * 86_400_000, "29 days ago"],
    [now - 60 * 86_400_000, "2 months ago"],
    [now - 800 * 86_400_000, "2 years ago"],
    [null, "Unknown"],
  ])("%s reads %s", (at, text) => expect(ageText(at, now)).toBe(text));

  const headline = (
    verdict: Parameters<typeof syncHeadline>[0]["verdict"],
    c: SyncCounts,
    last: number | null = null,
  ) => syncHeadline({ verdict, counts: c, host: "sync.example.com", lastSyncedAt: last, now, progress: null });

  it.each<[Parameters<typeof syncHeadline>[0]["verdict"], SyncCounts, string, string]>([
    [
      "local",
      counts({ total: 1 }),
      "Sync is off for this folder",
      "1 note live here on this computer only. Turn on sync to reach your other computers and your team.",
    ],
    [
      "offline",
      counts({ total: 1200, synced: 1000 }),
      "Offline: 1,000 of 1,200 notes are on the server",
      "Nothing confirmed yet this session. Syncing resumes on its own when the connection comes back.",
    ],
    ["attention", counts({ synced: 2, failed: 1 }), "1 thing needs you", "Nothing confirmed yet this session."],
    // Every note on the server while the sync itself failed: never "0 notes are not on the server".
    ["attention", counts(), "1 thing needs you", "Nothing confirmed yet this session."],
    [
      "attention",
      counts({ total: 5, synced: 2, failed: 1 }),
      "3 notes not on the server, 1 need you",
      "Nothing confirmed yet this session.",
    ],
    [
      "attention",
      counts({ synced: 2, pending: 1 }),
      "1 note is not on the server",
      "Nothing confirmed yet this session.",
    ],
    ["healthy", counts({ total: 0, synced: 0 }), "This channel is empty", "Nothing synced yet this session."],
    ["healthy", counts(), "In sync.", "All 3 notes are on the server."],
    ["healthy", counts({ total: 1, synced: 1 }), "In sync.", "The 1 note is on the server."],
  ])("%s reads its headline", (verdict, c, title, detail) =>
    expect(headline(verdict, c)).toEqual({ headline: title, detail }),
  );

  it("says this channel is synced, its own headline first, while another channel needs attention", () => {
    const h = { verdict: "healthy" as const, counts: counts(), host: null, lastSyncedAt: now - 120_000, now };
    expect(syncHeadline({ ...h, progress: null, othersNeedAttention: true })).toEqual({
      headline: "This channel is synced",
      detail: "In sync. Last synced 2 min ago. All 3 notes are on the server.",
    });
    const offline = { ...h, verdict: "offline" as const, progress: null, othersNeedAttention: true };
    expect(syncHeadline(offline).headline).toBe("Offline: 3 of 3 notes are on the server");
  });

  it("names the age of the last confirmation", () => {
    expect(headline("healthy", counts(), now - 120_000).headline).toBe("In sync. Last synced 2 min ago.");
    expect(headline("connecting", counts(), now - 120_000).detail).toBe("Last confirmed 2 min ago.");
  });
});
