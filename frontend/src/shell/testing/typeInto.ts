// For the shell's component tests: a value typed into a React-controlled field, as the browser's
// input event gives it (setting `value` alone is not seen by React).
import { act } from "react";

/** Puts `text` in `field` and fires its input event, inside `act`. */
export function typeInto(field: HTMLInputElement, text: string): void {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
