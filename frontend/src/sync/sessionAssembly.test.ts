// @vitest-environment node
// The sessions made for one folder share what outlives a session: a channel handed between the
// background and the screen gets a new session of the same folder.
import { describe, expect, it } from "vitest";
import { BulkRunGate } from "./bulkRunGate";
import { InboundBudget } from "./inboundBudget";
import { ResidentBudget } from "./residentBudget";
import { assembleChannelSession } from "./sessionAssembly";

const budget = {
  resident: new ResidentBudget(200),
  inbound: new InboundBudget(1 << 25),
  bulk: new BulkRunGate(2),
  turnHoldMs: 300_000,
};
const sessionOf = (path: string) =>
  assembleChannelSession({
    vault: { orgId: "org", path, epoch: 1, vaultId: "v1", name: "Notes" },
    guard: 1,
    account: null,
    budget,
  }).registry;

describe("the sessions of one folder", () => {
  it("know the empty files an earlier session's pass made for notes whose text had not come", () => {
    // The first session made the file and stopped before the text came.
    sessionOf("/c/Notes").markPlaceholder("a.md");
    expect(sessionOf("/c/Other").takePlaceholder("a.md")).toBe(false);
    const next = sessionOf("/c/Notes");
    expect(next.takePlaceholder("a.md")).toBe(true);
    // Taken once, by the session that fills the file.
    expect(sessionOf("/c/Notes").takePlaceholder("a.md")).toBe(false);
  });
});
