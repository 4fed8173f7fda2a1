/**
 * Whether the page is going away (reloaded or closed): from its `pagehide` until it shows again
 * (`pageshow`, a page kept and brought back). A request the page made is cut off then, its fetch
 * failing with a TypeError, as the page's ordinary ending and not a fault. Outside a page: never.
 */
let leaving = false;

if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => (leaving = true));
  window.addEventListener("pageshow", () => (leaving = false));
}

/** A fetch of the page cut off because the page is going away. */
export const cutOffByLeaving = (error: unknown): boolean => leaving && error instanceof TypeError;
