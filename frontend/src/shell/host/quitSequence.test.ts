// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { runQuitSequence, watchLifecycle } from "./quitSequence";
import { cycledTab, handleShortcut, shortcutLabel, type ShortcutActions } from "../keys/shortcuts";

afterEach(() => vi.restoreAllMocks());

describe("the quit sequence", () => {
  it("goes on past a flush that never settles and a failing stop, in its order", async () => {
    const order: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await runQuitSequence({
      flushOpenNote: () => (order.push("flush"), new Promise(() => {})),
      configWritesSettled: () => (order.push("writes"), Promise.resolve()),
      stopSync: () => {
        order.push("stop");
        throw new Error("no");
      },
      quitReady: async () => void order.push("quit"),
      stepTimeoutMs: 20,
    });
    expect(order).toEqual(["flush", "writes", "stop", "quit"]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      "[lifecycle] saving the open note took longer than 20 ms; quitting without it",
      "[lifecycle] stopping sync failed on quit",
    ]);
  });
});

describe("the quit bound and the quit requests", () => {
  it("bounds each stuck step and answers within 7,500 ms of the request, inside the host's 8 s", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      for (const [keys, quitAtMs, warned] of [
        [
          undefined,
          6_000,
          ["saving the open note took longer than 3000 ms", "the channel's config writes took longer than 3000 ms"],
        ],
        [
          () => new Promise(() => {}),
          7_500,
          [
            "the keys on their way took longer than 4500 ms",
            "saving the open note took longer than 3000 ms",
            "the channel's config writes took longer than 0 ms",
          ],
        ],
      ] as const) {
        vi.mocked(console.warn).mockClear();
        let quitAt = -1;
        const start = Date.now();
        void runQuitSequence({
          keysArrived: keys,
          flushOpenNote: () => new Promise(() => {}),
          configWritesSettled: () => new Promise(() => {}),
          quitReady: async () => void (quitAt = Date.now() - start),
        });
        await vi.advanceTimersByTimeAsync(quitAtMs - 1);
        expect(quitAt).toBe(-1);
        // A step left no time at all still gets a timer, of the 1 ms the timers round 0 up to.
        await vi.advanceTimersByTimeAsync(2);
        expect(quitAt - quitAtMs).toBeOneOf([0, 1]);
        expect(vi.mocked(console.warn).mock.calls.map((c) => c[0])).toEqual(
          warned.map((w) => `[lifecycle] ${w}; quitting without it`),
        );
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it("runs the sequence once for two quit requests and raises the close notice on its event", async () => {
    const handlers: Record<string, () => void> = {};
    const subscribe = (name: string) => async (handler: () => void) => ((handlers[name] = handler), () => {});
    const quit = vi.fn();
    const onNotice = vi.fn();
    const stop = watchLifecycle({
      onQuitRequested: subscribe("quit"),
      onCloseNotice: subscribe("notice"),
      quit,
      onNotice,
    });
    await Promise.resolve();
    handlers.quit();
    handlers.quit();
    handlers.notice();
    expect([quit.mock.calls.length, onNotice.mock.calls.length]).toEqual([1, 1]);
    stop();
  });
});

describe("the shortcuts", () => {
  const actions = (): ShortcutActions & Record<string, ReturnType<typeof vi.fn>> =>
    ({
      newNote: vi.fn(),
      openAppSettings: vi.fn(),
      closeTab: vi.fn(),
      cycleTab: vi.fn(),
      flushNote: vi.fn(),
      toggleAtlas: vi.fn(),
      toggleSearch: vi.fn(),
      reload: vi.fn(),
      toggleRail: vi.fn(),
      toggleColumn: vi.fn(),
      channelOpen: () => true,
      modalOpen: () => false,
    }) as never;
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    repeat: false,
    preventDefault: vi.fn(),
    ...mods,
  });

  it.each([
    ["n", { ctrlKey: true }, false, "newNote"],
    ["N", { metaKey: true, shiftKey: true }, true, "newNote"],
    [",", { ctrlKey: true }, false, "openAppSettings"],
    ["w", { ctrlKey: true }, false, "closeTab"],
    ["Tab", { ctrlKey: true, shiftKey: true }, false, "cycleTab"],
    ["g", { ctrlKey: true }, false, "toggleAtlas"],
    ["f", { ctrlKey: true }, false, "toggleSearch"],
    ["o", { ctrlKey: true, altKey: true }, false, "toggleRail"],
    ["v", { ctrlKey: true, altKey: true }, false, "toggleColumn"],
  ])("%s with %o (mac %s) runs %s and prevents the default", (k, mods, mac, name) => {
    const act = actions();
    const event = key(k, mods);
    expect(handleShortcut(event, mac, act)).toBe(true);
    expect(act[name]).toHaveBeenCalledOnce();
    expect(event.preventDefault).toHaveBeenCalled();
  });

  it("leaves keys alone that are not shortcuts here", () => {
    const act = actions();
    expect(handleShortcut(key(",", { ctrlKey: true, shiftKey: true }), false, act)).toBe(false);
    expect(handleShortcut(key("n", { metaKey: true }), false, act)).toBe(false);
    expect(handleShortcut(key("Tab", { metaKey: true }), true, act)).toBe(false);
    expect(handleShortcut(key("o", { ctrlKey: true, altKey: true, repeat: true }), false, act)).toBe(false);
    expect(handleShortcut(key("o", { ctrlKey: true, altKey: true }), false, { ...act, modalOpen: () => true })).toBe(
      false,
    );
  });

  it("makes no note behind a modal dialog, and still keeps the key from the page", () => {
    const act = { ...actions(), modalOpen: () => true };
    const event = key("n", { ctrlKey: true });
    expect(handleShortcut(event, false, act)).toBe(true);
    expect(act.newNote).not.toHaveBeenCalled();
    expect(event.preventDefault).toHaveBeenCalled();
  });

  it("cycles tabs with wrapping, and not with one tab", () => {
    expect(cycledTab(["a"], "a", 1)).toBeUndefined();
    expect(cycledTab(["a", "b", "c"], "a", -1)).toBe("c");
    expect(cycledTab(["a", "b", "c"], "c", 1)).toBe("a");
  });

  it("labels shortcuts for the platform", () => {
    expect(shortcutLabel("windows", "B", { shift: true })).toBe("Ctrl+Shift+B");
    expect(shortcutLabel("linux", "O", { alt: true })).toBe("Ctrl+Alt+O");
    expect(shortcutLabel("macos", "Enter")).toBe("⌘⏎");
    expect(shortcutLabel("macos", "O", { alt: true })).toBe("⌘⌥O");
  });
});
