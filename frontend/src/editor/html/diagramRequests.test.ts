import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDiagramRenderer, type MermaidApi } from "./diagramRenderer";
import { createDiagramRequests, type DiagramOutcome } from "./diagramRequests";

// Mermaid's stand-in: "bad" fails to parse, "boom" throws, anything else draws an SVG naming it.
const fakeMermaid = (): MermaidApi & { renders: string[]; themes: string[] } => {
  const renders: string[] = [];
  const themes: string[] = [];
  return {
    renders,
    themes,
    initialize: (config) => void themes.push(String(config.theme)),
    parse: async (text) => {
      if (text === "boom") throw new Error("\n  Parse error on line 2:  \nmore");
      return text !== "bad";
    },
    render: async (id, text) => {
      renders.push(text);
      return { svg: `<svg id="${id}"><script>x()</script><text onclick="y()">${text}</text></svg>` };
    },
  };
};

describe("diagram renderer", () => {
  it.each([
    ["bad", "Diagram error: check the syntax"],
    ["boom", "Diagram error: Parse error on line 2:"],
    ["x".repeat(20_001), "Diagram too large to render"],
  ])("fails %#: %s", async (source, message) => {
    await expect(createDiagramRenderer(async () => fakeMermaid()).render(source, "light")).rejects.toThrow(message);
  });

  it("reports a failed load and initialises again only on a theme change", async () => {
    await expect(createDiagramRenderer(() => Promise.reject(new Error("no"))).render("a", "light")).rejects.toThrow(
      "Diagram renderer could not be loaded",
    );
    const mermaid = fakeMermaid();
    const renderer = createDiagramRenderer(async () => mermaid);
    await renderer.render("a", "light");
    await renderer.render("b", "light");
    await renderer.render("a", "dark");
    expect(mermaid.themes).toEqual(["default", "dark"]);
  });
});

describe("diagram requests", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("renders one source once for every subscriber, then answers from the cache", async () => {
    const mermaid = fakeMermaid();
    const requests = createDiagramRequests(createDiagramRenderer(async () => mermaid));
    const heard: DiagramOutcome[] = [];
    requests.request("graph TD; A-->B", "light", (o) => heard.push(o));
    requests.request("graph TD; A-->B", "light", (o) => heard.push(o));
    await vi.advanceTimersByTimeAsync(300);
    expect(mermaid.renders).toEqual(["graph TD; A-->B"]);
    expect(heard).toHaveLength(2);
    expect("svg" in heard[0]).toBe(true);
    let cached: boolean | undefined;
    requests.request("graph TD; A-->B", "light", (_o, fresh) => (cached = !fresh));
    expect(cached).toBe(true);
  });

  it("never loads the renderer for a source that is too large, and drops a render nobody waits for", async () => {
    const load = vi.fn(async () => fakeMermaid());
    const requests = createDiagramRequests(createDiagramRenderer(load));
    let message = "";
    requests.request("x".repeat(20_001), "light", (o) => (message = "error" in o ? o.error : ""));
    expect(message).toBe("Diagram too large to render");
    const leave = requests.request("graph TD; A", "light", () => {});
    leave();
    await vi.advanceTimersByTimeAsync(1000);
    expect(load).not.toHaveBeenCalled();
  });
});
