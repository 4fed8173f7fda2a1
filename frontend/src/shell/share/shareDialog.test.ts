// @vitest-environment node
import { describe, expect, it } from "vitest";
import { effectNotice, shareChoices } from "./shareDialog";

const member = (userId: string, role: string, user: Record<string, string> = {}) => ({ userId, role, user });

describe("the share dialog's choices and words", () => {
  const members = [
    member("u-ada", "owner", { name: "Ada" }),
    member("u-bo", "member", { name: "", email: "bo@example.com" }),
    member("u-cy", "member"),
    { role: "member" },
  ];

  it("offers the other members, named by name, else address, else id", () => {
    expect(shareChoices(members, "u-bo")).toEqual([
      { userId: "u-ada", name: "Ada" },
      { userId: "u-cy", name: "u-cy" },
    ]);
  });

  it("offers an owner or an admin themselves too", () => {
    expect(shareChoices(members, "u-ada").map((p) => p.userId)).toEqual(["u-ada", "u-bo", "u-cy"]);
  });

  it.each([
    ["view", "view", null],
    ["edit", undefined, null],
    [
      "edit",
      "none",
      "Saved, but it changes nothing today: Bo is blocked here, and a block beats a grant. Lift the block to let this through.",
    ],
    [
      "view",
      "edit",
      "Saved, but it does not restrict Bo: they already have edit here from a wider rule. It takes effect when that rule goes.",
    ],
    [
      "edit",
      "view",
      "Saved, but it does not give Bo edit yet: a lock on this item or a folder above it holds Bo at read-only. Unlock it to let this through.",
    ],
  ])("chosen %s, effective %s", (chosen, effective, words) => {
    expect(effectNotice(chosen, effective, "Bo")).toBe(words);
  });
});
