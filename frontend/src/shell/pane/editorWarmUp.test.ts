import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The browser's idle callbacks, run by hand, each with a deadline as the browser gives one (the
// warmed editor's parse-ahead reads it when its first parse stops short on a busy machine).
let idle: IdleRequestCallback[] = [];
const runIdle = async () => {
  const now = idle;
  idle = [];
  for (const callback of now) callback({ didTimeout: false, timeRemaining: () => 50 });
  await Promise.resolve();
  await Promise.resolve();
};

/** A fresh copy of the module (it warms once a page). */
const load = async () => {
  vi.resetModules();
  return (await import("./editorWarmUp")).warmEditorWhenIdle;
};

describe("warmEditorWhenIdle", () => {
  beforeEach(() => {
    idle = [];
    vi.stubGlobal(
      "requestIdleCallback",
      vi.fn((callback: IdleRequestCallback) => idle.push(callback)),
    );
    vi.stubGlobal("cancelIdleCallback", vi.fn());
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });

  it("builds one editor off the page in idle steps and leaves nothing behind", async () => {
    const warm = await load();
    const built: Element[] = [];
    const seen = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) if (node instanceof Element) built.push(node);
    });
    seen.observe(document.body, { childList: true, subtree: true });
    warm(() => false);
    // The state first: nothing on the page yet.
    await runIdle();
    expect(document.body.children).toHaveLength(0);
    await runIdle();
    seen.disconnect();
    const columns = built.filter((element) => element.classList.contains("editor-column"));
    expect(columns.map((element) => element.getAttribute("aria-hidden"))).toEqual(["true"]);
    expect(built.filter((element) => element.classList.contains("cm-editor"))).toHaveLength(1);
    expect(document.body.children).toHaveLength(0);
    expect(document.querySelector(".cm-editor")).toBeNull();
    // Once a page: a later pane mounting does not build it again.
    const append = vi.spyOn(document.body, "append");
    warm(() => false);
    await runIdle();
    await runIdle();
    expect(append).not.toHaveBeenCalled();
  });

  it("builds nothing while a note opens or is open, and warms at a later idle pane", async () => {
    const warm = await load();
    let busy = true;
    warm(() => busy);
    await runIdle();
    expect(idle).toHaveLength(0);
    busy = false;
    const append = vi.spyOn(document.body, "append");
    warm(() => busy);
    await runIdle();
    busy = true;
    await runIdle();
    expect(append).not.toHaveBeenCalled();
  });
});
