// @vitest-environment node
// The store bridges' writes marked as the sync's own, and a write refused for a changed file.
import { describe, expect, it } from "vitest";
import type { BridgeIo } from "../bridge/bridgeIo";
import type { WriteAnswer } from "../native/commands";
import { markingOwnWrites } from "./ownWrites";

function io(answers: WriteAnswer[]) {
  const seen: string[] = [];
  const base = {
    readFile: async () => "",
    writeFileAtomic: async (path: string, text: string) => {
      seen.push(`write ${path} ${text}`);
      return answers.shift() ?? "written";
    },
    sha256: async (text: string) => `h(${text})`,
    persistence: {},
  } as unknown as BridgeIo;
  let at = 0;
  const marked = markingOwnWrites(base, {
    mark: (path, hash) => seen.push(`mark ${path} ${hash}`),
    unmark: (path) => seen.push(`unmark ${path}`),
    now: () => at,
  });
  return { marked, seen, advance: (ms: number) => (at += ms) };
}

describe("the sync's own writes", () => {
  it("marks each write with its text's hash before it is made", async () => {
    const { marked, seen } = io([]);
    await marked.sha256("one");
    await marked.writeFileAtomic("a.md", "one", null);
    await marked.writeFileAtomic("b.md", "two", null);
    expect(seen).toEqual(["mark a.md h(one)", "write a.md one", "mark b.md h(two)", "write b.md two"]);
  });

  it("a write refused for a changed file takes the marks back and leaves the path unmarked for 10 s", async () => {
    const { marked, seen, advance } = io(["changed", "written", "written"]);
    await marked.writeFileAtomic("a.md", "one", null);
    await marked.writeFileAtomic("a.md", "one, merged", null);
    await marked.writeFileAtomic("b.md", "two", null);
    advance(10_000);
    await marked.writeFileAtomic("a.md", "three", null);
    expect(seen).toEqual([
      "mark a.md h(one)",
      "write a.md one",
      "unmark a.md",
      "write a.md one, merged",
      "mark b.md h(two)",
      "write b.md two",
      "mark a.md h(three)",
      "write a.md three",
    ]);
  });
});
