// The title and properties header of a markdown note: the inline title at the top, the bar and
// the panel in place of the frontmatter block (or the banner over a block the panel cannot edit),
// and the keys that move between the header and the text.
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet } from "@codemirror/view";
import { Prec, StateField, type Compartment, type EditorState, type Extension, type Range } from "@codemirror/state";
import { ReactWidget } from "../tables/reactWidget";
import { frontmatterView, propertiesMode, type PropertiesMode } from "./propertiesMode";
import { InlineTitle } from "./InlineTitle";
import { PropertiesPanel } from "./PropertiesPanel";
import { FrontmatterBanner, PropertiesBar } from "./PropertiesBar";
import { propertyTypes, type PropertyTypes } from "./propertyTypes";
import { addProperty, focusLastProperty, focusTitle, headerFocus } from "./headerFocus";
import type { TitleRenameHost } from "./titleRename";

/** The header's options, as the note pane passes them. */
export interface HeaderOptions {
  path: string;
  mode: PropertiesMode;
  modeCompartment: Compartment;
  setPropertiesMode: (mode: "visible" | "hidden") => void;
  /** Renames the note to a new path; answers an error text, or nothing when it was renamed. */
  renameTo: (path: string) => Promise<string | null | undefined | void>;
  noteExists: (path: string) => Promise<boolean>;
  /** Types keys held for the note into it once its editor has gone (see `TitleRenameHost`). */
  typeInto?: (paths: readonly string[], text: string) => Promise<boolean>;
  /** Keeps paths where their note goes as it moves meanwhile (see `TitleRenameHost`). */
  follow?: TitleRenameHost["follow"];
  getPropertyKeys: () => string[];
  getPropertyValues: (key: string) => string[];
  onNavigate?: (target: string) => void;
  /** The store of property types; the page's own by default. */
  types?: PropertyTypes;
}

class TitleWidget extends ReactWidget {
  readonly className = "cm-note-title cm-block-inset";
  constructor(
    readonly options: HeaderOptions,
    readonly readOnly: boolean,
    readonly hasBlock: boolean,
    readonly mode: PropertiesMode,
    readonly selected: boolean,
  ) {
    super();
  }
  eq(other: TitleWidget) {
    return (
      other.options.path === this.options.path &&
      other.readOnly === this.readOnly &&
      other.hasBlock === this.hasBlock &&
      other.mode === this.mode &&
      other.selected === this.selected
    );
  }
  get estimatedHeight() {
    return 56;
  }
  content(view: EditorView) {
    const { path, renameTo, noteExists, typeInto, follow } = this.options;
    return (
      <InlineTitle
        view={view}
        path={path}
        readOnly={this.readOnly}
        hasBlock={this.hasBlock}
        selected={this.selected}
        host={{ renameTo, noteExists, typeInto, follow }}
      />
    );
  }
}

class PanelWidget extends ReactWidget {
  readonly className = "cm-note-properties cm-block-inset";
  constructor(
    readonly options: HeaderOptions,
    readonly blockText: string,
    readonly readOnly: boolean,
  ) {
    super();
  }
  eq(other: PanelWidget) {
    return other.blockText === this.blockText && other.readOnly === this.readOnly;
  }
  get estimatedHeight() {
    return 24 + 30 * Math.max(1, this.blockText.split("\n").length - 2);
  }
  content(view: EditorView) {
    const { getPropertyKeys, getPropertyValues, onNavigate } = this.options;
    return (
      <PropertiesPanel
        view={view}
        blockText={this.blockText}
        readOnly={this.readOnly}
        types={this.options.types ?? propertyTypes}
        getPropertyKeys={getPropertyKeys}
        getPropertyValues={getPropertyValues}
        onNavigate={onNavigate}
      />
    );
  }
}

class BarWidget extends ReactWidget {
  readonly className = "cm-note-properties-bar cm-block-inset";
  constructor(
    readonly options: HeaderOptions,
    readonly keys: string[],
    readonly visible: boolean,
  ) {
    super();
  }
  eq(other: BarWidget) {
    return other.visible === this.visible && other.keys.join("\n") === this.keys.join("\n");
  }
  get estimatedHeight() {
    return 56;
  }
  content() {
    return <PropertiesBar keys={this.keys} visible={this.visible} setPropertiesMode={this.options.setPropertiesMode} />;
  }
}

class BannerWidget extends ReactWidget {
  readonly className = "cm-fm-banner cm-block-inset";
  eq() {
    return true;
  }
  content() {
    return <FrontmatterBanner />;
  }
}

const invalidLine = Decoration.line({ class: "cm-fm-invalid" });

function headerDecorations(state: EditorState, options: HeaderOptions): DecorationSet {
  const { block, parse, display } = frontmatterView(state);
  const main = state.selection.main;
  const mode = state.facet(propertiesMode);
  const title = new TitleWidget(options, state.readOnly, !!block, mode, !main.empty && main.from === 0);
  const ranges: Range<Decoration>[] = [Decoration.widget({ widget: title, block: true, side: -2 }).range(0)];
  const entries = parse?.ok ? parse.entries : [];
  if (block && (display === "panel" || display === "collapsed") && entries.length > 0) {
    const bar = new BarWidget(
      options,
      entries.map((e) => e.key),
      display === "panel",
    );
    ranges.push(Decoration.widget({ widget: bar, block: true, side: -1 }).range(0));
  }
  if (block && display === "panel") {
    const panel = new PanelWidget(options, state.doc.sliceString(block.from, block.to), state.readOnly);
    ranges.push(Decoration.replace({ widget: panel, block: true }).range(block.from, block.to));
  } else if (block && display === "collapsed") {
    ranges.push(Decoration.replace({ block: true }).range(block.from, block.to));
  } else if (block && display === "invalid") {
    ranges.push(Decoration.widget({ widget: new BannerWidget(), block: true, side: -1 }).range(0));
    for (let n = block.openLine; n <= block.closeLine; n++) ranges.push(invalidLine.range(state.doc.line(n).from));
  }
  return Decoration.set(ranges, true);
}

// ArrowUp on the first body line with an empty selection goes to the last property, else the title.
function arrowUpIntoHeader(view: EditorView): boolean {
  const { main } = view.state.selection;
  if (!main.empty) return false;
  const { block, display } = frontmatterView(view.state);
  const firstBody = block ? block.closeLine + 1 : 1;
  if (view.state.doc.lineAt(main.head).number !== firstBody) return false;
  if (display === "panel" && focusLastProperty(view)) return true;
  return focusTitle(view, true);
}

const headerTheme = EditorView.baseTheme({
  // The field and a hidden copy of its value share one grid cell: the copy wraps as the field
  // does and gives the cell its height, so the one-row field grows by lines with the name.
  ".inline-title-field": {
    display: "grid",
    gridTemplateColumns: "minmax(0, 1fr)",
    fontFamily: "var(--inline-title-font, var(--font-display))",
    fontSize: "var(--inline-title-size, var(--fs-2xl))",
    fontWeight: "var(--inline-title-weight, 700)",
    lineHeight: "var(--lh-tight)",
  },
  ".inline-title-field::after, .inline-title-input": {
    gridArea: "1 / 1",
    margin: "0",
    padding: "0",
    border: "none",
    font: "inherit",
    letterSpacing: "inherit",
    whiteSpace: "pre-wrap",
    overflowWrap: "anywhere",
  },
  ".inline-title-field::after": { content: "attr(data-value) ' '", visibility: "hidden" },
  ".inline-title-input": {
    display: "block",
    width: "100%",
    resize: "none",
    overflow: "hidden",
    color: "var(--inline-title-colour, var(--text-heading))",
    outline: "none",
    background: "transparent",
  },
  ".inline-title-wrap.is-selected .inline-title-input": { background: "var(--accent-soft)" },
  ".inline-title-warning": { fontSize: "var(--fs-sm)", color: "var(--danger)" },
  ".inline-title-add": {
    fontSize: "var(--fs-sm)",
    color: "var(--text-tertiary)",
    opacity: "0",
    border: "none",
    background: "transparent",
    cursor: "pointer",
  },
  ".cm-note-title:hover .inline-title-add, .inline-title-add:focus-visible": { opacity: "1" },
  // The bar and the panel break their words at spaces only, not inside a name or a chip.
  ".cm-note-properties, .cm-note-properties-bar": { overflowWrap: "normal", wordBreak: "normal" },
  ".prop-panel": { borderBottom: "1px solid var(--border)", paddingBottom: "var(--sp-3)" },
  ".prop-row": { display: "flex", alignItems: "center", gap: "var(--sp-2)", minHeight: "28px" },
  ".prop-type-wrap": {
    position: "relative",
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    width: "24px",
    height: "24px",
    color: "var(--text-tertiary)",
  },
  ".prop-type": { position: "absolute", inset: "0", width: "24px", height: "24px", opacity: "0", cursor: "pointer" },
  // The select itself is unseen over its icon: the icon shows its keyboard focus.
  ".prop-type-wrap:has(.prop-type:focus-visible)": { boxShadow: "var(--focus-ring)", borderRadius: "var(--radius-sm)" },
  // Every part of a row may shrink, so that a narrow editor wraps its text instead of widening to
  // the inputs' natural widths and cutting the lines off at its edge.
  ".prop-name": { width: "9rem", minWidth: "4rem", fontSize: "var(--fs-sm)", color: "var(--text-secondary)" },
  ".prop-name, .prop-value, .prop-chip-input": {
    border: "none",
    background: "transparent",
    fontSize: "var(--fs-sm)",
    outline: "none",
  },
  ".prop-name:hover, .prop-name:focus, .prop-value:hover, .prop-value:focus, .prop-chip-input:focus": {
    background: "var(--bg-subtle)",
  },
  ".prop-value-wrap": { position: "relative", flex: "1", minWidth: "6rem" },
  ".prop-value": { width: "100%" },
  ".prop-value.has-links": { color: "transparent" },
  ".prop-links": { position: "absolute", inset: "0", fontSize: "var(--fs-sm)", pointerEvents: "auto" },
  ".prop-links .cm-wikilink, .prop-chip .cm-wikilink": { color: "var(--link)", textDecoration: "underline" },
  ".prop-chips": { display: "flex", flexWrap: "wrap", gap: "var(--sp-1)", flex: "1", minWidth: "6rem" },
  ".prop-chip-input": { flex: "1 1 6em", width: "6em", minWidth: "0" },
  ".prop-chip": { background: "var(--accent-soft)", borderRadius: "var(--radius-pill)", fontSize: "var(--fs-sm)" },
  ".prop-remove": { opacity: "0", border: "none", background: "transparent", cursor: "pointer" },
  ".prop-row:hover .prop-remove, .prop-remove:focus-visible": { opacity: "1" },
  ".prop-fold": {
    display: "flex",
    gap: "var(--sp-2)",
    border: "none",
    background: "transparent",
    cursor: "pointer",
    fontSize: "var(--fs-sm)",
    color: "var(--text-secondary)",
    padding: "0",
  },
  ".prop-fold-keys": { color: "var(--text-tertiary)" },
  ".prop-chip button": { border: "none", background: "transparent", cursor: "pointer", padding: "0 2px" },
  // Drawn inside the button, so the ring does not cover the end of the tag's text.
  ".prop-chip button:focus-visible": {
    boxShadow: "inset 0 0 0 2px var(--focus-colour)",
    borderRadius: "var(--radius-pill)",
  },
  ".prop-add": { border: "none", background: "transparent", cursor: "pointer", color: "var(--text-tertiary)" },
  ".prop-note, .prop-fold-note": { fontSize: "var(--fs-sm)", color: "var(--text-tertiary)" },
  ".cm-fm-banner": {
    fontSize: "var(--fs-sm)",
    color: "var(--text-secondary)",
    background: "var(--bg-subtle)",
    padding: "var(--sp-2)",
  },
  ".cm-fm-invalid": { background: "var(--bg-subtle)" },
});

/** The title and properties header of a markdown note. */
export function propertiesHeader(options: HeaderOptions): Extension {
  const field = StateField.define<DecorationSet>({
    create: (state) => headerDecorations(state, options),
    update: (value, tr) =>
      tr.docChanged || tr.selection || tr.reconfigured ? headerDecorations(tr.state, options) : value,
    provide: (f) => EditorView.decorations.from(f),
  });
  const mode = propertiesMode.of(options.mode ?? "visible");
  return [
    options.modeCompartment ? options.modeCompartment.of(mode) : mode,
    field,
    ViewPlugin.define((view) => {
      headerFocus(view).showProperties = () => options.setPropertiesMode("visible");
      return {};
    }),
    Prec.high(
      keymap.of([
        { key: "ArrowUp", run: arrowUpIntoHeader },
        { key: "Mod-;", run: addProperty, preventDefault: true },
      ]),
    ),
    headerTheme,
  ];
}
