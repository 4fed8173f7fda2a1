// The cleaner for the SVG a diagram renderer draws. Diagrams need their own `<style>` and inline
// styles, so only active elements, event handlers and unsafe addresses are taken out.
import createDOMPurify, { type DOMPurify, type UponSanitizeAttributeHookEvent } from "dompurify";
import { isUnsafeUrl } from "./isUnsafeUrl";

const REMOVED = ["script", "iframe", "object", "embed", "link", "meta", "base"];
const URL_ATTRS = new Set(["href", "src", "xlink:href", "action"]);

let cleaner: DOMPurify | null = null;

function diagramCleaner(): DOMPurify {
  const purify = createDOMPurify(window);
  purify.addHook("uponSanitizeAttribute", (_node: Element, event: UponSanitizeAttributeHookEvent) => {
    const name = event.attrName;
    if (name.startsWith("on") || (URL_ATTRS.has(name) && isUnsafeUrl(event.attrValue))) event.keepAttr = false;
  });
  return purify;
}

/** The diagram's SVG text without scripts, frames, event handlers or unsafe addresses. */
export function cleanDiagramSvg(svg: string): string {
  cleaner ??= diagramCleaner();
  return cleaner.sanitize(svg, {
    ADD_TAGS: (tag: string) => !tag.startsWith("#"),
    ADD_ATTR: (name: string) => !name.startsWith("on"),
    FORBID_TAGS: REMOVED,
    FORBID_CONTENTS: REMOVED,
    ALLOWED_URI_REGEXP: /^/,
  });
}
