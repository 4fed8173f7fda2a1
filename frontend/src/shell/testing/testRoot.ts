// For the shell's component tests: a React root in a fresh element for each test, unmounted and
// the page emptied after it.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Registers the per-test root; `render` draws into it inside `act`. */
export function testRoot(): { render(node: ReactNode): void } {
  let root: Root;
  beforeEach(() => {
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.replaceChildren();
  });
  return { render: (node) => act(() => root.render(node)) };
}
