// The diagram block widget of the live preview: draws a fenced Mermaid block in place, keeps an
// older drawing (dimmed) while a newer one renders, and shows failures as an error line under it.
import type { EditorView } from "@codemirror/view";
import { BlockWidget } from "../blockWidgets";
import { createDiagramRenderer, type DiagramTheme } from "./diagramRenderer";
import { createDiagramRequests, diagramKey, type DiagramOutcome, type DiagramRequests } from "./diagramRequests";

/** The theme diagrams are drawn for now: "dark" when the root's `data-theme` is dark. */
const currentDiagramTheme = (): DiagramTheme =>
  document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "light";

interface Shown {
  source: string;
  seq: number;
  unsubscribe: () => void;
}

const shown = new WeakMap<HTMLElement, Shown>();
const elements = new Set<HTMLElement>();
let requests: DiagramRequests | null = null;
let themeObserver: MutationObserver | null = null;

/**
 * Replaces the requests the widgets use (a test gives its own renderer).
 * @internal
 */
export function setDiagramRequests(next: DiagramRequests): void {
  requests = next;
}

const diagramRequests = () => (requests ??= createDiagramRequests(createDiagramRenderer()));

function watchTheme() {
  if (themeObserver) return;
  themeObserver = new MutationObserver(() => {
    for (const element of [...elements]) {
      if (element.isConnected) draw(element, shown.get(element)?.source ?? "");
      else forget(element);
    }
  });
  themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
}

function forget(element: HTMLElement) {
  shown.get(element)?.unsubscribe();
  shown.delete(element);
  elements.delete(element);
}

function draw(element: HTMLElement, source: string) {
  const body = element.firstElementChild as HTMLElement;
  const errorLine = element.lastElementChild as HTMLElement;
  const previous = shown.get(element);
  previous?.unsubscribe();
  const state: Shown = { source, seq: (previous?.seq ?? 0) + 1, unsubscribe: () => {} };
  shown.set(element, state);
  elements.add(element);
  watchTheme();
  const theme = currentDiagramTheme();
  const key = diagramKey(source, theme);
  let answered = false;
  const apply = (outcome: DiagramOutcome, fresh: boolean) => {
    answered = true;
    if (shown.get(element)?.seq !== state.seq) return;
    element.removeAttribute("data-pending");
    if ("svg" in outcome) {
      body.innerHTML = outcome.svg;
      body.style.minHeight = "";
      errorLine.textContent = "";
      if (fresh) {
        const height = element.getBoundingClientRect().height;
        if (height > 0) diagramRequests().heights.set(key, height);
      }
    } else {
      if (!body.querySelector("svg")) body.replaceChildren();
      errorLine.textContent = outcome.error;
    }
  };
  state.unsubscribe = diagramRequests().request(source, theme, apply);
  if (answered) return;
  element.setAttribute("data-pending", "");
  if (!body.querySelector("svg")) {
    const placeholder = document.createElement("div");
    placeholder.className = "cm-md-mermaid-placeholder";
    placeholder.textContent = "Rendering diagram…";
    body.replaceChildren(placeholder);
    const height = diagramRequests().heights.get(key);
    if (height !== undefined) body.style.minHeight = `${Math.round(height)}px`;
  }
}

/** A fenced diagram drawn in place; equal while its source is equal. */
export class DiagramWidget extends BlockWidget {
  constructor(readonly source: string) {
    super();
  }

  eq(other: DiagramWidget): boolean {
    return other.source === this.source;
  }

  render(_view: EditorView): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-md-mermaid";
    const body = document.createElement("div");
    body.className = "cm-md-mermaid-body";
    const errorLine = document.createElement("div");
    errorLine.className = "cm-md-mermaid-error";
    element.append(body, errorLine);
    draw(element, this.source);
    return element;
  }

  updateDOM(dom: HTMLElement): boolean {
    draw(dom, this.source);
    return true;
  }

  destroy(dom: HTMLElement): void {
    forget(dom);
  }

  ignoreEvent(): boolean {
    return false;
  }
}
