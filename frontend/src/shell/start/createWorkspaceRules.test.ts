// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  centreSquare,
  creationFailure,
  folderNote,
  initialOwner,
  stepReason,
  summaryLine,
  templatesFor,
  type OwnerAccount,
} from "./createWorkspaceRules";

const ada: OwnerAccount = { key: "https://s.example|u1", email: "ada@example.com", status: "signed-in" };
const bo: OwnerAccount = { key: "https://s.example|u2", email: "bo@example.com", status: "expired" };

describe("the create-a-workspace dialog's rules", () => {
  it.each([
    [[], null, "local"],
    [[bo], bo.key, "local"],
    [[bo, ada], bo.key, ada.key],
    [[ada, { ...ada, key: "k2" }], "k2", "k2"],
  ] as const)("starts with the right owner (%#)", (accounts, active, owner) => {
    expect(initialOwner(accounts, active)).toBe(owner);
  });

  it.each([
    [{ step: 0, owner: null }, "Checking your accounts…"],
    [{ step: 0, owner: "other" }, "Sign in first."],
    [{ step: 0, owner: bo.key }, "Sign in again first."],
    [{ step: 0, owner: ada.key }, null],
    [{ step: 1, name: "  " }, "Give the workspace a name first."],
    [{ step: 2, owner: "local", channel: " " }, "Name the first channel first."],
    [{ step: 2, owner: ada.key, start: "project", channel: "" }, null],
    [{ step: 2, parent: null }, "Choose where it goes first."],
  ] as const)("says why a step cannot go on (%#)", (facts, reason) => {
    const base = {
      step: 0,
      owner: "local",
      accounts: [ada, bo],
      name: "Team",
      parent: "/p",
      start: "empty",
      channel: "Notes",
    };
    expect(stepReason({ ...base, ...facts })).toBe(reason);
  });

  it("never offers an account's template to a local workspace, and names it in the hint", () => {
    const local = templatesFor("local", null);
    expect(local.offered.map((t) => t.id)).toEqual(["second-brain", "project", "small-business"]);
    expect(local.needAccount).toEqual(["Tessark"]);
    expect(templatesFor(ada.key, null).offered.map((t) => t.id)).toContain("tessark");
    const server = [{ id: "x", name: "X", summary: "" }];
    expect(templatesFor(ada.key, server).offered).toBe(server);
  });

  it("writes the summary and explains a folder that took another name", () => {
    expect(summaryLine(null, " Team ", null)).toBe("Kept on this computer, named Team, starting empty.");
    expect(summaryLine("ada@example.com", "Team", "Project")).toBe(
      "Owned by ada@example.com, named Team, starting from Project.",
    );
    expect(folderNote("Team", "/home/ada/Team")).toBeNull();
    expect(folderNote("Team", "/home/ada/Team 2")).toBe(
      "A folder called Team is already there, or is kept for another workspace, so this one is Team 2.",
    );
  });

  it.each([
    [
      new TypeError("fetch failed"),
      "https://s.example:8443|u1",
      "s.example:8443 did not answer. Nothing you chose is lost.",
    ],
    [new TypeError("fetch failed"), null, "The server did not answer. Nothing you chose is lost."],
    [new Error("Name taken"), ada.key, "Name taken. Nothing you chose is lost."],
    [new Error("Name taken."), ada.key, "Name taken. Nothing you chose is lost."],
  ])("words a failure (%#)", (error, key, text) => {
    expect(creationFailure(error, key)).toBe(text);
  });

  it("crops a picture to its centre square", () => {
    expect(centreSquare(400, 300)).toEqual({ x: 50, y: 0, side: 300 });
    expect(centreSquare(3, 6)).toEqual({ x: 0, y: 1, side: 3 });
  });
});
