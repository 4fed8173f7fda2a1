/**
 * The page's theme: the stored mode (`vmk-theme`: "light" or "dark"; anything else follows the
 * system) painted as `data-theme` on the root element, repainted when the system scheme changes
 * while the mode is "system".
 */
type ThemeMode = "light" | "dark" | "system";

const KEY = "vmk-theme";
const DARK = "(prefers-color-scheme: dark)";

export function readTheme(): ThemeMode {
  try {
    const stored = localStorage.getItem(KEY);
    return stored === "light" || stored === "dark" ? stored : "system";
  } catch {
    return "system";
  }
}

export function paintTheme(mode: ThemeMode, root: HTMLElement = document.documentElement): void {
  const dark = mode === "dark" || (mode === "system" && window.matchMedia?.(DARK).matches === true);
  root.setAttribute("data-theme", dark ? "dark" : "light");
}

export function setTheme(mode: ThemeMode): void {
  try {
    if (mode === "system") localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, mode);
  } catch {
    // The mode still paints for this page.
  }
  paintTheme(mode);
}

/** Paints the stored mode and repaints on a change of the system scheme while it is "system". */
export function followTheme(): () => void {
  paintTheme(readTheme());
  const query = window.matchMedia?.(DARK);
  if (query === undefined) return () => {};
  const repaint = () => {
    if (readTheme() === "system") paintTheme("system");
  };
  query.addEventListener("change", repaint);
  return () => query.removeEventListener("change", repaint);
}
