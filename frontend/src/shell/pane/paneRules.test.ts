// @vitest-environment node
import { describe, expect, it } from "vitest";
import { channelPathOf, paneRoute } from "./paneRoute";
import { lockReason, type LockFlags } from "./lockBanner";
import { avatarsShown, peersOf, type Peer } from "./peers";
import { ageText, newPings, peerActivity } from "./roster";
import { serverLinkAnswer } from "./paneLinks";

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
    [{ kind: "none" }, { kind: "none" }],
    [
      { kind: "note", path: "a/B.md", channelId: "v2" },
      { kind: "note", path: "a/B.md", channelId: "v2" },
    ],
    [
      { kind: "elsewhere", channel: "Research" },
      { kind: "elsewhere", channel: "Research" },
    ],
    [{ kind: "elsewhere" }, { kind: "elsewhere", channel: null }],
    [
      { kind: "ambiguous", candidates: [{ path: "B.md", channelId: "v1" }, { path: "" }, null], othersClosed: true },
      { kind: "ambiguous", candidates: [{ path: "B.md", channelId: "v1" }], othersClosed: true },
    ],
  ])("reads the server's link answer %j", (data, answer) => {
    expect(serverLinkAnswer(data)).toEqual(answer);
  });

  it.each([[null], [{ kind: "note", path: "B.md" }], [{ kind: "maybe" }], ["note"]])(
    "takes the link answer %j for a failed call",
    (data) => expect(() => serverLinkAnswer(data)).toThrow(),
  );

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

  it.each([
    [44_999, "just now"],
    [45_000, "0m ago"],
    [59 * 60_000, "59m ago"],
    [3 * 3_600_000, "3h ago"],
    [50 * 3_600_000, "2d ago"],
  ])("words an age of %i ms as %s", (ms, words) => {
    expect(ageText(ms)).toBe(words);
  });

  const peer = (more: Partial<Peer>): Peer => ({ id: "u", name: "Ada", color: "#111", ...more });
  it.each<[Partial<Peer>, boolean, string, boolean]>([
    [{ line: 4, lastActive: 1000 }, true, "Editing line 4 · just now", true],
    [{ line: 4 }, false, "Away", false],
    [{ status: "away", line: 4 }, true, "Away", false],
    [{ status: "invisible" }, true, "Away", false],
    [{ status: "busy", line: 2 }, true, "Busy", true],
    [{}, true, "Viewing", false],
  ])("words the roster status of %o (bar online: %s) as %s", (more, online, text, active) => {
    expect(peerActivity(peer(more), online, 2000)).toMatchObject({ text, active });
  });

  it("shows a ping to me once, and none that is old, for someone else or my own", () => {
    const now = 100_000;
    const states = new Map<number, unknown>([
      [1, { ping: { to: "me", name: "Bo", at: now - 500 } }],
      [2, { ping: { to: "me", name: "Old", at: now - 10_001 } }],
      [3, { ping: { to: "you", name: "Cy", at: now } }],
      [4, { ping: { to: "me", name: "", at: now } }],
      [9, { ping: { to: "me", name: "Self", at: now } }],
    ]);
    const shown = new Set<string>();
    expect(newPings(states, 9, "me", shown, now)).toEqual(["Bo", "Someone"]);
    expect(newPings(states, 9, "me", shown, now)).toEqual([]);
    expect(newPings(states, 9, null, new Set(), now)).toEqual([]);
  });
});
