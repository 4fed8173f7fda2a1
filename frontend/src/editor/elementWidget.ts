/**
 * A widget made of one DOM builder and a key: two widgets with the same key draw the same, so
 * CodeMirror keeps the element it has. Most of the live preview's inline widgets are of this kind.
 */
import { WidgetType, type EditorView } from "@codemirror/view";

/** A widget drawn by `build`, equal to another with the same `key`. */
export class ElementWidget extends WidgetType {
  /**
   * @param key what the drawing depends on (include the widget's kind)
   * @param build draws the widget
   * @param passEvents let the editor's own event handlers see events on the widget
   */
  constructor(
    readonly key: string,
    private readonly build: (view: EditorView) => HTMLElement,
    private readonly passEvents = false,
  ) {
    super();
  }
  eq(other: WidgetType): boolean {
    return other instanceof ElementWidget && other.key == this.key;
  }
  toDOM(view: EditorView): HTMLElement {
    return this.build(view);
  }
  ignoreEvent(): boolean {
    return !this.passEvents;
  }
}

/** An element with a class name and, when given, text. */
export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  if (text != null) el.textContent = text;
  return el;
}
