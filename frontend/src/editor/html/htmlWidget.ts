// The HTML block widget of the live preview: a raw HTML block or a fenced `html` block drawn
// through the sanitiser.
import { BlockWidget } from "../blockWidgets";
import { sanitizeHtml } from "./sanitizeHtml";

/** HTML drawn in place; equal while its HTML text is equal. Events reach the editor. */
export class HtmlWidget extends BlockWidget {
  constructor(
    readonly html: string,
    readonly resolveAsset: (src: string) => string,
  ) {
    super();
  }

  eq(other: HtmlWidget): boolean {
    return other.html === this.html;
  }

  render(): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-md-html";
    sanitizeHtml(element, this.html, this.resolveAsset);
    return element;
  }

  ignoreEvent(): boolean {
    return false;
  }
}
