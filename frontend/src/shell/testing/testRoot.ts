// For the shell's component tests: a React root in a fresh element for each test, unmounted and
// the page emptied after it.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/**
 * Registers the per-test root; `render` draws into it inside `act`, `settle` inside an async `act`
 * (which also flushes the work the render's effects start on promises), `fresh` unmounts what it
 * holds and starts a new root, for a test that mounts twice.
 */
export function testRoot(): { render(node: ReactNode): void; settle(node: ReactNode): Promise<void>; fresh(): void } {
  let root: Root;
  const start = () => {
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  };
  const stop = () => {
    act(() => root.unmount());
    document.body.replaceChildren();
  };
  beforeEach(start);
  afterEach(stop);
  return {
    render: (node) => act(() => root.render(node)),
    settle: (node) => act(async () => root.render(node)),
    fresh: () => {
      stop();
      start();
    },
  };
}
