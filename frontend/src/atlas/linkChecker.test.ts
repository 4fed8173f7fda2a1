// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { FileChange } from "../native/events";
import { confirmedOf, startLinkChecker, type AtlasCore, type LinkCheckerOptions, type LinkPair } from "./linkChecker";

/** A native atlas holding `waiting` unconfirmed links, taking them away as they are answered. */
function world(waiting: number, answer: (pairs: unknown[]) => unknown[] = (p) => p.map(() => ({ kind: "none" }))) {
  let pending: LinkPair[] = Array.from({ length: waiting }, (_, i) => ({ from: `d${i}`, target: `t${i}` }));
  const calls: string[] = [];
  const asked: number[] = [];
  const timers: { run: () => void; ms: number }[] = [];
  let files: (changes: FileChange[], vault: string | undefined) => void = () => {};
  let access = () => {};
  const core: AtlasCore = {
    atlasOpen: async () => calls.push("open"),
    atlasClose: async () => calls.push("close"),
    atlasForget: async () => calls.push("forget"),
    atlasSetContext: async () => calls.push("context"),
    atlasUnconfirmed: async (_a, _s, limit) => pending.slice(0, limit),
    atlasConfirm: async (_a, answers) => {
      const done = new Set((answers as [LinkPair, unknown][]).map(([p]) => p.from));
      pending = pending.filter((p) => !done.has(p.from));
      calls.push(`confirm ${done.size}`);
    },
    atlasNotesChanged: async (_a, vault, paths) => calls.push(`notes ${vault} ${paths.join(",")}`),
  };
  const options: LinkCheckerOptions = {
    account: "u1",
    readContext: async () => ({ workspaces: [], not_here: [] }),
    confirm: async (pairs) => {
      asked.push(pairs.length);
      return answer(pairs);
    },
    core,
    onFilesChanged: (listener) => {
      files = listener;
      return () => (files = () => {});
    },
    onEstateChanged: () => () => {},
    onAccessChanged: (listener) => {
      access = listener;
      return () => (access = () => {});
    },
    changed: () => {},
    setTimer: (run, ms) => timers.push({ run, ms }),
    clearTimer: () => {},
    log: () => {},
  };
  return {
    options,
    calls,
    asked,
    timers,
    files: (c: FileChange[], v: string) => files(c, v),
    access: () => access(),
    waiting: (n: number) => (pending = Array.from({ length: n }, (_, i) => ({ from: `a${i}`, target: "t" }))),
  };
}

describe("the atlas's link checker", () => {
  it("opens the atlas, sends the context and confirms 600 links as 500 and then 100", async () => {
    const w = world(600);
    const checker = startLinkChecker(w.options);
    await checker.idle();
    expect(w.asked).toEqual([500, 100]);
    expect(w.calls).toEqual(["open", "context", "confirm 500", "confirm 100"]);
    expect(w.timers).toEqual([]);
    checker.stop();
    await checker.idle().catch(() => {});
    expect(w.calls.at(-1)).toBe("close");
  });

  it.each([
    ["fewer answers than pairs", (p: unknown[]) => p.slice(1).map(() => ({ kind: "none" })), 2],
    ["a deferred answer", (p: unknown[]) => p.map((_, i) => ({ kind: i === 1 ? "deferred" : "none" })), 1],
  ])("ends deferred on %s and checks again after 300 s", async (_name, answer, stored) => {
    const w = world(3, answer);
    const checker = startLinkChecker(w.options);
    await checker.idle();
    expect(w.calls).toEqual(["open", "context", `confirm ${stored}`]);
    expect(w.timers.map((t) => t.ms)).toEqual([300_000]);
    w.timers[0].run();
    await checker.idle();
    expect(w.asked.length).toBe(2);
  });

  it("brings changed notes up to date only for modified .md files", async () => {
    const w = world(0);
    const checker = startLinkChecker(w.options);
    await checker.idle();
    w.files(
      [
        { path: "a.png", kind: "modified" },
        { path: "b.md", kind: "removed" },
      ],
      "k1",
    );
    w.files(
      [
        { path: "c.md", kind: "modified" },
        { path: "d.txt", kind: "modified" },
      ],
      "k1",
    );
    await checker.idle();
    expect(w.calls.filter((c) => c.startsWith("notes"))).toEqual(["notes k1 c.md"]);
  });

  it("forgets and sends the context again when the account's access changes, without the retry wait", async () => {
    const w = world(1, () => []);
    const checker = startLinkChecker(w.options);
    await checker.idle();
    expect(w.timers).toHaveLength(1);
    w.waiting(2);
    w.access();
    await checker.idle();
    expect(w.calls.slice(2)).toEqual(["forget", "context"]);
    expect(w.asked).toEqual([1, 2]);
  });

  it("reads the server's answers", () => {
    expect(
      [
        { kind: "note", channelId: "c", path: "a.md" },
        { kind: "note", path: "a.md" },
        { kind: "ambiguous", candidates: [] },
        { kind: "elsewhere", channel: "X" },
        { kind: "none" },
        { kind: "deferred" },
        "garbage",
      ].map(confirmedOf),
    ).toEqual([
      { kind: "note", vault_id: "c", path: "a.md" },
      { kind: "unavailable" },
      { kind: "ambiguous" },
      { kind: "closed" },
      { kind: "missing" },
      null,
      { kind: "unavailable" },
    ]);
  });
});
