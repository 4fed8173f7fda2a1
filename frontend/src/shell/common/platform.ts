/** The platform the page runs on, from the user agent, as the root element's `data-platform` says it. */
export function platformOf(userAgent: string): "macos" | "windows" | "linux" | "other" {
  if (userAgent.includes("Mac OS X") || userAgent.includes("Macintosh")) return "macos";
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Linux") || userAgent.includes("X11")) return "linux";
  return "other";
}

/** Writes the platform to the root element's `data-platform` attribute. */
export function markPlatform(root: Element = document.documentElement, userAgent = navigator.userAgent): void {
  root.setAttribute("data-platform", platformOf(userAgent));
}
