import { act } from "react";
import { describe, expect, it } from "vitest";
import { testRoot } from "../testing/testRoot";
import { menuSelectPlacement } from "./widgetLogic";
import { MenuSelect } from "./widgets";

describe("the menu select", () => {
  const viewport = { width: 800, height: 600 };
  const button = (left: number, top: number) => ({ left, right: left + 100, top, bottom: top + 30 });

  it.each([
    ["below, right-aligned", button(300, 100), { height: 200 }, { left: 200, top: 136, maxHeight: 584 }],
    ["flipped above", button(300, 500), { height: 200 }, { left: 200, top: 294, maxHeight: 584 }],
    ["clamped when neither fits", button(300, 300), { height: 400 }, { left: 200, top: 192, maxHeight: 584 }],
    ["kept inside the left margin", button(0, 100), { height: 100 }, { left: 8, top: 136, maxHeight: 584 }],
  ])("opens %s", (_, at, menu, place) => {
    expect(menuSelectPlacement(at, { width: 200, ...menu }, viewport)).toEqual(place);
  });

  const root = testRoot();

  it("moves with the arrow keys, chooses with Enter, and closes on Escape without a change", () => {
    const chosen: string[] = [];
    const options = [
      { value: "a", label: "Alpha" },
      { value: "b", label: "Beta", hint: "the second" },
      { value: "c", label: "Gamma" },
    ];
    root.render(<MenuSelect label="Letter" value="c" options={options} onChange={(v) => chosen.push(v)} />);
    const toggle = document.body.querySelector("button")!;
    const key = (k: string) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
      });
    act(() => toggle.click());
    expect(document.activeElement?.textContent).toBe("✓Gamma");
    key("ArrowDown");
    expect(document.activeElement?.textContent, "wraps to the first").toBe("Alpha");
    key("End");
    key("ArrowUp");
    key("Enter");
    expect(chosen).toEqual(["b"]);
    expect(document.body.querySelector("[role='menu']")).toBeNull();
    expect(document.activeElement).toBe(toggle);

    act(() => toggle.click());
    key("Escape");
    expect(document.body.querySelector("[role='menu']")).toBeNull();
    expect(document.activeElement).toBe(toggle);
    act(() => toggle.click());
    key("Enter");
    expect(chosen, "choosing the current value changes nothing").toEqual(["b"]);
  });
});
