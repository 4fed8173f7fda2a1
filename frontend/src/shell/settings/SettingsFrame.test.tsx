import { act } from "react";
import { describe, expect, it } from "vitest";
import { testRoot } from "../testing/testRoot";
import { InsideSettingsWindow, SettingsFrame } from "./SettingsFrame";

describe("the settings frame", () => {
  const root = testRoot();
  const frame = (closed: string[]) => (
    <SettingsFrame label="Channel settings" eyebrow="Notes" title="General" onClose={() => closed.push("closed")}>
      <input aria-label="Name" />
    </SettingsFrame>
  );

  it("outside the window, heads the page and closes from its button and from Escape", () => {
    const closed: string[] = [];
    root.render(frame(closed));
    expect(document.querySelector("h1")?.textContent).toBe("General");
    expect(document.querySelector(".settings-crumb")?.textContent).toBe("Notes");
    const close = document.querySelector<HTMLButtonElement>('button[aria-label="Close settings"]')!;
    expect(close.title).toBe("Close (Esc)");
    act(() => close.click());
    const field = document.querySelector("input")!;
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(closed).toEqual(["closed", "closed"]);
  });

  it("inside the window, shows only its content", () => {
    root.render(<InsideSettingsWindow.Provider value={true}>{frame([])}</InsideSettingsWindow.Provider>);
    expect(document.querySelector("h1, .settings-frame, button")).toBeNull();
    expect(document.querySelector('input[aria-label="Name"]')).not.toBeNull();
  });
});
