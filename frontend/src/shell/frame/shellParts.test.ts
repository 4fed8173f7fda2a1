import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetOldAtlasSettings } from "../boot/oldAtlasSettings";
import { readSidebarWidth } from "./sidebarWidth";
import { paintTheme, readTheme } from "../looks/theme";

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe("the shell's stored settings", () => {
  it.each([
    [1000, 560],
    [700, 380],
    [600, 300],
  ])("a sidebar width of 900 reads in a %i-pixel window as %i", (windowWidth, width) => {
    localStorage.setItem("context.sidebarWidth", "900");
    expect(readSidebarWidth(windowWidth)).toBe(width);
  });

  it("paints a stored theme other than light or dark as the system scheme", () => {
    localStorage.setItem("vmk-theme", "sepia");
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("dark") }));
    expect(readTheme()).toBe("system");
    const root = document.createElement("html");
    paintTheme(readTheme(), root);
    expect(root.getAttribute("data-theme")).toBe("dark");
  });

  it("forgets the old atlas settings once", () => {
    localStorage.setItem("atlas.preview", "x");
    localStorage.setItem("context.graph.layout.v1.abc", "x");
    localStorage.setItem("context.other", "kept");
    forgetOldAtlasSettings();
    expect(Object.keys({ ...localStorage }).sort()).toEqual(["atlas.graphForgotten", "context.other"]);
    localStorage.setItem("atlas.preview", "new");
    forgetOldAtlasSettings();
    expect(localStorage.getItem("atlas.preview")).toBe("new");
  });
});
