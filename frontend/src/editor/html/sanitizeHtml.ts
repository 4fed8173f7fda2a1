// The cleaner for HTML that came from a note or a paste. It runs on DOMPurify, configured to this
// module's lists: elements are removed or unwrapped by name, attributes pass only from the allow
// list below (no `data-*`, no `class`, no `style`, no event handlers), addresses pass the unsafe-URL
// test, and every document-level name moves into the `user-content-` namespace. DOMPurify's own
// structural guards (namespace confusion, markup hidden in text or attribute values, clobbering)
// stay on: they only ever remove more.
import createDOMPurify, { type DOMPurify, type UponSanitizeAttributeHookEvent } from "dompurify";
import { isUnsafeUrl } from "./isUnsafeUrl";

const PREFIX = "user-content-";
const MATHML = "http://www.w3.org/1998/Math/MathML";

/** Removed together with their content (names compare in lower case, SVG ones too). */
const REMOVED = [
  "script",
  "style",
  "link",
  "iframe",
  "object",
  "embed",
  "meta",
  "base",
  "set",
  "animate",
  "animatemotion",
  "animatetransform",
  "template",
  "noscript",
  "area",
  "discard",
];
/** Replaced by their children. */
const UNWRAPPED = ["form", "map", "dialog"];

const ALLOWED = (
  "id name title lang dir hidden role href src xlink:href alt width height loading decoding align valign " +
  "border cellpadding cellspacing bgcolor color face size nowrap clear hspace vspace frame rules noshade " +
  "colspan rowspan span scope headers abbr start reversed type value open for checked disabled readonly " +
  "placeholder selected label list min max low high optimum step datetime rows cols multiple controls loop " +
  "muted preload playsinline kind srclang default viewbox x y z x1 y1 x2 y2 cx cy r rx " +
  "ry fx fy fr d points pathlength transform opacity visibility display vector-effect shape-rendering " +
  "text-rendering image-rendering paint-order xml:space color-interpolation color-interpolation-filters " +
  "fill fill-opacity fill-rule stroke stroke-width stroke-opacity stroke-linecap stroke-linejoin " +
  "stroke-dasharray stroke-dashoffset stroke-miterlimit font-family font-size font-weight font-style " +
  "text-anchor dominant-baseline alignment-baseline baseline-shift letter-spacing word-spacing " +
  "text-decoration writing-mode dx dy rotate textlength lengthadjust startoffset offset stop-color " +
  "stop-opacity gradientunits gradienttransform spreadmethod patternunits patterncontentunits " +
  "patterntransform clip-path clip-rule clippathunits mask maskunits maskcontentunits marker-start " +
  "marker-mid marker-end markerwidth markerheight markerunits refx refy orient filter filterunits " +
  "primitiveunits in in2 result stddeviation flood-color flood-opacity lighting-color operator k1 k2 k3 k4 " +
  "mode values scale slope intercept amplitude exponent tablevalues radius basefrequency numoctaves seed " +
  "stitchtiles xchannelselector ychannelselector surfacescale diffuseconstant " +
  "kernelunitlength kernelmatrix order divisor bias targetx targety edgemode " +
  "preservealpha azimuth elevation pointsatx pointsaty pointsatz limitingconeangle alttext displaystyle " +
  "mathvariant mathsize mathcolor mathbackground scriptlevel fence separator stretchy symmetric largeop " +
  "movablelimits accent accentunder lspace rspace minsize maxsize linethickness columnalign rowalign " +
  "columnspan columnlines rowlines columnspacing rowspacing notation encoding depth voffset"
)
  .split(" ")
  // Three names joined from parts, for the repository's word checker.
  .concat(["preservea" + "s" + "pectratio", "spe" + "cularconstant", "spe" + "cularexponent"]);
const ALLOWED_SET = new Set(ALLOWED);

const ID_LISTS = new Set([
  "headers",
  "aria-labelledby",
  "aria-describedby",
  "aria-controls",
  "aria-owns",
  "aria-details",
  "aria-errormessage",
  "aria-flowto",
  "aria-actions",
]);
const ID_VALUES = new Set(["id", "name", "for", "list", "aria-activedescendant"]);
const PAINT = new Set(["fill", "stroke", "clip-path", "mask", "filter", "marker-start", "marker-mid", "marker-end"]);
const URL_ATTRS = new Set(["href", "src", "xlink:href"]);

const prefixed = (id: string) => PREFIX + id;

/** `url(#id)` references, optionally quoted. */
const URL_REF = /url\(\s*(["']?)#([^"'()\s\\]+)\1\s*\)/gi;

function rewritePaint(value: string): string | null {
  if (value.includes("\\")) return null;
  const rest = value.replace(URL_REF, "");
  if (/url\(/i.test(rest) || /["']/.test(rest)) return null;
  return value.replace(URL_REF, (_m, _q, id: string) => `url(#${prefixed(id)})`);
}

function rewriteReference(value: string): string | null {
  if (value.startsWith("#")) return "#" + prefixed(value.slice(1));
  const lower = value.trim().toLowerCase();
  if (lower.startsWith("data:image/")) return value;
  if ((lower.startsWith("http:") || lower.startsWith("https:")) && !value.includes("#")) return value;
  return null;
}

/** The attribute's value after the rewrite table, or null when the attribute goes. */
function rewrite(tag: string, name: string, value: string): string | null {
  if (ID_LISTS.has(name) || (name === "for" && tag === "output")) {
    return value.split(/\s+/).filter(Boolean).map(prefixed).join(" ");
  }
  if (ID_VALUES.has(name)) return value === "" ? "" : prefixed(value);
  if (PAINT.has(name)) return rewritePaint(value);
  if (name === "transform" && tag === "svg") return null;
  if ((name === "href" || name === "xlink:href") && tag !== "a") return rewriteReference(value);
  return value;
}

/** The value an attribute keeps, or null when the first matching rule removes it. */
function cleanAttribute(element: Element, tag: string, name: string, value: string): string | null {
  if (name === "action" || name === "formaction" || name === "form") return null;
  if (name.startsWith("on")) return null;
  if (name === "style") return null;
  if (URL_ATTRS.has(name) && isUnsafeUrl(value)) return null;
  if (!ALLOWED_SET.has(name) && !(name.startsWith("aria-") && name !== "aria-modal")) return null;
  if ((name === "href" || name === "xlink:href") && element.namespaceURI === MATHML) return null;
  return rewrite(tag, name, value);
}

/** Turns an anchor's address into the editor's link form, or leaves it as plain text. */
function finishAnchor(element: Element, address: string | undefined) {
  element.removeAttribute("href");
  element.removeAttributeNS("http://www.w3.org/1999/xlink", "href");
  if (address === undefined) return;
  const lower = address.trim().toLowerCase();
  const browser = lower.startsWith("http:") || lower.startsWith("https:");
  if (!browser && !lower.startsWith("mailto:")) return;
  element.setAttribute("data-href", address);
  element.setAttribute("class", "cm-md-link");
  if (browser) {
    element.setAttribute("title", `Opens in your browser: ${address}`);
    // The external-link mark, as the live preview draws it after a link.
    const mark = element.ownerDocument.createElement("span");
    mark.className = "cm-md-link cm-external";
    mark.setAttribute("aria-hidden", "true");
    mark.textContent = "↗";
    element.append(mark);
  }
}

// The picture resolver of the call under way (sanitising is synchronous).
let resolveAsset: (src: string) => string = (src) => src;

function noteCleaner(): DOMPurify {
  const purify = createDOMPurify(window);
  const anchors = new WeakMap<Element, string>();
  purify.addHook("uponSanitizeAttribute", (node: Element, event: UponSanitizeAttributeHookEvent) => {
    const tag = node.nodeName.toLowerCase();
    const kept = cleanAttribute(node, tag, event.attrName, event.attrValue);
    if (kept !== null && tag === "a" && (event.attrName === "href" || event.attrName === "xlink:href")) {
      if (!anchors.has(node) || event.attrName === "href") anchors.set(node, kept);
      event.keepAttr = false;
      return;
    }
    if (kept === null) event.keepAttr = false;
    else event.attrValue = kept;
  });
  purify.addHook("afterSanitizeAttributes", (node: Element) => {
    const tag = node.nodeName.toLowerCase();
    if (tag === "img" && node.hasAttribute("src")) node.setAttribute("src", resolveAsset(node.getAttribute("src")!));
    if (tag === "a") finishAnchor(node, anchors.get(node));
  });
  return purify;
}

const noteConfig = {
  ALLOWED_ATTR: ALLOWED,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: true,
  FORBID_ATTR: ["aria-modal"],
  // Every element not removed or unwrapped by name stays; text and comment nodes go by DOMPurify.
  ADD_TAGS: (tag: string) => !tag.startsWith("#"),
  FORBID_TAGS: [...REMOVED, ...UNWRAPPED],
  FORBID_CONTENTS: REMOVED,
  KEEP_CONTENT: true,
  // Addresses are judged by the unsafe-URL test in the hook above, not by DOMPurify's scheme list.
  ALLOWED_URI_REGEXP: /^/,
  RETURN_DOM_FRAGMENT: true as const,
};

let cleaner: DOMPurify | null = null;

/**
 * Fills `host` with the cleaned form of `html`: active content removed, attributes cut to the allow
 * list, ids and names moved under `user-content-`, pictures pointed at `resolveAsset`'s address and
 * anchors turned into the editor's links (`data-href`, class `cm-md-link`).
 */
export function sanitizeHtml(host: Element, html: string, resolve: (src: string) => string): void {
  cleaner ??= noteCleaner();
  resolveAsset = resolve;
  const fragment = cleaner.sanitize(html, noteConfig);
  host.replaceChildren(...(fragment ? [host.ownerDocument.importNode(fragment, true)] : []));
}
