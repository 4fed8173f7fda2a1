/**
 * The note editor's theme: the editor's own rules, and those of the live preview's classes
 * (quotes, callouts, code, rules, hashtags, indent guides, pictures, links) and of the fold
 * chevrons and placeholder. Colours and sizes are the design tokens'.
 */
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { CHEVRON_PATHS } from "./foldChevrons";

const pad = "var(--editor-gutter)";

/** A mask of the stroked 24 × 24 icon `path`, drawn 13 pixels square in the element's colour. */
const iconMask = (path: string) => {
  const svg =
    `<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='black' stroke-width='2.6' ` +
    `stroke-linecap='round' stroke-linejoin='round'><path d='${path}'/></svg>`;
  const mask = `url("data:image/svg+xml,${encodeURIComponent(svg)}") center / 13px 13px no-repeat`;
  return { WebkitMask: mask, mask };
};

/** The note theme's own rules. */
const themeRules = EditorView.theme({
  "&": { height: "100%", background: "var(--bg-surface)", fontFamily: "var(--font-body)", fontSize: "var(--fs-lg)" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "var(--font-body)", lineHeight: "var(--lh-body)", overflowX: "hidden" },
  // No wider than the scroller: a widget whose parts want more room than a narrow editor has
  // shrinks into it, rather than widening every line past the edge where it is cut off.
  ".cm-content": { padding: "var(--sp-8) 0 40vh", minHeight: "100%", minWidth: "0" },
  ".cm-line": { paddingInline: pad, position: "relative" },
  ".cm-gutters": { background: "transparent", border: "none", color: "var(--text-faint)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground": {
    background: "color-mix(in srgb, var(--accent) 28%, transparent)",
  },
  ".cm-searchMatch": { background: "var(--warning-soft)" },
  ".cm-searchMatch.cm-searchMatch-selected": { outline: "1px solid var(--warning)" },
  ".cm-selectionMatch, &.cm-focused .cm-matchingBracket": { background: "var(--accent-soft)" },

  ".cm-foldChevron": {
    position: "absolute",
    left: "calc(var(--editor-gutter) - var(--editor-fold-gutter, 18px))",
    width: "13px",
    height: "13px",
    marginTop: "0.35em",
    opacity: "0",
    background: "var(--text-faint)",
    cursor: "pointer",
    ...iconMask(CHEVRON_PATHS.open),
  },
  ".cm-foldChevron[data-folded=true]": iconMask(CHEVRON_PATHS.folded),
  ".cm-line:hover .cm-foldChevron, .cm-foldChevron[data-folded=true]": { opacity: "1" },
  ".cm-foldPlaceholder": {
    background: "var(--accent-soft)",
    borderRadius: "var(--radius-pill)",
    padding: "0 0.5em",
    margin: "0 0.25em",
    fontSize: "0.85em",
    cursor: "pointer",
  },

  ".cm-block-inset": { marginInline: pad },
  ".cm-blockquote": {
    paddingLeft: `calc(${pad} + var(--sp-4))`,
    color: "var(--text-secondary)",
  },
  ".cm-blockquote::after": {
    content: '""',
    position: "absolute",
    left: pad,
    top: "0",
    bottom: "0",
    width: "3px",
    background: "var(--callout-color, var(--accent-soft-hover))",
  },
  ".cm-codeblock": { background: "var(--bg-subtle)", fontFamily: "var(--font-mono)" },
  ".cm-code": {
    fontFamily: "var(--font-mono)",
    fontSize: "0.9em",
    color: "var(--text-primary)",
    background: "var(--bg-subtle)",
    padding: "0.1em 0.35em",
    borderRadius: "var(--radius-sm)",
  },
  ".cm-codeblock .cm-code": { padding: "0", borderRadius: "0", background: "none", color: "inherit" },
  ".cm-hr::after": {
    content: '""',
    position: "absolute",
    left: pad,
    right: pad,
    bottom: "0",
    borderBottom: "1px solid var(--border)",
  },
  ".cm-fence-copy": {
    position: "absolute",
    right: pad,
    top: "0",
    fontSize: "var(--fs-sm)",
    color: "var(--text-tertiary)",
    background: "transparent",
    border: "none",
    cursor: "pointer",
    opacity: "0",
  },
  ".cm-codeblock:hover .cm-fence-copy, .cm-fence-copy:focus-visible": { opacity: "1" },
  ".cm-hashtag": { background: "var(--accent-soft)", borderRadius: "var(--radius-pill)", padding: "0 0.3em" },
  ".cm-bullet": { color: "var(--text-faint)" },
  ".cm-md-img": { maxWidth: "100%", height: "auto", verticalAlign: "bottom" },
  ".cm-md-pdf": {
    border: "1px solid var(--border)",
    height: "480px",
    background: "var(--bg-subtle)",
  },
  ".cm-md-pdf-frame": { width: "100%", height: "100%", border: "none" },
  ".cm-md-link": { color: "var(--link)", textDecoration: "underline", textUnderlineOffset: "2px", cursor: "pointer" },
  ".cm-md-link.cm-external": { textDecoration: "none", marginLeft: "2px", opacity: "0.7" },
  ".cm-callout": {
    "--callout-color": "var(--accent)",
    background: "color-mix(in srgb, var(--callout-color) var(--callout-tint, 8%), transparent)",
  },
  ".cm-callout[data-callout=tip]": { "--callout-color": "var(--success)" },
  ".cm-callout[data-callout=warning]": { "--callout-color": "var(--warning)" },
  ".cm-callout[data-callout=danger]": { "--callout-color": "var(--danger)" },
  ".cm-callout[data-callout=quote]": { "--callout-color": "var(--text-secondary)" },
  ".cm-callout-title": { fontWeight: "650" },
  ".cm-callout-icon, .cm-callout-label": { color: "var(--callout-color)" },
  ".cm-callout-icon svg": { verticalAlign: "-0.15em", marginRight: "0.3em" },
  ".cm-indent-guides::before": {
    content: '""',
    position: "absolute",
    left: pad,
    top: "0",
    bottom: "0",
    width: "calc(var(--indent-depth) * var(--indent-guide-step, 1ch))",
    backgroundImage: "linear-gradient(to right, var(--border) 1px, transparent 1px)",
    backgroundSize: "var(--indent-guide-step, 1ch) 100%",
    pointerEvents: "none",
  },
  ".cm-tooltip.cm-tooltip-autocomplete": {
    background: "var(--bg-surface)",
    border: "1px solid var(--border)",
    borderRadius: "var(--radius-md)",
    boxShadow: "var(--shadow-lg)",
  },
  ".cm-tooltip-autocomplete > ul > li": { fontFamily: "var(--font-body)", fontSize: "var(--fs-md)", lineHeight: "1.8" },
  ".cm-tooltip-autocomplete > ul > li[aria-selected]": { background: "var(--accent-soft)", color: "inherit" },
  ".cm-completionDetail": { color: "var(--text-tertiary)" },
});

// The selection drawing's rule that shows the native selection inside a focused element of the
// content (`.cm-content :focus ::selection`) makes the browser restyle the whole subtree of any
// element gaining or losing the focus: every element of the note on screen whenever the editor
// is focused or left (a click in the tree, a note opening). Its other half, the focused element's
// own selection (`:focus::selection`, an input's text), costs nothing and stays; the note's
// widgets hold no focusable element with text inside it, so the selection looks the same.
const FOCUSED_DESCENDANTS = /:focus\s+::selection/;

/** The rule count each editor style sheet had when it was last looked through. */
const lookedThrough = new WeakMap<CSSStyleSheet, number>();

/** Narrows the editor style sheets' focused-descendant selection rules to the focused element. */
function narrowFocusSelectionRules(root: DocumentOrShadowRoot): void {
  for (const sheet of Array.from(root.styleSheets)) {
    // The editors' rules live in a style element of their own; linked files are the page's.
    if (sheet.href !== null) continue;
    const rules = sheet.cssRules;
    if (lookedThrough.get(sheet) === rules.length) continue;
    lookedThrough.set(sheet, rules.length);
    for (const rule of Array.from(rules) as CSSStyleRule[]) {
      if (typeof rule.selectorText !== "string" || !FOCUSED_DESCENDANTS.test(rule.selectorText)) continue;
      const parts = rule.selectorText
        .split(",")
        .map((part) => part.trim().replace(FOCUSED_DESCENDANTS, ":focus::selection"));
      rule.selectorText = [...new Set(parts)].join(", ");
    }
  }
}

/** Narrows the rules once the editor has put its styles in the page, and again after a reconfiguration. */
const narrowedFocusSelection = ViewPlugin.define((view) => {
  const narrow = () => narrowFocusSelectionRules(view.root);
  // The editor puts its styles in the page after building its plugins.
  queueMicrotask(narrow);
  return {
    update(update: ViewUpdate) {
      if (update.transactions.some((tr) => tr.reconfigured)) queueMicrotask(narrow);
    },
  };
});

/** The note theme. */
export const noteTheme = [themeRules, narrowedFocusSelection];
