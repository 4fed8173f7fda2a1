// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { DisplayState } from "../../../sync/channelSyncState";
import { syncAge, workspaceCards, type AccountListing, type CardsInput, type SyncRowIn } from "./workspaceCards";

const ada: AccountListing = {
  key: "s|ada",
  userId: "ada",
  email: "ada@example.test",
  signedIn: true,
  organizations: [
    { id: "o1", name: "Team" },
    { id: "o2", name: "Studio" },
    { id: "o3", name: "Empty" },
  ],
  channels: [
    { id: "v1", name: "Notes", orgId: "o1" },
    { id: "v2", name: "Plans", orgId: "o1" },
    { id: "v3", name: "Art", orgId: "o2" },
  ],
};

const bob: AccountListing = {
  key: "s|bob",
  userId: "bob",
  email: "bob@example.test",
  signedIn: true,
  organizations: [
    { id: "o1", name: "Team" },
    { id: "o9", name: "Bravo" },
  ],
  channels: [
    { id: "v2", name: "Plans", orgId: "o1" },
    { id: "v8", name: "Roadmap", orgId: "o1" },
    { id: "v9", name: "Books", orgId: "o9" },
  ],
};

/** A channel with a folder here, owned by `owner` (none when null), synced unless told. */
const row = (
  vaultId: string,
  name: string,
  orgId: string | null,
  owner: AccountListing | null,
  state: DisplayState = { kind: "synced" },
): SyncRowIn => ({
  vaultId,
  name,
  orgId,
  ownerKey: owner?.key ?? null,
  ownerEmail: owner?.email ?? null,
  folder: `/w/${name}`,
  state,
  onScreen: name === "Notes",
  lastSyncedAt: null,
});

const input = (over: Partial<CardsInput> = {}): CardsInput => ({
  accounts: [ada],
  rows: [row("v1", "Notes", "o1", ada), row("v3", "Art", "o2", ada)],
  ...over,
});

const summary = (c: ReturnType<typeof workspaceCards>[number]) => [
  c.name,
  c.here.map((r) => r.name),
  c.notHere.map((r) => r.name),
  c.line,
];

describe("workspace cards", () => {
  it("makes a card per workspace of the account in order, with its channels here and those not here", () => {
    const cards = workspaceCards(input());
    expect(cards.map(summary)).toEqual([
      ["Team", ["Notes"], ["Plans"], "ada@example.test · 1 of 2 channels here · Synced"],
      ["Studio", ["Art"], [], "ada@example.test · 1 channel here · Synced"],
      ["Empty", [], [], "ada@example.test · 0 channels here"],
    ]);
    expect(cards[0].here[0].onScreen).toBe(true);
    expect(cards[1].here[0].onScreen).toBe(false);
  });

  it("gives two accounts in one workspace their own cards; a channel both list is not here only under the first", () => {
    const cards = workspaceCards(
      input({ accounts: [ada, bob], rows: [row("v1", "Notes", "o1", ada), row("v9", "Books", "o9", bob)] }),
    );
    expect(cards.map(summary)).toEqual([
      ["Team · ada@example.test", ["Notes"], ["Plans"], "ada@example.test · 1 of 2 channels here · Synced"],
      ["Studio", [], ["Art"], "ada@example.test · 0 of 1 channel here"],
      ["Empty", [], [], "ada@example.test · 0 channels here"],
      ["Team · bob@example.test", [], ["Roadmap"], "bob@example.test · 0 of 1 channel here"],
      ["Bravo", ["Books"], [], "bob@example.test · 1 channel here · Synced"],
    ]);
    expect(cards[4].here[0].account).toEqual({ key: "s|bob", email: "bob@example.test" });
    expect(cards.map((c) => c.badge)).toEqual(["1", "1", "1", "2", "2"]);
    expect(workspaceCards(input()).map((c) => c.badge)).toEqual([null, null, null]);
  });

  it("puts a row without an account under a card of its workspace when there is one, else a card of its own", () => {
    const cards = workspaceCards(
      input({
        accounts: [ada, bob],
        rows: [row("v8", "Roadmap", "o1", null), row("v2", "Plans", "o1", bob), row("v7", "Old", null, null)],
      }),
    );
    const team = cards.filter((c) => c.orgId === "o1");
    expect(team.map((c) => [c.account?.email, c.here.map((r) => r.name), c.notHere.map((r) => r.name)])).toEqual([
      ["ada@example.test", [], ["Notes"]],
      ["bob@example.test", ["Plans", "Roadmap"], []],
    ]);
    expect(summary(cards.at(-1)!)).toEqual([
      "Workspace not listed",
      ["Old"],
      [],
      "Account not known here · 1 channel here · Synced",
    ]);
  });

  it("puts a row without an account under the card made for its workspace's channels not here", () => {
    const cards = workspaceCards(
      input({ rows: [row("v1", "Notes", "o1", null, { kind: "not-syncing", retrying: false })] }),
    );
    expect(cards.filter((c) => c.orgId === "o1").map(summary)).toEqual([
      ["Team", ["Notes"], ["Plans"], "ada@example.test · 1 of 2 channels here · Not syncing"],
    ]);
  });

  it("lists a signed-out account's folders but offers none of its channels to download", () => {
    const away = { ...bob, signedIn: false };
    const cards = workspaceCards(input({ accounts: [ada, away], rows: [row("v9", "Books", "o9", away)] }));
    expect(cards.filter((c) => c.account?.key === "s|bob").map(summary)).toEqual([
      ["Bravo", ["Books"], [], "bob@example.test · 1 channel here · Synced"],
    ]);
  });

  it("names the first row that is neither in step nor busy, else Syncing while one is busy", () => {
    const busy: DisplayState = { kind: "waiting" };
    const stuck: DisplayState = { kind: "not-here" };
    const both = input({ rows: [row("v1", "Notes", "o1", ada, busy), row("v2", "Plans", "o1", ada, stuck)] });
    expect(workspaceCards(both)[0].line).toBe("ada@example.test · 2 channels here · Not synced here");
    const syncing = input({ rows: [row("v1", "Notes", "o1", ada, busy), row("v2", "Plans", "o1", ada)] });
    expect(workspaceCards(syncing)[0].line).toBe("ada@example.test · 2 channels here · Syncing");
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
