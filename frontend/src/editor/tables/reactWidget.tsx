// A block widget drawn by React: the widget's element holds a React root that is rendered again,
// in place, when an unequal widget of the same class takes its place.
import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { WidgetType, type EditorView } from "@codemirror/view";

const roots = new WeakMap<HTMLElement, Root>();

/** Widgets made in the editor's current update, with what each draws; drawn once that update ends. */
let undrawn: Map<HTMLElement, ReactNode> | null = null;

/**
 * Draws a new widget's content right after the editor's update that made it (React work inside
 * that update could update the editor in the middle of it), before the frame: the frame that first
 * shows the widget shows its content, where a render left to React's scheduler drew it a few frames
 * later (the note's title and its tables then pushed the text down after it showed).
 */
function drawSoon(dom: HTMLElement, content: ReactNode): void {
  if (undrawn === null) {
    const drawing = new Map<HTMLElement, ReactNode>();
    undrawn = drawing;
    queueMicrotask(() => {
      undrawn = null;
      flushSync(() => {
        for (const [element, node] of drawing) roots.get(element)?.render(node);
      });
    });
  }
  undrawn.set(dom, content);
}

/** A widget whose content is a React element; the widget handles its own events. */
export abstract class ReactWidget extends WidgetType {
  /** The classes of the widget's element. */
  abstract readonly className: string;
  /** The element to draw; `dom` is the widget's own element. */
  abstract content(view: EditorView, dom: HTMLElement): ReactNode;

  toDOM(view: EditorView) {
    const dom = document.createElement("div");
    dom.className = this.className;
    roots.set(dom, createRoot(dom));
    drawSoon(dom, this.content(view, dom));
    return dom;
  }

  updateDOM(dom: HTMLElement, view: EditorView) {
    const root = roots.get(dom);
    if (!root) return false;
    dom.className = this.className;
    const content = this.content(view, dom);
    // Not drawn yet: the first drawing takes the new content.
    if (undrawn?.has(dom)) undrawn.set(dom, content);
    else root.render(content);
    return true;
  }

  destroy(dom: HTMLElement) {
    const root = roots.get(dom);
    roots.delete(dom);
    undrawn?.delete(dom);
    // Unmounting inside CodeMirror's update would run React work in the middle of it.
    if (root) queueMicrotask(() => root.unmount());
  }

  ignoreEvent() {
    return true;
  }
}
