// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { errorLine, forwardedLine, installConsoleForwarding } from "./consoleForwarding";

const I = (s: string) => `\u2068${s}\u2069`;

describe("console lines", () => {
  it.each<[string, "info" | "warn" | "error", unknown[], string | null]>([
    ["an untagged info", "info", ["hello"], null],
    ["an untagged warning", "warn", ["hello"], "[foreign] warn withheld"],
    ["an untagged error", "error", [new Error("x")], "[foreign] error withheld"],
    ["a warn-only tag at info", "info", ["[index] built"], null],
    ["a tagged info", "info", ["[sync] pushed", 3, "My Note"], `[sync] pushed 3 ${I("My Note")}`],
    ["isolates inside a text", "warn", ["[vault] open", `a${I("b")}`], `[vault] open ${I("ab")}`],
    [
      "an error argument",
      "error",
      ["[bridge:save] failed", new TypeError("at /x")],
      `[bridge:save] failed TypeError: ${I("at /x")}`,
    ],
    ["an object", "warn", ["[index] row", { path: "a.md", n: 1 }], `[index] row {"path":"${I("a.md")}","n":1}`],
  ])("%s", (_, level, args, line) => {
    expect(forwardedLine(level, args)).toBe(line);
  });

  it("a value that cannot be written as JSON, and a line past the limit", () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(forwardedLine("warn", ["[graph] cycle", loop])).toBe("[graph] cycle [unprintable]");
    expect(forwardedLine("warn", ["[graph] " + "x".repeat(3000)])).toHaveLength(1500);
  });
});

describe("errors", () => {
  it("keeps five frames of either stack style, with bare file names", () => {
    const error = new Error("boom");
    error.stack = [
      "Error: boom",
      "    at first (http://127.0.0.1:5/assets/index-abc.js:1:10)",
      "    at http://127.0.0.1:5/assets/index-abc.js:2:20",
      "second@http://127.0.0.1:5/assets/vendor.js?v=1:3:30",
      "@http://127.0.0.1:5/assets/c.js:4:40",
      "not a frame",
      ...Array.from({ length: 4 }, (_, i) => `    at more${i} (file:///a/b/m.js:${i}:1)`),
    ].join("\n");
    expect(errorLine("uncaught", error).split("\n")).toEqual([
      `[uncaught] Error: ${I("boom")}`,
      "    at first (index-abc.js:1:10)",
      "    at <anonymous> (index-abc.js:2:20)",
      "    at second (vendor.js:3:30)",
      "    at <anonymous> (c.js:4:40)",
      "    at more0 (m.js:0:1)",
    ]);
    expect(errorLine("unhandled-rejection", "gone")).toBe(`[unhandled-rejection] ${I("gone")}`);
  });

  it("installed, the console still writes, and errors and rejections are forwarded", () => {
    const own = { log: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const ownWarn = own.warn;
    const lines: [string, string][] = [];
    const events = new EventTarget();
    installConsoleForwarding((level, line) => lines.push([level, line]), own, events as unknown as Window, [
      "[boot] start",
    ]);
    own.warn("hello");
    own.info("[sync] ok");
    own.log("quiet");
    events.dispatchEvent(Object.assign(new Event("error"), { error: undefined, message: "Script error." }));
    events.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "nope" }));
    expect(lines).toEqual([
      ["info", "[boot] start"],
      ["warn", "[foreign] warn withheld"],
      ["info", "[sync] ok"],
      ["error", `[uncaught] ${I("Script error.")}`],
      ["error", `[unhandled-rejection] ${I("nope")}`],
    ]);
    expect(ownWarn).toHaveBeenCalledWith("hello");
  });
});
