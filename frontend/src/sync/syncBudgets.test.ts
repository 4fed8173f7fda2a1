// @vitest-environment node
import { describe, expect, it } from "vitest";
import { BulkRunGate } from "./bulkRunGate";
import { InboundBudget } from "./inboundBudget";
import { ResidentBudget, type ResidentTier } from "./residentBudget";
import { syncBudgets } from "./syncBudgets";

/** A tier of resident notes: docId → [touch, pinned]. */
function tier(budget: ResidentBudget, notes: Record<string, [number, boolean]>) {
  const held = new Map(Object.entries(notes));
  const evicted: string[] = [];
  const t: ResidentTier = {
    residentCount: () => held.size,
    lruCandidate: () => {
      let best: { docId: string; touch: number } | null = null;
      for (const [docId, [touch, pinned]] of held)
        if (!pinned && (best === null || touch < best.touch)) best = { docId, touch };
      return best;
    },
    evict: (docId) => {
      held.delete(docId);
      evicted.push(docId);
    },
  };
  const leave = budget.register(t);
  return { held, evicted, leave };
}

describe("resident budget", () => {
  it("evicts the least recently touched unpinned note over all tiers until the cap fits", () => {
    const budget = new ResidentBudget(3);
    const a = tier(budget, { a1: [5, false], a2: [1, true], a3: [9, false] });
    const b = tier(budget, { b1: [3, false], b2: [7, false] });
    budget.enforce();
    // a2 is older than all but pinned: b1 (3) and a1 (5) go.
    expect([...a.evicted, ...b.evicted].sort()).toEqual(["a1", "b1"]);
    expect(budget.total).toBe(3);
  });

  it("stops when only pinned notes are left, and a tier that left no longer counts", () => {
    const budget = new ResidentBudget(1);
    const a = tier(budget, { a1: [1, true], a2: [2, true] });
    budget.enforce();
    expect(a.evicted).toEqual([]);
    a.leave();
    expect(budget.total).toBe(0);
  });

  it("hands out an increasing touch counter", () => {
    const budget = new ResidentBudget(1);
    const first = budget.nextTouch();
    expect(budget.nextTouch()).toBeGreaterThan(first);
  });
});

describe("inbound budget", () => {
  it("pauses only off-screen lanes while over the ceiling and wakes them when it drops", async () => {
    const budget = new InboundBudget(100);
    const onScreen = budget.lane({ onScreen: true });
    const background = budget.lane({ onScreen: false });
    onScreen.report(80);
    background.report(30);
    expect([budget.over, onScreen.shouldPause(), background.shouldPause()]).toEqual([true, false, true]);
    await onScreen.whenMayRead();
    let woke = false;
    const waiting = background.whenMayRead().then(() => (woke = true));
    await Promise.resolve();
    expect(woke).toBe(false);
    onScreen.report(60);
    await waiting;
    expect([woke, budget.total, background.shouldPause()]).toEqual([true, 90, false]);
    background.close();
    expect(budget.total).toBe(60);
  });
});

describe("bulk run gate", () => {
  it("grants two background runs, queues the rest first in first out, and grants on-screen runs beyond the limit", async () => {
    const gate = new BulkRunGate(2);
    const [b1, b2, b3, b4] = [0, 1, 2, 3].map(() => gate.acquire({ onScreen: false }));
    const s1 = gate.acquire({ onScreen: true });
    const s2 = gate.acquire({ onScreen: true });
    expect([b1, b2, b3, b4, s1, s2].map((t) => t.granted)).toEqual([true, true, false, false, true, true]);
    expect([gate.running, gate.waiting]).toEqual([4, 2]);
    // Two on screen plus two background hold four tickets; the queue waits until fewer than two are held.
    b1.release();
    b2.release();
    s1.release();
    expect(b3.granted).toBe(true);
    await b3.ready;
    expect(b4.granted).toBe(false);
    b4.release(); // a waiting ticket leaves the queue
    expect(gate.waiting).toBe(0);
    s2.release();
    s2.release(); // a second release does nothing
    expect(gate.running).toBe(1);
  });

  it("holds queued tickets while background runs are held", () => {
    const gate = new BulkRunGate(2);
    gate.holdBackground();
    const ticket = gate.acquire({ onScreen: false });
    expect(ticket.granted).toBe(false);
    gate.openBackground();
    expect(ticket.granted).toBe(true);
  });
});

it("makes one set of page-wide budgets with the documented limits", () => {
  const budgets = syncBudgets();
  expect(syncBudgets()).toBe(budgets);
  expect([budgets.resident.cap, budgets.inbound.ceiling, budgets.bulk.limit, budgets.turnHoldMs]).toEqual([
    200, 33_554_432, 2, 300_000,
  ]);
});
