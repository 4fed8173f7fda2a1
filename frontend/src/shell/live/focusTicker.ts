/**
 * Runs a check when the window gains focus or the page becomes visible, and on a timer whose wait
 * is asked anew each time; a run is skipped while the page is hidden or less than 10 s after the
 * last one.
 */

/** Runs closer together than this are skipped. */
export const FOCUS_GAP_MS = 10_000;

/** Starts the ticker; answers its stop (idempotent). */
export function FocusTicker(run: () => unknown, intervalMs: () => number): () => void {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const tick = () => {
    if (document.visibilityState === "hidden" || Date.now() - last < FOCUS_GAP_MS) return;
    last = Date.now();
    try {
      const ran = run() as Promise<unknown> | undefined;
      void ran?.catch?.((error: unknown) => console.warn("[access] a check for shared channels failed", error));
    } catch (error) {
      console.warn("[access] a check for shared channels failed", error);
    }
  };
  const arm = () => {
    if (stopped) return;
    timer = setTimeout(() => {
      tick();
      arm();
    }, intervalMs());
  };
  const onVisible = () => {
    if (document.visibilityState === "visible") tick();
  };
  window.addEventListener("focus", tick);
  document.addEventListener("visibilitychange", onVisible);
  arm();
  return () => {
    if (stopped) return;
    stopped = true;
    clearTimeout(timer);
    window.removeEventListener("focus", tick);
    document.removeEventListener("visibilitychange", onVisible);
  };
}
