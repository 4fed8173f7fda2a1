// A block widget drawn by React: the widget's element holds a React root that is rendered again,
// in place, when an unequal widget of the same class takes its place.
import type { ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { WidgetType, type EditorView } from "@codemirror/view";

const roots = new WeakMap<HTMLElement, Root>();

/** A widget whose content is a React element; the widget handles its own events. */
export abstract class ReactWidget extends WidgetType {
  /** The classes of the widget's element. */
  abstract readonly className: string;
  /** The element to draw; `dom` is the widget's own element. */
  abstract content(view: EditorView, dom: HTMLElement): ReactNode;

  toDOM(view: EditorView) {
    const dom = document.createElement("div");
    dom.className = this.className;
    const root = createRoot(dom);
    roots.set(dom, root);
    root.render(this.content(view, dom));
    return dom;
  }

  updateDOM(dom: HTMLElement, view: EditorView) {
    const root = roots.get(dom);
    if (!root) return false;
    dom.className = this.className;
    root.render(this.content(view, dom));
    return true;
  }

  destroy(dom: HTMLElement) {
    const root = roots.get(dom);
    roots.delete(dom);
    // Unmounting inside CodeMirror's update would run React work in the middle of it.
    if (root) queueMicrotask(() => root.unmount());
  }

  ignoreEvent() {
    return true;
  }
}
