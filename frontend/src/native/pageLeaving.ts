/**
 * Whether the page is going away (reloaded or closed): from its `pagehide` until it shows again
 * (`pageshow`, a page kept and brought back). A request the page made is cut off then, its fetch
 * failing with a TypeError, as the page's ordinary ending and not a fault. Outside a page: never.
 *
 * The browser cuts the page's requests off as the next page takes its place, a moment before it
 * tells the page `pagehide`: `reportUnlessCutOff` waits that moment before it counts such a
 * failure as one.
 */
let leaving = false;
/** How many times the page went away: a failure held back counts when the page did not go meanwhile. */
let departures = 0;

if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => {
    leaving = true;
    departures += 1;
  });
  window.addEventListener("pageshow", () => (leaving = false));
}

/** A fetch of the page cut off because the page is going away. */
export const cutOffByLeaving = (error: unknown): boolean => leaving && error instanceof TypeError;

/** How long a fetch's failure waits for the page's `pagehide` before it counts as a failure. */
export const CUT_OFF_GRACE_MS = 1_000;

/**
 * Runs `report` for a failure unless the page going away cut the request off; `cutOff` runs for
 * one it did, if the page still runs anything then. Any failure but a fetch's, or outside a page,
 * is reported at once.
 */
export function reportUnlessCutOff(error: unknown, report: () => void, cutOff: () => void = () => {}): void {
  if (!(error instanceof TypeError) || typeof window === "undefined") return report();
  if (leaving) return cutOff();
  const at = departures;
  setTimeout(() => (departures === at ? report() : cutOff()), CUT_OFF_GRACE_MS);
}
