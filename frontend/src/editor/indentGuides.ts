/**
 * Indent guides: a line with leading white space gets `cm-indent-guides` and its depth in
 * indent units (at most 12) as `--indent-depth`; the scroller's `--indent-guide-step` is one
 * indent unit in pixels, measured on a hidden probe of 20 spaces. A new editor starts with the
 * step the last one measured: set while its lines are not styled yet, the custom property costs
 * nothing, whereas set after the first measure it restyled every element below the scroller.
 */
import { RangeSetBuilder } from "@codemirror/state";
import { getIndentUnit } from "@codemirror/language";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";

const MAX_DEPTH = 12;

/** The depth of a line's leading white space in indent units of `unit` columns, at most 12. */
export function indentDepth(text: string, unit: number, tabSize: number): number {
  let columns = 0;
  for (const ch of text) {
    if (ch == " ") columns++;
    else if (ch == "\t") columns += tabSize - (columns % tabSize);
    else break;
  }
  return Math.min(MAX_DEPTH, Math.floor(columns / Math.max(1, unit)));
}

function guides(view: EditorView): DecorationSet {
  const { state } = view;
  const unit = getIndentUnit(state);
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      if (/^[ \t]/.test(line.text)) {
        const depth = indentDepth(line.text, unit, state.tabSize);
        builder.add(
          line.from,
          line.from,
          Decoration.line({ class: "cm-indent-guides", attributes: { style: `--indent-depth:${depth}` } }),
        );
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

/** The step the last editor measured, in pixels (fonts and sizes are the page's, so it rarely changes). */
let knownStep = -1;

/** The indent guides and the measure of their step. */
export const indentGuides = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    probe: HTMLElement;
    step = -1;
    constructor(readonly view: EditorView) {
      this.decorations = guides(view);
      this.probe = document.createElement("span");
      this.probe.setAttribute("aria-hidden", "true");
      this.probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;pointer-events:none";
      this.probe.textContent = " ".repeat(20);
      view.scrollDOM.appendChild(this.probe);
      if (knownStep > 0) this.write(knownStep);
      this.measure();
    }
    measure() {
      this.view.requestMeasure({
        read: () => (this.probe.getBoundingClientRect().width / 20) * getIndentUnit(this.view.state),
        write: (step) => {
          if (step > 0) knownStep = step;
          if (Math.abs(step - this.step) >= 0.01) this.write(step);
        },
      });
    }
    write(step: number) {
      this.step = step;
      this.view.scrollDOM.style.setProperty("--indent-guide-step", `${step}px`);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = guides(update.view);
      if (update.geometryChanged || getIndentUnit(update.startState) != getIndentUnit(update.state)) this.measure();
    }
    destroy() {
      this.probe.remove();
    }
  },
  { decorations: (v) => v.decorations },
);
