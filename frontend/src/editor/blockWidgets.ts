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
 *
 * The widgets are kept up to date by the blocks that change, never by walking the whole note: an
 * edit maps them and asks the sources again only for the blocks from the edit to where the new
 * syntax tree is back in step with the old one; a parse that reaches further asks them for the
 * blocks it added; a selection asks them again only for the widgets whose lines it enters or leaves.
 */
import {
  Facet,
  RangeSet,
  RangeValue,
  StateEffect,
  StateField,
  type ChangeDesc,
  type EditorState,
  type Extension,
  type Range,
  type Transaction,
} from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import type { NodeType, SyntaxNode, Tree } from "@lezer/common";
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
  /**
   * Whether a transaction that changes neither the text nor the tree changes what `widget`
   * answers. A source that has it answers by the main selection: its nodes at the main selection
   * before and after a change of the text, the selection or the focus are asked again.
   */
  readonly changes?: (tr: Transaction) => boolean;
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

/** The tree block widgets use: as far as it is parsed now (the rest follows as the parse goes on). */
export const blockWidgetTree = (state: EditorState): Tree => syntaxTree(state);

/** Marks the lines of a node that shows its text while active. */
class Watched extends RangeValue {}
const WATCHED = new Watched();

/** Where the widgets past the parsed part of the tree have not been checked against the tree yet. */
interface Unchecked {
  /** From here on (the start of the tree's last block, which a partial parse may cut short). */
  from: number;
  /** The end of the latest edit there: no block before it counts as unchanged. */
  after: number;
  /** The tree those widgets were made from, or null when there are none yet. */
  ref: Tree | null;
  /** Maps positions of the current document to `ref`'s document. */
  back: ChangeDesc;
}

interface BlockWidgets {
  decorations: DecorationSet;
  /** The line spans of the nodes that show text while active, to know when a selection matters. */
  watched: RangeSet<Watched>;
  unchecked: Unchecked | null;
}

/** A span of the document whose blocks are asked again: the nodes starting in `from`…`to` (exclusive). */
type Span = [number, number];

/** The start of the tree's last top-level block: a partial parse may have cut it short. */
function lastBlockStart(tree: Tree): number {
  return tree.topNode.lastChild?.from ?? 0;
}

/** The leaf blocks of `tree` (inside lists and quotes too) that end after `from`, in order. */
function* leafBlocks(tree: Tree, from: number): Generator<{ from: number; to: number; type: NodeType }> {
  const cursor = tree.cursor();
  if (!cursor.childAfter(from)) return;
  for (;;) {
    if (CONTAINERS.has(cursor.name) && cursor.childAfter(from)) continue;
    yield { from: cursor.from, to: cursor.to, type: cursor.type };
    while (!cursor.nextSibling()) {
      if (!cursor.parent() || cursor.name === "Document") return;
    }
  }
}

/** Whether `prev` holds a node of `type` over `from`…`to`. */
function holds(prev: Tree, type: NodeType, from: number, to: number): boolean {
  if (to >= prev.length) return false;
  for (let node: SyntaxNode | null = prev.resolveInner(from, 1); node && node.from === from; node = node.parent) {
    if (node.type === type) return node.to === to;
  }
  return false;
}

/**
 * The span to ask again after a change at `from`…`after` (positions in `next`'s document): from
 * the block holding `from` to the first block at or past `after` that `prev` holds alike (found
 * through `back`; `inStep`), or to the end of `next`'s parsed part when none does. `last` is the
 * start of `next`'s last block when `next` stops short of the document.
 */
function changedSpan(
  state: EditorState,
  next: Tree,
  prev: Tree | null,
  back: ChangeDesc,
  from: number,
  after: number,
  last: number,
): { span: Span; inStep: boolean } {
  // Spans run from line starts, where the widgets start.
  const lineStart = (pos: number) => state.doc.lineAt(Math.min(pos, state.doc.length)).from;
  let start = lineStart(from);
  // From the block just before too: a line typed right under a block can change it (a table's
  // delimiter row, a heading's underline).
  for (const block of leafBlocks(next, Math.max(0, from - 2))) {
    start = Math.min(start, lineStart(block.from));
    // Without a tree to be in step with, the span runs to the end of the parsed part; the blocks
    // come in order, so the first one gives its start (a parse that went 100,000 characters
    // ahead walked every block of them here, before `collect` walked them again).
    if (block.from >= last || prev === null) break;
    if (block.from < after) continue;
    if (holds(prev, block.type, back.mapPos(block.from, 1), back.mapPos(block.to, -1)))
      return { span: [start, lineStart(block.from)], inStep: true };
  }
  return { span: [start, Math.max(next.length, after)], inStep: false };
}

/** The span of the blocks on the line of `pos` or ending just before it. */
function blocksAt(tree: Tree, state: EditorState, pos: number): Span {
  const line = state.doc.lineAt(pos);
  let [from, to] = [line.from, line.to + 1];
  for (const block of leafBlocks(tree, Math.max(0, line.from - 2))) {
    if (block.from > line.to) break;
    // From the block's line start, where its widget starts (a block in a list item is indented).
    from = Math.min(from, state.doc.lineAt(block.from).from);
    to = Math.max(to, block.to + 1);
  }
  return [from, to];
}

/** The widgets and watched spans of the nodes of `tree` whose first line starts in `span`. */
function collect(
  state: EditorState,
  tree: Tree,
  [from, to]: Span,
  ranges: Range<Decoration>[],
  watched: Range<Watched>[],
) {
  const sources = state.facet(blockWidgetSources);
  const names = new Set(sources.flatMap((s) => s.nodes));
  const skipBefore = frontmatterEnd(state);
  let last = -1;
  // Nodes are found by where they start, and a node may start after its line does.
  tree.iterate({
    from,
    to: state.doc.lineAt(Math.min(to, state.doc.length)).to,
    enter(ref) {
      if (CONTAINERS.has(ref.name)) return true;
      if (!names.has(ref.name) || ref.from < skipBefore) return false;
      const node = ref.node;
      const lineFrom = state.doc.lineAt(node.from).from;
      if (lineFrom < from || lineFrom >= to) return false;
      const lineTo = state.doc.lineAt(node.to).to;
      if (lineFrom <= last) return false;
      for (const source of sources) {
        if (!source.nodes.includes(node.name)) continue;
        const widget = source.widget(node, state);
        if (!widget) continue;
        if (!source.always) {
          watched.push(WATCHED.range(lineFrom, lineTo));
          if (linesActive(state, lineFrom, lineTo)) break;
        }
        ranges.push(Decoration.replace({ widget, block: true, node: node.name }).range(lineFrom, lineTo));
        last = lineTo;
        break;
      }
      return false;
    },
  });
}

/** What the widgets past the parsed part of `tree` still need, or null when the tree is whole. */
const uncheckedPast = (
  tree: Tree,
  state: EditorState,
  ref: Tree | null,
  back: ChangeDesc,
  after = 0,
): Unchecked | null => (tree.length >= state.doc.length ? null : { from: lastBlockStart(tree), after, ref, back });

/**
 * Every widget of the note as far as it is parsed; the parse reaches the rest in the background
 * (a long note is not parsed to its end before it first shows).
 */
function build(state: EditorState): BlockWidgets {
  const none = { decorations: Decoration.none, watched: RangeSet.empty, unchecked: null };
  if (!state.facet(blockWidgetSources).length) return none;
  const tree = blockWidgetTree(state);
  const ranges: Range<Decoration>[] = [];
  const watched: Range<Watched>[] = [];
  collect(state, tree, [0, state.doc.length + 1], ranges, watched);
  return {
    decorations: Decoration.set(ranges),
    watched: RangeSet.of(watched),
    unchecked: uncheckedPast(tree, state, null, state.changes().desc),
  };
}

/** Merges overlapping spans, in order. */
function merged(spans: Span[]): Span[] {
  const out: Span[] = [];
  for (const span of spans.sort((a, b) => a[0] - b[0])) {
    const top = out[out.length - 1];
    if (top && span[0] <= top[1]) top[1] = Math.max(top[1], span[1]);
    else out.push([...span]);
  }
  return out;
}

/** The spans of the watched nodes whose lines some selection range of `state` touches. */
function watchedUnder(watched: RangeSet<Watched>, state: EditorState, spans: Span[]) {
  for (const range of state.selection.ranges) {
    const from = state.doc.lineAt(range.from).from;
    const to = state.doc.lineAt(range.to).to;
    watched.between(from, to, (f, t) => void spans.push([f, t + 1]));
  }
}

/** Whether `set` holds just `ranges` among its ranges starting in `from`…`to` (exclusive). */
function alike<T extends RangeValue>(set: RangeSet<T>, from: number, to: number, ranges: readonly Range<T>[]): boolean {
  let i = 0;
  let same = true;
  set.between(from, to, (f, t, value) => {
    if (f < from || f >= to) return;
    const range = ranges[i++];
    if (!range || range.from !== f || range.to !== t || !range.value.eq(value)) same = false;
    return same ? undefined : false;
  });
  return same && i === ranges.length;
}

function update(value: BlockWidgets, tr: Transaction): BlockWidgets {
  const { state, startState } = tr;
  const sources = state.facet(blockWidgetSources);
  if (
    startState.readOnly != state.readOnly ||
    sources != startState.facet(blockWidgetSources) ||
    tr.effects.some((e) => e.is(refreshBlockWidgets))
  )
    return build(state);
  if (!sources.length) return value;
  const tree = syntaxTree(state);
  const prevTree = syntaxTree(startState);
  let { decorations, watched, unchecked } = value;
  const spans: Span[] = [];
  const last = tree.length >= state.doc.length ? Infinity : lastBlockStart(tree);

  if (tr.docChanged) {
    const { changes } = tr;
    decorations = decorations.map(changes);
    watched = watched.map(changes);
    const back = changes.invertedDesc;
    if (unchecked) {
      const { from, after } = unchecked;
      unchecked = {
        ...unchecked,
        from: changes.mapPos(from, -1),
        after: changes.mapPos(after, 1),
        back: back.composeDesc(unchecked.back),
      };
    }
    let from = state.doc.length;
    let to = 0;
    changes.iterChangedRanges((_fa, _ta, fb, tb) => {
      from = Math.min(from, fb);
      to = Math.max(to, tb);
    });
    // A frontmatter that grows or shrinks changes which blocks may show.
    const frontBefore = changes.mapPos(frontmatterEnd(startState));
    const frontAfter = frontmatterEnd(state);
    if (frontBefore != frontAfter) {
      from = 0;
      to = Math.max(to, frontBefore, frontAfter);
    }
    const { span, inStep } = changedSpan(state, tree, prevTree, back, from, to, last);
    // A widget the change cut into goes, from its start.
    let first = span[0];
    const cut = (f: number) => void (first = Math.min(first, f));
    decorations.between(from, to, cut);
    watched.between(from, to, cut);
    spans.push([first, Math.max(span[1], to + 1)]);
    if (unchecked)
      unchecked = { ...unchecked, from: Math.min(unchecked.from, last), after: Math.max(unchecked.after, to) };
    else if (!inStep && last !== Infinity)
      unchecked = { from: last, after: to, ref: prevTree.length >= startState.doc.length ? prevTree : null, back };
  }

  // The parse reached further: check what it added against the tree the widgets there came from.
  if (unchecked && tree !== prevTree && tree.length > unchecked.from) {
    const { ref, back, after } = unchecked;
    const { span, inStep } = changedSpan(state, tree, ref, back, Math.min(unchecked.from, last), after, last);
    spans.push(span);
    unchecked = inStep || last === Infinity ? null : { ...unchecked, from: last };
  }

  if (tr.selection || tr.docChanged || changesFocus(tr.effects)) {
    watchedUnder(watched, state, spans);
    const before = startState.selection.map(tr.changes);
    for (const range of before.ranges) {
      watched.between(
        state.doc.lineAt(range.from).from,
        state.doc.lineAt(range.to).to,
        (f, t) => void spans.push([f, t + 1]),
      );
    }
  }
  // What such a source answers may follow the main selection: ask again for the blocks it leaves
  // and enters.
  if (
    sources.some((source) => source.changes) &&
    (tr.docChanged || tr.selection || changesFocus(tr.effects) || sources.some((source) => source.changes?.(tr)))
  ) {
    spans.push(blocksAt(tree, state, tr.changes.mapPos(startState.selection.main.head)));
    spans.push(blocksAt(tree, state, state.selection.main.head));
  }

  if (!spans.length)
    return unchecked === value.unchecked && !tr.docChanged ? value : { decorations, watched, unchecked };
  for (const [from, to] of merged(spans)) {
    const ranges: Range<Decoration>[] = [];
    const marks: Range<Watched>[] = [];
    collect(state, tree, [from, to], ranges, marks);
    const outside = (f: number, t: number) => (f < from || f >= to) && f < t;
    if (!alike(decorations, from, to, ranges))
      decorations = decorations.update({ filter: outside, filterFrom: from, filterTo: to, add: ranges });
    if (!alike(watched, from, to, marks))
      watched = watched.update({ filter: outside, filterFrom: from, filterTo: to, add: marks });
  }
  if (decorations === value.decorations && watched === value.watched && unchecked === value.unchecked) return value;
  return { decorations, watched, unchecked };
}

/** The block widgets of the note, as a state field (block decorations must come from the state). */
const blockWidgetField = StateField.define<BlockWidgets>({
  create: build,
  update,
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

/**
 * The spans the block widgets cover now (tables use them as atomic ranges); each decoration's
 * `spec.node` names the syntax node it shows.
 */
export const blockWidgetRanges = (state: EditorState): DecorationSet =>
  state.field(blockWidgetField, false)?.decorations ?? Decoration.none;

/** The block widget framework: the field; sources come through `blockWidgetSources`. */
export const blockWidgets: Extension = blockWidgetField;
