// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  atlasMarkOf,
  coloursLine,
  labelSaveable,
  nameSaveable,
  peopleOf,
  peopleTotals,
  previewInitials,
  readLabels,
} from "./workspaceWords";

describe("what may be saved", () => {
  it.each([
    ["Acme", "Acme", false],
    ["  Acme  ", "Acme", false],
    ["   ", "Acme", false],
    ["Acme Ltd", "Acme", true],
    ["  Acme Ltd ", "Acme", true],
  ])("the name %j over %j: %s", (draft, name, saveable) => expect(nameSaveable(draft, name)).toBe(saveable));

  it.each([
    ["", null, false],
    ["   ", "Supplier", false],
    ["Supplier", "Supplier", false],
    [" Supplier ", "Supplier", false],
    ["Partner", "Supplier", true],
    ["Partner", null, true],
  ])("the label %j over %j: %s", (draft, saved, saveable) => expect(labelSaveable(draft, saved)).toBe(saveable));
});

describe("members", () => {
  const roster = [
    { organizationId: "o1", userId: "u1", role: "owner", user: { name: "Ada", email: "ada@x.test" } },
    { organizationId: "o1", userId: "u2", role: "admin", user: { name: "", email: "bo@x.test" } },
    { organizationId: "o1", userId: "u3", role: "strange", user: {} },
    { organizationId: "o2", userId: "u4", role: "guest", user: { name: "Elsewhere" } },
    { organizationId: "o1", role: "member" },
  ];

  it("keeps the workspace's rows with a user id, reading an unknown role as a member", () => {
    expect(peopleOf(roster, "o1")).toEqual([
      { userId: "u1", role: "owner", name: "Ada", email: "ada@x.test" },
      { userId: "u2", role: "admin", name: null, email: "bo@x.test" },
      { userId: "u3", role: "member", name: null, email: null },
    ]);
  });

  it("counts each role, singular for one", () => {
    expect(peopleTotals(peopleOf(roster, "o1"))).toBe("1 owner, 1 admin, 1 member and 0 guests.");
    expect(peopleTotals([])).toBe("0 owners, 0 admins, 0 members and 0 guests.");
  });

  it("reads labels by user, leaving out blank ones", () => {
    expect(readLabels([{ userId: "u1", label: "Supplier" }, { userId: "u2", label: " " }, { label: "x" }])).toEqual({
      u1: "Supplier",
    });
    expect(readLabels(null)).toEqual({});
  });
});

describe("looks", () => {
  it.each([
    ["Acme", "A"],
    ["north  wind studio", "NW"],
    ["élan vital", "ÉV"],
    ["", ""],
  ])("the preview's initials of %j are %j", (name, initials) => expect(previewInitials(name)).toBe(initials));

  it.each([
    ["teal", "coral", "Teal, with Coral as its accent"],
    ["teal", null, "Teal"],
    ["no-such", "no-such", "Violet"],
  ])("colours %j and %j read %j", (colour, accent, line) => expect(coloursLine(colour, accent)).toBe(line));
});

describe("the atlas's mark", () => {
  it("reads the workspace's entry, and a missing one as work and not home", () => {
    const answer = [
      { id: "o1", kind: "personal", home: true, label: "Supplier" },
      { id: "o2", kind: "work", home: false, part: "guest" },
    ];
    expect(atlasMarkOf(answer, "o1")).toEqual({ kind: "personal", home: true, guest: false, label: "Supplier" });
    expect(atlasMarkOf(answer, "o2")).toEqual({ kind: "work", home: false, guest: true, label: null });
    expect(atlasMarkOf(answer, "o3")).toEqual({ kind: "work", home: false, guest: false, label: null });
  });
});
