import { describe, expect, it } from "vitest";
import type { DisplayState } from "../../../sync/channelSyncState";
import { syncAge, workspaceCards, type CardsInput } from "./workspaceCards";

const input = (over: Partial<CardsInput> = {}, states: Record<string, DisplayState> = {}): CardsInput => ({
  organizations: [
    { id: "o1", name: "Team" },
    { id: "o2", name: "Studio" },
    { id: "o3", name: "Empty" },
  ],
  listed: [
    { id: "v1", name: "Notes", orgId: "o1" },
    { id: "v2", name: "Plans", orgId: "o1" },
    { id: "v3", name: "Art", orgId: "o2" },
  ],
  folders: { v1: "/w/Team/Notes", v3: "/w/Studio/Art" },
  email: "ada@example.test",
  onScreenFolder: "/w/Team/Notes",
  stateOf: (folder) => states[folder] ?? { kind: "synced" },
  syncedAt: () => null,
  ...over,
});

describe("workspace cards", () => {
  it("makes a card per listed workspace in order, with its channels here and those not here", () => {
    const cards = workspaceCards(input());
    expect(cards.map((c) => [c.name, c.here.map((r) => r.name), c.notHere.map((r) => r.name), c.line])).toEqual([
      ["Team", ["Notes"], ["Plans"], "ada@example.test · 1 of 2 channels here · Synced"],
      ["Studio", ["Art"], [], "ada@example.test · 1 channel here · Synced"],
    ]);
    expect(cards[0].here[0].onScreen).toBe(true);
    expect(cards[1].here[0].onScreen).toBe(false);
  });

  it("names the first row that is neither in step nor busy, else Syncing while one is busy", () => {
    const syncing: DisplayState = { kind: "waiting" };
    const stuck: DisplayState = { kind: "not-here" };
    const both = input({ folders: { v1: "/a", v2: "/b" } }, { "/a": syncing, "/b": stuck });
    expect(workspaceCards(both)[0].line).toMatch(/^ada@example\.test · 2 channels here · (?!Syncing|Synced)/);
    const busy = input({ folders: { v1: "/a", v2: "/b" } }, { "/a": syncing });
    expect(workspaceCards(busy)[0].line).toBe("ada@example.test · 2 channels here · Syncing");
    const none = input({ folders: {}, email: null });
    expect(workspaceCards(none)[0].line).toBe("Account not known here · 0 of 2 channels here");
  });

  it.each([
    [null, "Not yet"],
    [30_000, "just now"],
    [60_000, "1 minute ago"],
    [59 * 60_000, "59 minutes ago"],
    [2 * 3_600_000, "2 hours ago"],
    [25 * 3_600_000, "1 day ago"],
  ])("a channel last synced %s ms ago reads %j", (ago, text) => {
    const now = 10 ** 10;
    expect(syncAge(ago === null ? null : now - ago, now)).toBe(text);
  });
});
