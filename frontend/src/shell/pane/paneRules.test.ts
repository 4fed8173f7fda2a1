import { describe, expect, it } from "vitest";
import { channelPathOf, paneRoute } from "./paneRoute";
import { lockReason, type LockFlags } from "./lockBanner";
import { avatarsShown, peersOf } from "./peers";

describe("the note pane's rules", () => {
  it.each([
    ["a/b/Note.md", "pic.png", "a/b/pic.png"],
    ["a/b/Note.md", "/root.png", "root.png"],
    ["a/b/Note.md", "../x/./y.png", "a/x/y.png"],
    ["a/b/Note.md", "..//../../up.png", "up.png"],
    ["Note.md", "https://x.org/p.png", null],
    ["Note.md", "data:image/png;base64,AA", null],
    ["Note.md", "", null],
  ])("resolves %s's source %s to %s", (note, source, expected) => {
    expect(channelPathOf(note, source)).toBe(expected);
  });

  it.each([
    [null, "empty"],
    ["Page.HTM", "html"],
    ["pics/Cat.JPG", "preview"],
    ["doc.pdf", "preview"],
    ["Board.base", "base"],
    ["Note.md", "editor"],
    ["notes.txt", "editor"],
  ])("routes %s to %s", (path, route) => {
    expect(paneRoute(path)).toBe(route);
  });

  const none: LockFlags = {
    readOnly: false,
    viewOnly: false,
    folderLocked: false,
    refused: false,
    awaitingFirstSync: false,
    unreachable: false,
  };
  it.each<[Partial<LockFlags>, string | null]>([
    [{}, null],
    [{ awaitingFirstSync: true }, "arriving"],
    [{ awaitingFirstSync: true, unreachable: true }, "unreachable"],
    [{ refused: true, readOnly: true }, "no-access"],
    [{ readOnly: true }, "view-only"],
    [{ viewOnly: true, folderLocked: true }, "locked"],
    [{ folderLocked: true }, null],
  ])("chooses the lock banner for %o: %s", (flags, reason) => {
    expect(lockReason({ ...none, ...flags })).toBe(reason);
  });

  it("groups awareness states by user and shows three avatars and the rest for five people", () => {
    const peers = peersOf([
      { user: { id: "u1", name: "Ada", color: "#111" }, activity: { at: 5 } },
      { user: { id: "u1" }, activity: { line: 3, at: 9 } },
      { user: { name: "no id" } },
      ...["u2", "u3", "u4", "u5"].map((id) => ({ user: { id } })),
    ]);
    expect(peers[0]).toEqual({ id: "u1", name: "Ada", color: "#111", line: 3, lastActive: 9 });
    expect(peers[1].name).toBe("Someone");
    const { shown, rest } = avatarsShown(peers);
    expect([shown.map((p) => p.id), rest]).toEqual([["u1", "u2", "u3"], 2]);
  });
});
