// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { LocalFileUrls, noteAssetResolver } from "./localFiles";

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

  it("tells a view once when the addresses it asked for together arrive, however often it asked", async () => {
    const { asked } = hostRefusing();
    const files = new LocalFileUrls(1);
    let redraws = 0;
    const resolve = noteAssetResolver(
      files,
      "notes/Note.md",
      () => true,
      () => redraws++,
    );
    // A view that draws again while the addresses are on their way asks for each of them again.
    for (let pass = 0; pass < 5; pass++) for (let i = 0; i < 20; i++) expect(resolve(`p${i}.png`)).toBe("");
    await expect.poll(() => redraws).toBe(1);
    expect(asked()).toHaveLength(1);
    expect(resolve("p3.png")).toBe("/files/notes/p3.png");
    expect(resolve("https://x.org/p.png")).toBe("https://x.org/p.png");
    await new Promise((done) => setTimeout(done, 10));
    expect(redraws).toBe(1);
    let told = 0;
    const arrived = () => told++;
    for (let i = 0; i < 3; i++) files.now("q.png", arrived);
    await expect.poll(() => files.now("q.png", arrived)).toBe("/files/q.png");
    expect(told).toBe(1);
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
