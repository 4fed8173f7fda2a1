/**
 * The view plugin shape the live preview's decorations share: a build over ranges of the screen,
 * redone when `rebuild` says an update matters.
 *
 * An update that only types or moves the selection within blocks of the note rebuilds only
 * those blocks: the decorations are mapped through the change, and those of the blocks the
 * change or the selection (before and after) touch are built again. Anything else (the screen
 * scrolled, the focus moved, an edit that changed where blocks begin or end, a parse that caught
 * up on screen) rebuilds the whole screen. While the tree falls short of the screen (a key's
 * parse ran out of time) the decorations are only mapped, and built again once it is parsed.
 */
import { StateEffect, type EditorState, type Range } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import type { Tree } from "@lezer/common";
import {
  ViewPlugin,
  type Decoration,
  type DecorationSet,
  type EditorView,
  type PluginValue,
  type ViewUpdate,
} from "@codemirror/view";
import { changesFocus } from "./activeText";
import { frontmatterEnd } from "./frontmatterBlock";

type Handlers = Parameters<typeof ViewPlugin.fromClass>[1] extends infer O
  ? O extends { eventHandlers?: infer H }
    ? H
    : never
  : never;

/** A span of the document, `from` and `to` included. */
export interface Span {
  from: number;
  to: number;
}

/** Redraws the live preview's inline decorations though the text did not change (file embeds refreshed, …). */
export const refreshLivePreview = StateEffect.define<null>();

const refreshes = (u: ViewUpdate) =>
  u.transactions.some((tr) => changesFocus(tr.effects) || tr.effects.some((e) => e.is(refreshLivePreview)));

/** Document, viewport or syntax tree changed. */
export const textOrViewChanged = (u: ViewUpdate) =>
  u.docChanged || u.viewportChanged || syntaxTree(u.startState) != syntaxTree(u.state);

/** As `textOrViewChanged`, or the selection or the focus changed, or `refreshLivePreview` came. */
export const textViewOrSelectionChanged = (u: ViewUpdate) =>
  textOrViewChanged(u) || u.selectionSet || u.focusChanged || refreshes(u);

/** More selection ranges than this rebuild the whole screen. */
const MAX_RANGES = 16;

/** The start of the tree's last top-level block: a partial parse may have cut it short. */
const lastBlockStart = (tree: Tree) => tree.topNode.lastChild?.from ?? 0;

/** The whole lines of the top-level blocks that `from`…`to` touches (the lines alone where there are none). */
function blocksAround(state: EditorState, tree: Tree, from: number, to: number): Span {
  let start = state.doc.lineAt(from).from;
  let end = state.doc.lineAt(to).to;
  for (const [pos, side] of [
    [from, -1],
    [from, 1],
    [to, -1],
    [to, 1],
  ] as const) {
    let node = tree.resolve(pos, side);
    while (node.parent && node.parent.parent) node = node.parent;
    if (!node.parent) continue;
    start = Math.min(start, node.from);
    end = Math.max(end, node.to);
  }
  return { from: state.doc.lineAt(start).from, to: state.doc.lineAt(end).to };
}

/** Merges overlapping or touching spans, in order. */
function merged(spans: Span[]): Span[] {
  const out: Span[] = [];
  for (const span of spans.sort((a, b) => a.from - b.from)) {
    const top = out[out.length - 1];
    if (top && span.from <= top.to + 1) top.to = Math.max(top.to, span.to);
    else out.push({ ...span });
  }
  return out;
}

/**
 * The spans of the new document whose decorations `u` may have changed, or null when it may have
 * changed them anywhere on screen.
 */
function computeChangedSpans(u: ViewUpdate): Span[] | null {
  if (u.viewportChanged || u.focusChanged || refreshes(u)) return null;
  const { state, startState, changes } = u;
  const tree = syntaxTree(state);
  const before = syntaxTree(startState);
  // Decorations built from a tree cut short on screen are built again once the parse goes on.
  const screenEnd = u.view.viewport.to;
  if (tree != before) {
    const complete = before.length >= startState.doc.length;
    if (complete ? !u.docChanged : changes.mapPos(lastBlockStart(before)) <= screenEnd) return null;
  }
  const spans: Span[] = [];
  if (u.docChanged) {
    if (changes.mapPos(frontmatterEnd(startState)) != frontmatterEnd(state)) return null;
    let inStep = true;
    changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      if (!inStep) return;
      const now = blocksAround(state, tree, fromB, toB);
      const was = blocksAround(startState, before, fromA, toA);
      // Blocks that begin and end where they did leave the blocks around them as they were.
      inStep = changes.mapPos(was.from, -1) == now.from && changes.mapPos(was.to, 1) == now.to && tree.length >= now.to;
      spans.push(now);
    });
    if (!inStep) return null;
  }
  if (u.selectionSet || u.docChanged) {
    if (startState.selection.ranges.length + state.selection.ranges.length > MAX_RANGES) return null;
    for (const range of startState.selection.ranges)
      spans.push(blocksAround(state, tree, changes.mapPos(range.from, -1), changes.mapPos(range.to, 1)));
    for (const range of state.selection.ranges) spans.push(blocksAround(state, tree, range.from, range.to));
  }
  return merged(spans);
}

// Worked out once per update for all the plugins.
const changedSpanCache = new WeakMap<ViewUpdate, Span[] | null>();
function changedSpans(u: ViewUpdate): Span[] | null {
  let spans = changedSpanCache.get(u);
  if (spans === undefined) changedSpanCache.set(u, (spans = computeChangedSpans(u)));
  return spans;
}

/** From the start of the first visible range to the end of the last. */
function screenOf(view: EditorView): Span {
  const ranges = view.visibleRanges;
  return ranges.length
    ? { from: ranges[0].from, to: ranges[ranges.length - 1].to }
    : { from: view.viewport.from, to: view.viewport.from };
}

/** The parts of `spans` on screen. */
function onScreen(view: EditorView, spans: readonly Span[]): Span[] {
  const out: Span[] = [];
  for (const visible of view.visibleRanges)
    for (const span of spans) {
      const from = Math.max(visible.from, span.from);
      const to = Math.min(visible.to, span.to);
      if (from <= to) out.push({ from, to });
    }
  return out;
}

/** The decorations of `set` built again over `spans`, the rest mapped through `u`'s changes. */
function rebuiltOver(
  set: DecorationSet,
  u: ViewUpdate,
  spans: readonly Span[],
  build: (view: EditorView, ranges: readonly Span[]) => DecorationSet,
): DecorationSet {
  let out = set.map(u.changes);
  if (!spans.length) return out;
  const fresh = build(u.view, onScreen(u.view, spans));
  for (const span of spans) {
    const add: Range<Decoration>[] = [];
    fresh.between(span.from, span.to, (from, to, value) => {
      if (from >= span.from && from <= span.to) add.push(value.range(from, to));
    });
    out = out.update({
      filter: (from) => from < span.from || from > span.to,
      filterFrom: span.from,
      filterTo: span.to,
      add,
      sort: true,
    });
  }
  return out;
}

/**
 * A plugin whose decorations `build` makes over the ranges given, rebuilt when `rebuild` holds
 * for an update: over the blocks the update touched, or over the whole screen when `whole` holds
 * (for what the plugin reads beyond the blocks, such as folds).
 */
export function decorationPlugin(
  build: (view: EditorView, ranges: readonly Span[]) => DecorationSet,
  rebuild: (update: ViewUpdate) => boolean,
  eventHandlers?: Handlers,
  whole?: (update: ViewUpdate) => boolean,
) {
  return ViewPlugin.fromClass(
    class implements PluginValue {
      decorations: DecorationSet;
      /** The part of the document the decorations were last built over as a whole. */
      private built: Span;
      /** Kept through updates whose tree fell short of the screen: built again once it is parsed. */
      private stale = false;
      constructor(view: EditorView) {
        this.decorations = build(view, view.visibleRanges);
        this.built = screenOf(view);
      }
      update(update: ViewUpdate) {
        if (!rebuild(update)) return;
        const { view, changes } = update;
        const screen = screenOf(view);
        const built = { from: changes.mapPos(this.built.from, -1), to: changes.mapPos(this.built.to, 1) };
        // A key's parse that ran out of time leaves a tree cut short of the screen: built from
        // it, everything past its end would go for a frame or two and come back once the parse
        // catches up. The decorations are mapped meanwhile, when they cover the screen.
        if (syntaxTree(update.state).length < screen.to && built.from <= screen.from && built.to >= screen.to) {
          this.decorations = this.decorations.map(changes);
          this.built = built;
          this.stale = true;
          return;
        }
        const spans = this.stale || whole?.(update) ? null : changedSpans(update);
        this.stale = false;
        if (spans === null) {
          this.decorations = build(view, view.visibleRanges);
          this.built = screen;
        } else {
          this.decorations = rebuiltOver(this.decorations, update, spans, build);
          this.built = built;
        }
      }
    },
    { decorations: (v) => v.decorations, eventHandlers },
  );
}
