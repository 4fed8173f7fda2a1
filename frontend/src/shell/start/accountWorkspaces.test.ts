// @vitest-environment node
import { describe, expect, it } from "vitest";
import { workspaceRows, type HeldWorkspace } from "./accountWorkspaces";

describe("the workspaces of an account", () => {
  const acme: HeldWorkspace = { id: "o1", name: "Acme", role: "owner" };
  it.each<[string, HeldWorkspace, HeldWorkspace[], { label: string; role: string }]>([
    ["a plain row", acme, [], { label: "Acme", role: "Owner" }],
    ["no role reads Member", { id: "o1", name: "Acme" }, [], { label: "Acme", role: "Member" }],
    [
      "the person's own name",
      { id: "o1", name: "Acme", role: "admin", personalName: "Work" },
      [],
      { label: "Work", role: "Admin · called Acme for everyone else" },
    ],
    [
      "a name another held workspace shares, case ignored",
      { id: "o1", name: "Acme", role: "guest" },
      [{ id: "o9", name: "ACME" }],
      { label: "Acme · a@example.com", role: "Guest · same name as another workspace, so its address is shown" },
    ],
    ["the same workspace held twice is no clash", acme, [{ id: "o1", name: "Acme" }], { label: "Acme", role: "Owner" }],
  ])("%s", (_, own, others, row) => {
    const rows = workspaceRows([own], "a@example.com", [
      { email: "a@example.com", workspaces: [own] },
      { email: "b@example.com", workspaces: others },
    ]);
    expect(rows).toEqual([{ id: "o1", name: own.personalName ?? own.name, ...row }]);
  });

  it("leaves out a record without an id", () => {
    expect(workspaceRows([{ name: "Lost" }], "a@example.com", [])).toEqual([]);
  });
});
