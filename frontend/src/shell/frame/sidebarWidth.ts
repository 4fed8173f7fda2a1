/**
 * The sidebar's width (`context.sidebarWidth`, whole pixels): 300 by default, every value read or
 * set clamped to [300, min(560, window width − 320)]; a window narrower than 620 gives 300.
 */
const KEY = "context.sidebarWidth";

export function clampSidebarWidth(width: number, windowWidth: number): number {
  const high = Math.max(300, Math.min(560, windowWidth - 320));
  return Math.round(Math.min(high, Math.max(300, Number.isFinite(width) ? width : 300)));
}

export function readSidebarWidth(windowWidth: number): number {
  let stored = NaN;
  try {
    stored = Number(localStorage.getItem(KEY) ?? "300");
  } catch {
    // The default applies.
  }
  return clampSidebarWidth(Number.isFinite(stored) ? stored : 300, windowWidth);
}

export function storeSidebarWidth(width: number, windowWidth: number): number {
  const clamped = clampSidebarWidth(width, windowWidth);
  try {
    localStorage.setItem(KEY, String(clamped));
  } catch {
    // The width still applies for this page.
  }
  return clamped;
}
