// Draws Mermaid diagrams as cleaned SVG text. Mermaid is loaded on first use, in strict mode, and
// initialised again only when the theme changes.
import { cleanDiagramSvg } from "./cleanDiagramSvg";

/** The theme a diagram is drawn for. */
export type DiagramTheme = "light" | "dark";

/** The longest diagram source that is drawn. */
export const MAX_DIAGRAM_SOURCE = 20_000;

/** What the renderer needs of Mermaid. */
export interface MermaidApi {
  initialize(config: Record<string, unknown>): void;
  parse(text: string, options: { suppressErrors: boolean }): Promise<unknown>;
  render(id: string, text: string): Promise<{ svg: string }>;
}

/** Draws one diagram. */
export interface DiagramRenderer {
  /** The cleaned SVG of `source`, or a rejection whose message is shown in place of the drawing. */
  render(source: string, theme: DiagramTheme): Promise<string>;
}

/** The first non-empty line of a failure's message, trimmed and cut to 160 characters. */
function failureLine(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  const line = message
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== "");
  return `Diagram error: ${line ? line.slice(0, 160) : "could not be drawn"}`;
}

function cssVariable(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function mermaidConfig(theme: DiagramTheme): Record<string, unknown> {
  return {
    startOnLoad: false,
    securityLevel: "strict",
    suppressErrorRendering: true,
    layout: "dagre",
    htmlLabels: false,
    flowchart: { htmlLabels: false, defaultRenderer: "dagre-wrapper" },
    state: { defaultRenderer: "dagre-wrapper" },
    class: { defaultRenderer: "dagre-wrapper" },
    er: { layout: "dagre" },
    requirement: { layout: "dagre" },
    theme: theme === "dark" ? "dark" : "default",
    look: "classic",
    themeVariables: {
      fontFamily: cssVariable("--font-body", "inherit"),
      background: cssVariable("--bg-surface", "transparent"),
    },
    secure: [
      "secure",
      "securityLevel",
      "startOnLoad",
      "maxTextSize",
      "suppressErrorRendering",
      "themeCSS",
      "themeVariables",
      "theme",
      "htmlLabels",
      "fontFamily",
    ],
  };
}

const loadMermaid = async (): Promise<MermaidApi> => (await import("mermaid")).default as unknown as MermaidApi;

/** A renderer over `load` (Mermaid itself unless a test gives another). */
export function createDiagramRenderer(load: () => Promise<MermaidApi> = loadMermaid): DiagramRenderer {
  let loading: Promise<MermaidApi> | null = null;
  let initialisedFor: DiagramTheme | null = null;
  let counter = 0;
  return {
    async render(source, theme) {
      if (source.length > MAX_DIAGRAM_SOURCE) throw new Error("Diagram too large to render");
      loading ??= load();
      let mermaid: MermaidApi;
      try {
        mermaid = await loading;
      } catch {
        throw new Error("Diagram renderer could not be loaded");
      }
      if (initialisedFor !== theme) {
        mermaid.initialize(mermaidConfig(theme));
        initialisedFor = theme;
      }
      let parsed: unknown;
      try {
        parsed = await mermaid.parse(source, { suppressErrors: true });
      } catch (error) {
        throw new Error(failureLine(error), { cause: error });
      }
      if (parsed === false) throw new Error("Diagram error: check the syntax");
      let svg: string;
      try {
        svg = (await mermaid.render(`context-mermaid-${++counter}`, source)).svg;
      } catch (error) {
        throw new Error(failureLine(error), { cause: error });
      }
      return cleanDiagramSvg(svg);
    },
  };
}
