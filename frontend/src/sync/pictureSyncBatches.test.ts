// @vitest-environment node
// Pictures read ahead in batches and writes gathered into calls: which host calls go when, and
// that each picture keeps its own answer.
import { describe, expect, it } from "vitest";
import {
  PictureReadAhead,
  PictureWrites,
  type PictureWrite,
  type ReadAnswer,
  type WriteAnswer,
} from "./pictureSyncBatches";

const bytesOf = (text: string) => new TextEncoder().encode(text);
const textOf = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("PictureReadAhead", () => {
  it("reads a batch with the next one behind it, within the count and the bytes, and lets go of the ones before", async () => {
    const calls: string[][] = [];
    const files = ["a", "b", "c", "d", "big", "e"].map((path) => ({ path, size: path === "big" ? 100 : 10 }));
    const ahead = new PictureReadAhead(
      files,
      async (paths) => {
        calls.push(paths);
        return paths.map((p) => (p === "c" ? "cannot read c" : bytesOf(p)));
      },
      { count: 3, bytes: 50 },
    );
    expect(textOf(await ahead.bytesOf("a"))).toBe("a");
    expect(calls).toEqual([["a", "b", "c"], ["d"]]);
    expect(textOf(await ahead.bytesOf("b"))).toBe("b");
    await expect(ahead.bytesOf("c")).rejects.toThrow("cannot read c");
    expect(calls).toHaveLength(2);
    // "d" skipped: asking for the picture over the bytes alone reads the batch after it.
    expect(textOf(await ahead.bytesOf("big"))).toBe("big");
    expect(calls).toEqual([["a", "b", "c"], ["d"], ["big"], ["e"]]);
    // A batch let go of, or a file never listed, is read again alone.
    expect(textOf(await ahead.bytesOf("a"))).toBe("a");
    expect(calls.slice(4)).toEqual([["a", "b", "c"], ["d"]]);
    expect(textOf(await ahead.bytesOf("new"))).toBe("new");
    expect(calls.at(-1)).toEqual(["new"]);
  });

  it("rejects the files of a batch whose call failed, and only those", async () => {
    const ahead = new PictureReadAhead(
      ["a", "b", "c"].map((path) => ({ path, size: 1 })),
      async (paths): Promise<ReadAnswer[]> => {
        if (paths.includes("a")) throw new Error("vault-mismatch: the channel closed");
        return paths.map(bytesOf);
      },
      { count: 2, bytes: 100 },
    );
    await expect(ahead.bytesOf("a")).rejects.toThrow("vault-mismatch");
    await expect(ahead.bytesOf("b")).rejects.toThrow("vault-mismatch");
    expect(textOf(await ahead.bytesOf("c"))).toBe("c");
  });
});

describe("PictureWrites", () => {
  it("sends at most two calls at once and gathers the writes asked for meanwhile, each with its own answer", async () => {
    const calls: { paths: string[]; answer: (answers: WriteAnswer[] | Error) => void }[] = [];
    const writes = new PictureWrites(
      (batch: PictureWrite[]) =>
        new Promise((resolve, reject) =>
          calls.push({
            paths: batch.map((w) => w.relPath),
            answer: (a) => (a instanceof Error ? reject(a) : resolve(a)),
          }),
        ),
      { count: 2, bytes: 1_000 },
    );
    const write = (relPath: string) => writes.write({ relPath, expectedSha: null, bytes: bytesOf(relPath) });
    const answered: Record<string, unknown> = {};
    const track = (path: string) =>
      void write(path).then(
        (word) => (answered[path] = word),
        (error) => (answered[path] = `refused: ${String(error)}`),
      );
    // Asked for in one turn: together.
    track("a");
    track("b");
    await settle();
    track("c");
    track("d");
    track("e");
    track("f");
    await settle();
    expect(calls.map((c) => c.paths)).toEqual([
      ["a", "b"],
      ["c", "d"],
    ]);

    calls[0]!.answer(["written", { error: "not a picture path" }]);
    await settle();
    expect(answered).toEqual({ a: "written", b: "refused: not a picture path" });
    expect(calls.map((c) => c.paths).slice(2)).toEqual([["e", "f"]]);

    calls[1]!.answer(new Error("vault-mismatch"));
    calls[2]!.answer(["exists", "changed"]);
    await settle();
    expect(answered).toMatchObject({ c: "refused: Error: vault-mismatch", d: "refused: Error: vault-mismatch" });
    expect(answered).toMatchObject({ e: "exists", f: "changed" });
    // Idle again: the next write goes at once.
    track("g");
    await settle();
    expect(calls.at(-1)!.paths).toEqual(["g"]);
  });
});
