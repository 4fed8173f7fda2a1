import { afterEach, describe, expect, it, vi } from "vitest";
import { pushLayer } from "../keys/dismissStack";
import { menuPlacement } from "./menuPlacement";

const view = { width: 800, height: 600 };

describe("where a menu goes", () => {
  it.each([
    ["fits at the anchor", { x: 100, y: 100 }, { left: 100, top: 100 }],
    ["opens up and to the left at the bottom-right corner", { x: 790, y: 590 }, { left: 590, top: 290 }],
    ["opens up from its flip point", { x: 100, y: 500, flipY: 460 }, { left: 100, top: 160 }],
  ])("%s", (_, anchor, expected) => {
    expect(menuPlacement(anchor, { width: 200, height: 300 }, view)).toMatchObject(expected);
  });

  it("is never taller than the window less 16 pixels, and stays inside it", () => {
    const place = menuPlacement({ x: 10, y: 300 }, { width: 200, height: 2000 }, view);
    expect(place).toEqual({ left: 10, top: 8, maxHeight: 584 });
  });
});

describe("the dismiss stack", () => {
  afterEach(() => document.body.replaceChildren());

  it("gives Escape and outside presses to the top layer only", () => {
    const inner = document.createElement("div");
    document.body.append(inner);
    const low = vi.fn();
    const top = vi.fn();
    const popLow = pushLayer({ dismiss: low, inside: () => [] });
    const popTop = pushLayer({ dismiss: top, inside: () => [inner] });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    inner.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect([top.mock.calls.length, low.mock.calls.length]).toEqual([1, 0]);
    popTop();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(low).toHaveBeenCalledTimes(1);
    popLow();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(low).toHaveBeenCalledTimes(1);
  });

  it("lets a layer's own Escape step keep it open", () => {
    const dismiss = vi.fn();
    const pop = pushLayer({ dismiss, inside: () => [], onEscape: () => true, outside: "none" });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(dismiss).not.toHaveBeenCalled();
    pop();
  });
});
