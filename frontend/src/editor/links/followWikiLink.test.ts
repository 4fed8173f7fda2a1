// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { linkFollower, type LinkFollowContext, type LocalLinkAnswer, type ServerLinkAnswer } from "./followWikiLink";

const hits = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, path: `f${i}/Plan.md` }));

/** A follower over a channel at /c (bound to `boundId`), recording its toasts and opens. */
function follower(local: LocalLinkAnswer, more: Partial<LinkFollowContext> = {}, boundId: string | null = null) {
  const toasts: { text: string; action?: { label: string; run: () => void } }[] = [];
  const opened: string[] = [];
  const ctx: LinkFollowContext = {
    resolveLocal: async () => local,
    channel: () => ({ boundId, folder: "/c" }),
    docId: () => "doc-1",
    signedIn: () => true,
    resolveOnServer: async () => ({ kind: "none" }),
    openNoteByPath: (path) => void opened.push(path),
    openInOtherChannel: () => {},
    noteHere: async () => true,
    canCreate: () => true,
    createNoteAt: vi.fn(async () => "x"),
    toast: (text, action) => void toasts.push({ text, action }),
    ...more,
  };
  return { follow: linkFollower(ctx), toasts, opened, ctx };
}

describe("following a wiki-link", () => {
  it("opens the one note it names", async () => {
    const { follow, opened, toasts } = follower({ kind: "note", value: { id: "a", path: "a/Plan.md" } });
    await follow("Plan");
    expect(opened).toEqual(["a/Plan.md"]);
    expect(toasts).toEqual([]);
  });

  it.each([
    [2, ["More than one note matches this link. Choose one, or write more of its path.", "f0/Plan.md", "f1/Plan.md"]],
    [
      5,
      [
        "More than one note matches this link. Choose one, or write more of its path.",
        "f0/Plan.md",
        "f1/Plan.md",
        "f2/Plan.md",
        "2 more matches. Write more of the link's path to choose.",
      ],
    ],
    [
      4,
      [
        "More than one note matches this link. Choose one, or write more of its path.",
        "f0/Plan.md",
        "f1/Plan.md",
        "f2/Plan.md",
        "1 more match. Write more of the link's path to choose.",
      ],
    ],
  ])("with %i matching notes toasts the notice and at most three candidates", async (n, texts) => {
    const { follow, toasts, opened } = follower({ kind: "ambiguous", value: hits(n) });
    await follow("Plan");
    expect(toasts.map((t) => t.text)).toEqual(texts);
    toasts[1].action!.run();
    await vi.waitFor(() => expect(opened).toEqual(["f0/Plan.md"]));
  });

  it("offers to create a missing note in the link's folder, and refuses where notes can't be added", async () => {
    const { follow, toasts, ctx } = follower({ kind: "broken" });
    await follow("Ideas/New");
    expect(toasts[0].text).toBe("No note at this link yet.");
    toasts[0].action!.run();
    expect(ctx.createNoteAt).toHaveBeenCalledWith("Ideas", "New");

    let allowed = true;
    const later = follower({ kind: "broken" }, { canCreate: () => allowed });
    await later.follow("New");
    allowed = false;
    later.toasts[0].action!.run();
    expect(later.toasts.map((t) => t.text)).toEqual(["No note at this link yet.", "You can't add notes here."]);
    expect(later.ctx.createNoteAt).not.toHaveBeenCalled();

    const none = follower({ kind: "broken" }, { canCreate: () => false });
    await none.follow("New");
    expect(none.toasts[0].action).toBeUndefined();
  });

  it.each<[string, Partial<LinkFollowContext>, string]>([
    [
      "nobody signed in",
      { signedIn: () => false },
      "This link can't be checked right now. Try again once you are online and signed in.",
    ],
    [
      "the server fails",
      { resolveOnServer: async () => Promise.reject(new Error("down")) },
      "This link can't be checked right now. Try again once you are online and signed in.",
    ],
    [
      "a note elsewhere",
      { resolveOnServer: async (): Promise<ServerLinkAnswer> => ({ kind: "elsewhere", channel: "Design" }) },
      "A note in Design",
    ],
    [
      "a note in a closed channel",
      { resolveOnServer: async (): Promise<ServerLinkAnswer> => ({ kind: "elsewhere" }) },
      "A note in a channel you can't open",
    ],
  ])("in a bound channel asks the server: %s", async (_, more, text) => {
    const { follow, toasts } = follower({ kind: "broken" }, more, "ch-1");
    await follow("Plan");
    expect(toasts.map((t) => t.text)).toEqual([text]);
  });

  it("opens a server's answer in this channel or hands another channel's note to the shell", async () => {
    const other = vi.fn();
    const { follow, opened } = follower(
      { kind: "broken" },
      {
        resolveOnServer: async (_doc, target): Promise<ServerLinkAnswer> => ({
          kind: "note",
          path: `${target}.md`,
          channelId: target === "Here" ? "ch-1" : "ch-2",
        }),
        openInOtherChannel: other,
      },
      "ch-1",
    );
    await follow("Here");
    await follow("There");
    expect(opened).toEqual(["Here.md"]);
    expect(other).toHaveBeenCalledWith({ path: "There.md", channelId: "ch-2" });
  });

  it("ignores a follow while one runs", async () => {
    let release!: () => void;
    const slow = new Promise<LocalLinkAnswer>(
      (done) => (release = () => done({ kind: "note", value: { id: "a", path: "A.md" } })),
    );
    const { follow, opened } = follower({ kind: "broken" }, { resolveLocal: () => slow });
    const first = follow("A");
    await follow("B");
    release();
    await first;
    expect(opened).toEqual(["A.md"]);
  });
});
