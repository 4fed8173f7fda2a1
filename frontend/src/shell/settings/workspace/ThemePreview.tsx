/**
 * How a workspace's colours look: a tile with its initials in white on the main colour, a primary
 * button, a link and selected text, drawn for the theme on screen; the accent, when chosen, gives
 * the link and the highlight.
 */
import { useEffect, useState, type CSSProperties } from "react";
import { accentVariables } from "../../../rules/looks";
import { paletteId, previewInitials } from "./workspaceWords";

/** True while the page is painted dark. */
function useDarkTheme(): boolean {
  const root = document.documentElement;
  const [dark, setDark] = useState(() => root.getAttribute("data-theme") === "dark");
  useEffect(() => {
    const watch = new MutationObserver(() => setDark(root.getAttribute("data-theme") === "dark"));
    watch.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    return () => watch.disconnect();
  }, [root]);
  return dark;
}

export function ThemePreview({ name, colour, accent }: { name: string; colour: string; accent: string | null }) {
  const dark = useDarkTheme();
  const main = accentVariables(paletteId(colour), dark);
  const second = accent === null ? main : accentVariables(accent, dark);
  const tile: CSSProperties = { background: accentVariables(paletteId(colour), false)["--accent"] };
  return (
    <figure className="theme-preview" aria-label="How the workspace colours look">
      <span className="theme-preview-tile" style={tile} aria-hidden="true">
        {previewInitials(name)}
      </span>
      <span className="theme-preview-button" style={{ background: main["--accent"], color: main["--text-on-accent"] }}>
        Create channel
      </span>
      <span className="theme-preview-link" style={{ color: second["--link"] }}>
        A link in a note
      </span>
      <span className="theme-preview-selection" style={{ background: second["--accent-soft"] }}>
        Selected text
      </span>
    </figure>
  );
}
