// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { EmbedResolver, channelEmbeds, queueEmbedRetry, type EmbedResolution } from "./embedResolver";

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
  vi.useRealTimers();
});

/** A fake host whose `resolve_embeds` answers from `files` (target → path), as the host does. */
function hostWith(files: Record<string, string | string[]>) {
  const host = new FakeHost();
  uninstall = host.install();
  host.answer("resolve_embeds", (args) =>
    (args.targets as string[]).map((target): EmbedResolution => {
      const found = files[target];
      if (found === undefined) return { kind: "missing" };
      return Array.isArray(found) ? { kind: "ambiguous", paths: found } : { kind: "file", path: found };
    }),
  );
  const targetsAsked = () =>
    host.calls.filter((c) => c.name === "resolve_embeds").map((c) => (c.body as { targets: string[] }).targets);
  return { host, targetsAsked };
}

describe("the embed resolver", () => {
  it("joins the calls of one turn into one batch of distinct targets in first-asked order", async () => {
    const { targetsAsked } = hostWith({ "cat.png": "img/cat.png", "plan.pdf": ["a/plan.pdf", "b/plan.pdf"] });
    const resolver = new EmbedResolver(channelEmbeds(1));
    const asked = ["cat.png", "plan.pdf", ...Array(10).fill("cat.png"), "gone.png"];
    const answers = await Promise.all(asked.map((t) => resolver.resolve(t)));
    expect(targetsAsked()).toEqual([["cat.png", "plan.pdf", "gone.png"]]);
    expect(answers[0]).toEqual({ kind: "file", path: "img/cat.png" });
    expect(answers.slice(2, 12).every((a) => a.kind === "file" && a.path === "img/cat.png")).toBe(true);
    expect(answers[1]).toEqual({ kind: "ambiguous", paths: ["a/plan.pdf", "b/plan.pdf"] });
    expect(answers[12]).toEqual({ kind: "missing" });
    // A later turn makes a batch of its own.
    await resolver.resolve("cat.png");
    expect(targetsAsked()).toHaveLength(2);
  });

  it("counts a short answer as missing and fails every waiter when the batch fails", async () => {
    const short = new EmbedResolver(async () => [{ kind: "file", path: "a.png" }]);
    expect(await Promise.all([short.resolve("a.png"), short.resolve("b.png")])).toEqual([
      { kind: "file", path: "a.png" },
      { kind: "missing" },
    ]);
    const { host } = hostWith({});
    host.refuse("resolve_embeds", "no channel is open");
    const failing = new EmbedResolver(channelEmbeds(1));
    const results = await Promise.allSettled([failing.resolve("a.png"), failing.resolve("b.png")]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
  });

  it("sends only the missing targets to the fallback, in one call, and a failed fallback leaves them missing", async () => {
    hostWith({ "here.png": "here.png" });
    const fallback = vi.fn(async (targets: string[]) =>
      targets.map((t): EmbedResolution => (t === "far.png" ? { kind: "unavailable" } : { kind: "needs-sync" })),
    );
    const resolver = new EmbedResolver(channelEmbeds(1), {}, fallback);
    const answers = await Promise.all(["far.png", "here.png", "other.png"].map((t) => resolver.resolve(t)));
    expect(fallback.mock.calls).toEqual([[["far.png", "other.png"]]]);
    expect(answers.map((a) => a.kind)).toEqual(["unavailable", "file", "needs-sync"]);

    const broken = new EmbedResolver(channelEmbeds(1), {}, async () => {
      throw new Error("offline");
    });
    expect(await broken.resolve("far.png")).toEqual({ kind: "missing" });
  });

  it("copies its options onto itself", () => {
    const pictureUrl = async () => "blob:x";
    expect(new EmbedResolver(async () => [], { pictureUrl }).pictureUrl).toBe(pictureUrl);
  });
});

describe("the embed retry queue", () => {
  it("runs the waiting retries together 3000 ms after the first, skipping those no longer in the page", () => {
    vi.useFakeTimers();
    const ran: string[] = [];
    queueEmbedRetry(
      () => ran.push("first"),
      () => true,
    );
    vi.advanceTimersByTime(1000);
    queueEmbedRetry(
      () => ran.push("second"),
      () => true,
    );
    queueEmbedRetry(
      () => ran.push("gone"),
      () => false,
    );
    vi.advanceTimersByTime(1999);
    expect(ran).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual(["first", "second"]);
    // The queue starts over for the next retry.
    queueEmbedRetry(
      () => ran.push("third"),
      () => true,
    );
    vi.advanceTimersByTime(3000);
    expect(ran).toEqual(["first", "second", "third"]);
  });
});
