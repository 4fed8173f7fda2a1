// The HTML block widget of the live preview: a raw HTML block or a fenced `html` block drawn
// through the sanitiser.
import { WidgetType } from "@codemirror/view";
import { sanitizeHtml } from "./sanitizeHtml";

/** HTML drawn in place; equal while its HTML text is equal. Events reach the editor. */
export class HtmlWidget extends WidgetType {
  constructor(
    readonly html: string,
    readonly resolveAsset: (src: string) => string,
  ) {
    super();
  }

  eq(other: HtmlWidget): boolean {
    return other.html === this.html;
  }

  toDOM(): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-md-html cm-block-inset";
    sanitizeHtml(element, this.html, this.resolveAsset);
    return element;
  }

  ignoreEvent(): boolean {
    return false;
  }
}
