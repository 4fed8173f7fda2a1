// HTML in notes on its own: the sanitiser over hostile input and diagrams drawn in place. `?hit`
// makes the page a hook that reports to the page that framed it, so a frame or script that
// survived the sanitiser shows up as a hit.
import DOMPurify from "dompurify";
import { sanitizeHtml } from "../src/editor/html/sanitizeHtml";
import { isUnsafeUrl } from "../src/editor/html/isUnsafeUrl";
import { DiagramWidget, setDiagramRequests } from "../src/editor/html/diagramWidget";
import { createDiagramRenderer } from "../src/editor/html/diagramRenderer";
import { createDiagramRequests } from "../src/editor/html/diagramRequests";

declare global {
  interface Window {
    __hostileHit?: () => void;
    __htmlPage?: unknown;
  }
}

const params = new URLSearchParams(location.search);
const root = document.getElementById("root")!;

if (params.has("hit") || window.__htmlPage) {
  // A second run of this page: in a frame, or as a script that got through.
  (window.top ?? window).__hostileHit?.();
  window.__hostileHit?.();
} else {
  let hits = 0;
  const violations: string[] = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    violations.push(`${e.violatedDirective} ${e.blockedURI}`),
  );
  window.__hostileHit = () => void hits++;

  let renders = 0;
  const renderer = createDiagramRenderer();
  setDiagramRequests(
    createDiagramRequests({
      render: (source, theme) => {
        renders++;
        return renderer.render(source, theme);
      },
    }),
  );

  const problems = (host: Element): string[] => {
    const found: string[] = [];
    const banned =
      /^(script|iframe|object|embed|meta|base|link|style|set|animate|animatemotion|animatetransform|template|noscript|area|discard|form|map|dialog)$/i;
    for (const element of host.querySelectorAll("*")) {
      const tag = element.nodeName;
      if (banned.test(tag)) found.push(`element ${tag}`);
      for (const { name, value } of element.attributes) {
        const lower = name.toLowerCase();
        if (lower.startsWith("on") || ["style", "action", "formaction", "form"].includes(lower))
          found.push(`${tag}[${name}]`);
        if (lower.startsWith("data-") && lower !== "data-href") found.push(`${tag}[${name}]`);
        if (["href", "src", "xlink:href"].includes(lower) && isUnsafeUrl(value)) found.push(`${tag}[${name}=${value}]`);
        if (lower === "href" && tag.toLowerCase() === "a") found.push(`link ${tag}[href]`);
        if (lower === "data-href" && !/^(https?|mailto):/i.test(value)) found.push(`${tag}[data-href=${value}]`);
      }
    }
    return found;
  };

  const poke = (host: Element) => {
    for (const element of host.querySelectorAll("*")) {
      for (const type of ["click", "mouseover", "focus", "error", "load", "toggle", "animationstart"])
        element.dispatchEvent(new Event(type, { bubbles: true }));
      if (element instanceof HTMLElement) element.click();
    }
  };

  const diagrams = new Map<string, { widget: DiagramWidget; dom: HTMLElement }>();
  const page = {
    moduleUrl: import.meta.url,
    /** Cleans `html` into a new host kept in the page, answers what shows, then pokes every element. */
    sanitize(html: string, keeps?: string) {
      const host = document.createElement("div");
      host.className = "hostile-host";
      root.append(host);
      sanitizeHtml(host, html.replaceAll("{MODULE}", import.meta.url), (src) => `/test/pictures/${src}`);
      const answer = {
        html: host.innerHTML,
        text: host.textContent ?? "",
        problems: problems(host),
        kept: keeps ? host.querySelectorAll(keeps).length : 0,
      };
      poke(host);
      return answer;
    },
    /** Puts `html` into the page without cleaning: the hook's own check. */
    raw(html: string) {
      const host = document.createElement("div");
      host.innerHTML = html;
      root.append(host);
    },
    /** Milliseconds to clean `html` into a detached host, and DOMPurify's defaults on it (the benchmark's baseline). */
    timeSanitize(html: string) {
      const host = document.createElement("div");
      const started = performance.now();
      sanitizeHtml(host, html, (src) => src);
      const cleaned = performance.now();
      document.createElement("div").replaceChildren(DOMPurify.sanitize(html, { RETURN_DOM_FRAGMENT: true }) ?? "");
      return { ours: cleaned - started, defaults: performance.now() - cleaned };
    },
    hits: () => hits,
    violations: () => violations,
    renders: () => renders,
    showDiagram(name: string, source: string) {
      const widget = new DiagramWidget(source);
      const old = diagrams.get(name);
      if (old) {
        widget.updateDOM(old.dom);
        diagrams.set(name, { widget, dom: old.dom });
        return;
      }
      const dom = widget.toDOM(null as never);
      dom.id = name;
      root.append(dom);
      diagrams.set(name, { widget, dom });
    },
  };
  window.__htmlPage = page;
  root.setAttribute("data-ready", "");
}
