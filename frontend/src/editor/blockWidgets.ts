/**
 * Block widgets: whole blocks of the note shown as rendered widgets in place of their text while
 * the selection is away from their lines (HTML blocks, diagrams, Base embeds) or always (tables).
 *
 * Other modules plug in through `blockWidgetSources`: each source names the syntax nodes it looks
 * at and answers a widget (or null) for one node. Sources are asked in the order they were
 * provided; the first widget wins. The widgets replace the node's whole lines, so they should
 * extend `BlockWidget`, which gives them the inset every block widget shares.
 *
 * ```ts
 * blockWidgetSources.of({
 *   nodes: ["FencedCode"],
 *   widget: (node, state) => (fenceWordOf(node, state) == "mermaid" ? new DiagramWidget(…) : null),
 * })
 * ```
 */
import { Facet, StateEffect, StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { changesFocus, linesActive } from "./activeText";
import { frontmatterEnd } from "./frontmatterBlock";

/** One kind of block widget. */
export interface BlockWidgetSource {
  /** The names of the syntax nodes this source looks at, e.g. "HTMLBlock", "FencedCode", "Table". */
  readonly nodes: readonly string[];
  /** The widget that shows in place of `node`, or null to leave the node to later sources. */
  widget(node: SyntaxNode, state: EditorState): WidgetType | null;
  /** Shown also while the node's lines are active (tables); otherwise the text shows then. */
  readonly always?: boolean;
}

/** The block widget sources, asked in order. */
export const blockWidgetSources = Facet.define<BlockWidgetSource>();

/** Rebuilds the block widgets though nothing they read changed (a Base was regenerated, …). */
export const refreshBlockWidgets = StateEffect.define<null>();

/** The base of every block widget: the element it renders gets the class `cm-block-inset`. */
export abstract class BlockWidget extends WidgetType {
  /** Builds the widget's element. */
  abstract render(view: EditorView): HTMLElement;
  toDOM(view: EditorView): HTMLElement {
    const element = this.render(view);
    element.classList.add("cm-block-inset");
    return element;
  }
}

const CONTAINERS = new Set(["Document", "BulletList", "OrderedList", "ListItem", "Blockquote"]);
const TREE_BUDGET_MS = 100;

/** The tree block widgets use: parsed to the end when that takes at most 100 ms, else the current one. */
export const blockWidgetTree = (state: EditorState): Tree =>
  ensureSyntaxTree(state, state.doc.length, TREE_BUDGET_MS) ?? syntaxTree(state);

interface BlockWidgets {
  decorations: DecorationSet;
  /** The line spans of the nodes that show text while active, to know when a selection matters. */
  watched: { from: number; to: number }[];
}

function build(state: EditorState): BlockWidgets {
  const sources = state.facet(blockWidgetSources);
  const watched: BlockWidgets["watched"] = [];
  if (!sources.length) return { decorations: Decoration.none, watched };
  const names = new Set(sources.flatMap((s) => s.nodes));
  const skipBefore = frontmatterEnd(state);
  const ranges: ReturnType<Decoration["range"]>[] = [];
  let last = -1;
  blockWidgetTree(state).iterate({
    enter(ref) {
      if (CONTAINERS.has(ref.name)) return true;
      if (!names.has(ref.name) || ref.from < skipBefore) return false;
      const node = ref.node;
      const from = state.doc.lineAt(node.from).from;
      const to = state.doc.lineAt(node.to).to;
      if (from <= last) return false;
      for (const source of sources) {
        if (!source.nodes.includes(node.name)) continue;
        const widget = source.widget(node, state);
        if (!widget) continue;
        if (!source.always) {
          watched.push({ from, to });
          if (linesActive(state, from, to)) break;
        }
        ranges.push(Decoration.replace({ widget, block: true }).range(from, to));
        last = to;
        break;
      }
      return false;
    },
  });
  return { decorations: Decoration.set(ranges), watched };
}

const touchesWatched = (value: BlockWidgets, state: EditorState) =>
  value.watched.some(({ from, to }) => to <= state.doc.length && linesActive(state, from, to));

function needsRebuild(value: BlockWidgets, tr: Transaction): boolean {
  if (tr.docChanged || tr.startState.readOnly != tr.state.readOnly) return true;
  if (tr.effects.some((e) => e.is(refreshBlockWidgets))) return true;
  if (syntaxTree(tr.startState) != syntaxTree(tr.state)) return true;
  if (tr.selection || changesFocus(tr.effects))
    return touchesWatched(value, tr.startState) || touchesWatched(value, tr.state);
  return false;
}

/** The block widgets of the note, as a state field (block decorations must come from the state). */
const blockWidgetField = StateField.define<BlockWidgets>({
  create: build,
  update: (value, tr) => (needsRebuild(value, tr) ? build(tr.state) : value),
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

/** The spans the block widgets cover now (tables use them as atomic ranges). */
export const blockWidgetRanges = (state: EditorState): DecorationSet =>
  state.field(blockWidgetField, false)?.decorations ?? Decoration.none;

/** The block widget framework: the field; sources come through `blockWidgetSources`. */
export const blockWidgets: Extension = blockWidgetField;
