// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/serverClient";
import {
  channelNameProblem,
  checkpointLine,
  checkpointTitle,
  importResult,
  relativeTime,
  renameToast,
  revertWouldDelete,
} from "./channelSettings";
import { rejoinListsOf, rejoinStateOf, stoppedSyncingText } from "./rejoinState";

describe("channel settings texts", () => {
  it("checks a new channel name after trimming", () => {
    expect(channelNameProblem("x".repeat(120))).toBeNull();
    expect(channelNameProblem(` ${"x".repeat(120)} `)).toBeNull();
    expect(channelNameProblem("x".repeat(121))).toBe("A channel's name can be at most 120 characters.");
    expect(channelNameProblem("   ")).toBe("A channel needs a name.");
  });

  it("says what happened to the folder after a rename", () => {
    expect(renameToast("Plans", { folder: "offered", path: "/h/Notes", to: "Plans" })).toEqual({
      text: "Channel renamed to Plans. Its folder on this computer keeps its name until you choose.",
      neutral: true,
    });
    expect(renameToast("Plans", { folder: "kept", path: "/h/Notes/", reason: "A folder is called that." }).text).toBe(
      "Channel renamed to Plans. Its folder on this computer keeps its name, Notes. A folder is called that.",
    );
    expect(renameToast("Plans", { folder: "none" })).toEqual({ text: "Channel renamed to Plans", neutral: false });
  });

  it("tells a checkpoint's age in the coarsest unit", () => {
    const now = Date.parse("2026-01-02T00:00:00Z");
    const cases: [number | string | null, string][] = [
      [now - 44_000, "just now"],
      [now - 45_000, "1m ago"],
      [now - 3_599_000, "59m ago"],
      [now - 3_600_000, "1h ago"],
      [now - 86_400_000 * 3, "3d ago"],
      ["not a time", "an unknown time"],
      [null, "an unknown time"],
    ];
    for (const [at, want] of cases) expect(relativeTime(at, now), String(at)).toBe(want);
  });

  it("titles a checkpoint by its label, else by what took it", () => {
    const now = Date.now();
    expect(checkpointTitle({ id: "a", label: "  Before  ", createdAt: now }, now)).toBe("Before");
    expect(checkpointTitle({ id: "a", label: " ", kind: "manual", createdAt: now }, now)).toBe(
      "Manual checkpoint · just now",
    );
    expect(checkpointTitle({ id: "a", kind: "daily", createdAt: now }, now)).toBe("Daily checkpoint · just now");
    expect(checkpointLine({ id: "a", createdAt: now, noteCount: 1, createdByName: "Ada" }, now)).toBe(
      "just now · 1 note · by Ada",
    );
  });

  it("asks the second confirmation only for a positive whole count", () => {
    const refusal = (wouldDelete: unknown, status = 409) =>
      new ApiError(status, "confirm", { code: "revert_confirm_deletes", wouldDelete });
    expect(revertWouldDelete(refusal(2))).toBe(2);
    for (const odd of [refusal(0), refusal(1.5), refusal("2"), refusal(2, 400), new Error("x")]) {
      expect(revertWouldDelete(odd)).toBeNull();
    }
  });

  it("counts an import's files and what it skipped", () => {
    expect(importResult({ files: 1, skipped: 0 })).toBe("Imported 1 file.");
    expect(importResult({ files: 3, skipped: 2 })).toBe("Imported 3 files · 2 skipped.");
  });
});

describe("rejoin state", () => {
  const detach = {
    serverUrl: "https://s.test/",
    organizationId: "o1",
    organizationName: "Team",
    vaultId: "v1",
    vaultName: "Notes",
    at: "2026-01-01",
    instance: "i1",
  };
  const listed = [{ id: "v1", orgId: "o1", name: "Notes 2", orgName: "Team", access: "edit" as const }];
  const listing = { vaults: listed, serverUrl: "https://s.test", signedIn: true };

  it("offers a rejoin for a listed channel on the same server, a new channel otherwise", () => {
    const offer = rejoinStateOf({ detachedFrom: detach }, listing, new Set(["i1"])).offer;
    expect(offer).toMatchObject({ kind: "rejoin", vaultId: "v1", vaultName: "Notes 2", orgName: "Team" });
    expect(rejoinStateOf({ detachedFrom: detach }, { ...listing, vaults: [] }).offer).toEqual({
      kind: "new-vault",
      reason: "not-reachable",
      from: detach,
    });
    expect(rejoinStateOf({ detachedFrom: detach }, { ...listing, serverUrl: "https://other.test" }).offer).toEqual({
      kind: "new-vault",
      reason: "other-server",
      from: detach,
    });
    expect(rejoinStateOf({ detachedFrom: detach }, { ...listing, signedIn: false }).offer).toBeNull();
    expect(rejoinStateOf({ detachedFrom: detach }, listing, new Set(["i1"])).lostAccess).toBe(true);
  });

  it("accepts only a whole detach record", () => {
    for (const broken of [{ ...detach, vaultId: "" }, { ...detach, at: 5 }, "text", null]) {
      expect(rejoinStateOf({ detachedFrom: broken }, listing).detach, JSON.stringify(broken)).toBeNull();
    }
  });

  it("tells lost access from a detach made here, for this folder on this server only", () => {
    const record = (over: object) => ({
      server: "https://s.test",
      vaultId: "v1",
      path: "/h/N",
      instance: "i1",
      gone: false,
      account: null,
      ...over,
    });
    const records = [
      record({ gone: true, instance: "i9" }),
      record({ vaultId: "v2" }),
      record({ vaultId: "v3", path: "/h/Other" }),
      record({ vaultId: "v4", server: "https://other.test" }),
    ];
    const lists = rejoinListsOf(records, "https://s.test/", "/h/N");
    expect([[...lists.gone], [...lists.recorded]]).toEqual([["i9"], ["v2"]]);
    const here = rejoinStateOf({ detachedFrom: { ...detach, instance: "i9" } }, listing, lists.gone, new Set(["v1"]));
    expect([here.lostAccess, here.offer?.kind === "rejoin" && here.offer.recorded]).toEqual([true, true]);
  });

  it("says when sync stopped, leaving out a date it cannot read", () => {
    expect(stoppedSyncingText("Notes", "Team", "2026-03-05T10:00:00Z")).toBe(
      "You stopped syncing this folder from Notes in Team on 5 March 2026. Rejoining sends the edits made here since then, and brings in what others changed meanwhile.",
    );
    expect(stoppedSyncingText("Notes", "Team", "soon")).toMatch(
      /^You stopped syncing this folder from Notes in Team\. /,
    );
  });
});
