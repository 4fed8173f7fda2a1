import { afterEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/fakeHost";
import { LocalFileUrls } from "./localFiles";

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
});

/** A fake host whose `channel_file_url` answers "/files/<path>", or null for the paths in `refused`. */
function hostRefusing(...refused: string[]) {
  const host = new FakeHost();
  uninstall = host.install();
  host.answer("channel_file_url", (args) =>
    (args.relPaths as string[]).map((p) => (refused.includes(p) ? null : `/files/${p}`)),
  );
  const asked = () =>
    host.calls.filter((c) => c.name === "channel_file_url").map((c) => (c.body as { relPaths: string[] }).relPaths);
  return { asked };
}

describe("the channel's file addresses", () => {
  it("asks for every address of one turn in one call, keeps them, and a refused path fails alone", async () => {
    const { asked } = hostRefusing("out/link.png");
    let clock = 0;
    const files = new LocalFileUrls(1, () => clock);
    const loads = ["a.png", "b/c.png", "a.png", "out/link.png"].map((p) => files.load(p).catch(() => "refused"));
    expect(await Promise.all(loads)).toEqual(["/files/a.png", "/files/b/c.png", "/files/a.png", "refused"]);
    expect(asked()).toEqual([["a.png", "b/c.png", "out/link.png"]]);

    // Kept addresses answer at once; a refused one is asked again; one past four minutes too.
    expect(files.now("b/c.png", () => {})).toBe("/files/b/c.png");
    await files.load("out/link.png").catch(() => undefined);
    expect(asked()).toHaveLength(2);
    clock = 4 * 60 * 1000;
    let arrived = false;
    expect(files.now("a.png", () => (arrived = true))).toBe("");
    await expect.poll(() => arrived).toBe(true);
    expect(asked().at(-1)).toEqual(["a.png"]);
    expect(files.now("a.png", () => {})).toBe("/files/a.png");
  });

  it("drops the kept addresses of changed files and of files under a changed folder", async () => {
    const { asked } = hostRefusing();
    const files = new LocalFileUrls(1);
    const kept = ["a.png", "pics/b.png", "pics/sub/c.png", "picsy/d.png"];
    await Promise.all(kept.map((p) => files.load(p)));
    files.forget([{ path: "a.png" }, { path: "pics" }]);
    await Promise.all(kept.map((p) => files.load(p)));
    expect(asked().at(-1)).toEqual(["a.png", "pics/b.png", "pics/sub/c.png"]);
    files.forget([{ path: "" }]);
    await Promise.all(kept.map((p) => files.load(p)));
    expect(asked().at(-1)).toEqual(kept);
  });
});
