// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/serverClient";
import {
  accessItems,
  addablePeople,
  effectiveMode,
  changeFailure,
  clearedToast,
  levelForChoice,
  personOptions,
  restrictRefusal,
  roleText,
  levelsFor,
  modeFromShares,
  readShare,
  wholeChannelPeople,
  heldPeople,
  itemBadge,
  loadedItems,
  lockHolders,
  lockedAbove,
  teamChoice,
} from "./channelAccess";

const share = (over: Record<string, unknown>) =>
  readShare({ id: "s", resourceType: "vault", resourceId: "v", principalType: "user", permission: "view", ...over });

describe("the channel's mode read from its shares", () => {
  it.each([
    ["an edit share for everyone", [share({ principalType: "org", permission: "edit" })], "open"],
    ["a view share for everyone", [share({ principalType: "org", permission: "view" })], "readonly"],
    ["a lock for everyone is no share", [share({ principalType: "org", permission: "locked" })], "private"],
    [
      "an everyone share on a folder",
      [share({ principalType: "org", resourceType: "folder", permission: "edit" })],
      "private",
    ],
    ["only people by name", [share({ permission: "edit" })], "private"],
  ])("%s", (_, shares, mode) => expect(modeFromShares(shares)).toBe(mode));

  it("reads snake-case keys and fills in the defaults", () => {
    expect(readShare({ id: 1, resource_id: "n", principal_id: "u", permission: "edit" })).toEqual({
      id: "1",
      resourceType: "file",
      resourceId: "n",
      principalType: "user",
      principalId: "u",
      permission: "edit",
    });
  });
});

describe("the people given the whole channel", () => {
  const members = [
    { userId: "me", name: "Ada", role: "owner" },
    { userId: "b", name: "Bo", role: "member" },
    { userId: "c", name: "Cleo", role: "guest" },
    { userId: "d", name: "Dan", role: "member" },
  ];
  const shares = [
    share({ id: "1", principalId: "d", permission: "view" }),
    share({ id: "2", principalId: "c", permission: "edit" }),
    share({ id: "3", principalId: "me", permission: "manage" }),
    share({ id: "4", principalId: "b", permission: "view" }),
    share({ id: "5", principalType: "org", principalId: null, permission: "edit" }),
    share({ id: "6", resourceType: "folder", principalId: "d", permission: "edit" }),
  ];

  it("lists them highest level first, then by name, marking the viewer and guests", () => {
    const rows = wholeChannelPeople(shares, members, "me");
    expect(rows.map((r) => [r.name, r.share.permission, r.you, r.guest])).toEqual([
      ["Ada", "manage", true, false],
      ["Cleo", "edit", false, true],
      ["Bo", "view", false, false],
      ["Dan", "view", false, false],
    ]);
  });

  it("offers only members not yet named, never the viewer", () => {
    const rows = wholeChannelPeople(shares.slice(1, 3), members, "me");
    expect(addablePeople(members, rows, "me").map((m) => m.name)).toEqual(["Bo", "Dan"]);
  });

  it("never gives a guest Full access", () => {
    expect(levelsFor(true).map((l) => l.value)).toEqual(["edit", "view"]);
    expect(levelForChoice("manage", true)).toBe("view");
    expect(levelForChoice("edit", true)).toBe("edit");
    expect(levelForChoice("manage", false)).toBe("manage");
  });
});

describe("a change's failure", () => {
  it.each([
    ["cannot_restrict_owner", "Only an owner can make this Private for an owner, or set an owner to Can view."],
    [
      "cannot_restrict_admin",
      "Only an owner or an admin can make this Private for an admin, or set an admin to Can view.",
    ],
    ["other_code", "the server's words"],
  ])("%s", (code, text) => {
    expect(changeFailure(new ApiError(403, "the server's words", { code }))).toBe(text);
  });

  it("counts cleared settings in the toast", () => {
    expect(clearedToast("readonly", 1)).toBe("Entire channel set to Read-only · 1 folder or note setting cleared");
    expect(clearedToast("private", 3)).toBe("Entire channel set to Private · 3 folder and note settings cleared");
  });
});

describe("what the team gets on an item", () => {
  const rules = (...sets: string[][]) => sets.map((p) => (p.length === 0 ? undefined : new Set(p)));
  it.each([
    ["a Shared channel, no rules", "open", rules([]), "open"],
    ["a block anywhere above beats everything", "open", rules(["edit"], ["denied"]), "private"],
    ["a lock in a Shared channel", "open", rules(["locked"]), "readonly"],
    ["a lock in a private channel with nothing given", "private", rules([], ["locked"]), "private"],
    ["a lock in a private channel over a view share", "private", rules(["locked"], ["view"]), "readonly"],
    ["an edit share opens a Read-only channel's folder", "readonly", rules([], ["edit"]), "open"],
    ["a view share in a private channel", "private", rules(["view"]), "readonly"],
    ["by request counts as private", "by_request", rules([]), "private"],
  ] as const)("%s", (_, mode, sets, expected) => expect(effectiveMode(mode, [...sets])).toBe(expected));
});

it("lists folders before the notes beside them, marking folders with something inside", () => {
  const items = accessItems({
    folders: [
      { id: "f2", path: "b" },
      { id: "f1", path: "a" },
      { id: "f3", path: "a/z" },
    ],
    notes: [
      { id: "n1", relPath: "a/m.md" },
      { id: "n2", relPath: "0.md" },
      { id: "n3", relPath: "a/z/q.md" },
    ],
  });
  expect(items.map((i) => [i.path, i.hasChildren])).toEqual([
    ["a", true],
    ["a/z", true],
    ["a/z/q.md", false],
    ["a/m.md", false],
    ["b", false],
    ["0.md", false],
  ]);
});

describe("a person's access to one item", () => {
  const member = (over: Record<string, unknown> = {}) => ({
    userId: "u",
    name: "Bo",
    role: "member",
    permission: "edit",
    denied: false,
    capped: false,
    ...over,
  });
  it.each([
    ["chosen Private, for the viewer", member(), "none", true, "Private · hidden from you too"],
    ["blocked", member({ denied: true, role: "owner" }), "default", false, "Private · hidden from them"],
    ["no access", member({ permission: "none" }), "default", false, "No access"],
    ["held at read-only", member({ capped: true, role: "owner" }), "default", false, "Read-only · locked"],
    ["an owner", member({ role: "owner", permission: "view" }), "default", false, "Owner · can view"],
    ["an admin", member({ role: "admin" }), "edit", false, "Admin · can edit"],
    ["chosen Can edit", member(), "edit", false, "Shared · can edit"],
    ["inherited read-only", member({ permission: "view" }), "default", false, "Inherited · read-only"],
    ["inherited", member(), "default", false, "Inherited · can edit"],
  ] as const)("%s", (_, m, choice, viewer, text) => expect(roleText(m, choice, viewer)).toBe(text));

  it.each([
    ["owner", "owner", null],
    ["admin", "owner", "Only an owner can make this Private for an owner, or set an owner to Can view."],
    ["admin", "admin", null],
    ["member", "admin", "Only an owner or an admin can make this Private for an admin, or set an admin to Can view."],
    ["member", "guest", null],
  ])("a %s restricting a %s", (viewer, target, refusal) => expect(restrictRefusal(viewer, target)).toBe(refusal));

  it("offers Can view and Private only to someone who may restrict the person, and keeps a current choice", () => {
    const values = (o: Parameters<typeof personOptions>[0]) => personOptions(o).map((c) => c.value);
    const base = { current: "default", readOnlyForTeam: false, mayRestrict: true, own: false } as const;
    expect(values(base)).toEqual(["default", "view", "edit", "none"]);
    expect(values({ ...base, mayRestrict: false })).toEqual(["default", "edit"]);
    expect(values({ ...base, mayRestrict: false, current: "none" })).toEqual(["default", "edit", "none"]);
    expect(values({ ...base, readOnlyForTeam: true })).toEqual(["default", "none"]);
    expect(values({ ...base, own: true })).toEqual(["default", "view", "edit"]);
  });
});

describe("locks on folders and notes", () => {
  const items = accessItems({
    folders: [
      { id: "f", path: "Docs" },
      { id: "g", path: "Docs/Old" },
    ],
    notes: [
      { id: "n", relPath: "Docs/Old/Brief.md" },
      { id: "p", relPath: "Plan.md" },
    ],
  });
  const lock = (resourceId: string, principalType: string, principalId: string | null, resourceType = "folder") =>
    share({
      id: `${resourceId}-${principalId}`,
      resourceType,
      resourceId,
      principalType,
      principalId,
      permission: "locked",
    });

  it("marks each locked path with whom it holds, the strongest kept", () => {
    const holders = lockHolders(
      items,
      [lock("f", "user", "bo"), lock("f", "user", "me"), lock("g", "user", "bo"), lock("p", "org", "org", "file")],
      "me",
    );
    expect(Object.fromEntries(holders)).toEqual({ Docs: "you", "Docs/Old": "member", "Plan.md": "all" });
    const stronger = lockHolders(items, [lock("f", "user", "me"), lock("f", "org", "org")], "me");
    expect(stronger.get("Docs")).toBe("all");
  });

  it("holds an item by the nearest locked folder above, unless it has a lock of its own", () => {
    const holders = lockHolders(items, [lock("f", "org", "org")], "me");
    expect(lockedAbove("Docs/Old/Brief.md", holders)).toBe("Docs");
    expect(lockedAbove("Docs", holders)).toBeNull();
    expect(lockedAbove("Plan.md", holders)).toBeNull();
  });

  it("counts people held by a folder above, and calls an item the team reaches Restricted", () => {
    const brief = items.find((i) => i.id === "n")!;
    const shares = [lock("f", "user", "bo"), lock("n", "user", "cy", "file"), lock("g", "org", "org")];
    expect(heldPeople(brief, items, shares)).toEqual(["bo", "cy"]);
    expect(
      heldPeople(
        items.find((i) => i.id === "p")!,
        items,
        shares,
      ),
    ).toEqual([]);
    expect(itemBadge("open", 2)).toBe("restricted");
    expect(itemBadge("private", 2)).toBe("private");
    expect(itemBadge(undefined, 0)).toBe("loading");
  });
});

it("lists the loaded file tree's items that have ids, a folder never loaded being expandable", () => {
  const folders: Record<string, string> = { Docs: "f", Empty: "e", Lost: "" };
  const notes: Record<string, string> = { "Docs/Brief.md": "n", "Plan.md": "p" };
  const items = loadedItems(
    [
      { path: "Plan.md", isDir: false },
      { path: "Scratch.md", isDir: false },
      {
        path: "Docs",
        isDir: true,
        childrenLoaded: true,
        children: [
          { path: "Docs/Brief.md", isDir: false },
          { path: "Docs/Deep", isDir: true },
        ],
      },
      { path: "Empty", isDir: true, childrenLoaded: true, children: [] },
      { path: "Lost", isDir: true },
    ],
    { folderIdOf: (p) => folders[p] || undefined, docIdOf: (p) => notes[p] },
  );
  expect(items.map((i) => [i.path, i.id, i.hasChildren, i.unloaded])).toEqual([
    ["Docs", "f", true, false],
    ["Docs/Brief.md", "n", false, false],
    ["Empty", "e", false, false],
    ["Plan.md", "p", false, false],
  ]);
});

it("reads a team's own choice on an item", () => {
  const team = (permission: string, principalId = "t") => share({ principalType: "team", principalId, permission });
  expect(teamChoice([team("view"), team("edit", "other")], "t")).toBe("view");
  expect(teamChoice([team("edit")], "t")).toBe("edit");
  expect(teamChoice([share({ principalId: "t", permission: "edit" })], "t")).toBe("default");
});
