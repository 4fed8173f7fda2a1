import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { Walkthrough } from "./walkthrough";

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

it("is due after a first channel, held back for 15 s or until released, and seen once finished", () => {
  vi.useFakeTimers();
  const tour = new Walkthrough();
  expect(tour.isDue()).toBe(false);
  tour.markDue();
  tour.hold();
  expect(tour.isDue()).toBe(false);
  vi.advanceTimersByTime(15_000);
  expect(tour.isDue()).toBe(true);
  tour.hold();
  tour.release();
  expect(tour.isDue()).toBe(true);
  tour.show();
  tour.finish();
  expect([tour.isDue(), tour.current().open]).toEqual([false, null]);
  // Help shows it again at any time; each request counts.
  const seen: unknown[] = [];
  tour.subscribe((s) => seen.push(s.open));
  tour.show();
  tour.show();
  expect(seen).toEqual([{ count: 2 }, { count: 3 }]);
});
