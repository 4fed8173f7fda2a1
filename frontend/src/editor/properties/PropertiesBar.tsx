// The bar above the properties that folds them on every note, and the banner shown in place of
// the panel when the frontmatter is outside what the panel edits.

/** The properties bar: count and keys, and the fold button. */
export function PropertiesBar({
  keys,
  visible,
  setPropertiesMode,
}: {
  keys: string[];
  visible: boolean;
  setPropertiesMode: (mode: "visible" | "hidden") => void;
}) {
  return (
    <div className="prop-bar">
      <button
        type="button"
        className="prop-fold"
        aria-expanded={visible}
        title={visible ? "Fold the properties on every note" : "Show the properties on every note"}
        onClick={() => setPropertiesMode(visible ? "hidden" : "visible")}
      >
        <span className="prop-fold-chevron" aria-hidden="true">
          {visible ? "▾" : "▸"}
        </span>
        <span>{`Properties · ${keys.length}`}</span>
        <span className="prop-fold-keys">{keys.join(", ")}</span>
      </button>
      <div className="prop-fold-note">
        {visible
          ? "Shown on every note. Fold them here, or in App settings, Appearance."
          : "Folded on every note until you open them again."}
      </div>
    </div>
  );
}

/** The banner over a frontmatter block the panel cannot show. */
export function FrontmatterBanner() {
  return (
    <div className="cm-fm-banner-text">
      <strong>Properties can&apos;t be shown</strong>
      {": this note's YAML is outside what Tavlen edits, so it is shown as text and never rewritten."}
    </div>
  );
}
