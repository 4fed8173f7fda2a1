// @vitest-environment node
import { describe, expect, it } from "vitest";
import { gatherIssues, issueText, remedyApplies, type IssueInputs } from "./syncIssues";

const base: IssueInputs = {
  syncOn: true,
  signedIn: true,
  syncStatus: "synced",
  phase: null,
  notePaths: ["b.md", "a.md", "c.md"],
  docIdByPath: new Map([["c.md", "doc-c"]]),
  orphanHistory: null,
  owner: null,
};

describe("sync issues", () => {
  it("lists unmapped notes as not on the server yet, by path", () => {
    const issues = gatherIssues(base);
    expect(issues.map((i) => [i.key, i.severity])).toEqual([
      ["unregistered:a.md", "warn"],
      ["unregistered:b.md", "warn"],
    ]);
  });

  it.each([
    ["sync off", { syncOn: false }],
    ["signed out", { signedIn: false }],
    ["a bulk run", { phase: "uploading" }],
    ["offline", { syncStatus: "offline" }],
    ["connecting", { syncStatus: "connecting" }],
    ["an error status", { syncStatus: "error" }],
  ])("lists no unregistered notes during %s", (_, change) => {
    expect(gatherIssues({ ...base, ...change }).filter((i) => i.kind === "unregistered")).toEqual([]);
  });

  it("lists the first 50 of 51 unregistered notes", () => {
    const notePaths = Array.from({ length: 51 }, (_, i) => `n${String(i).padStart(2, "0")}.md`);
    expect(gatherIssues({ ...base, notePaths, docIdByPath: new Map() })).toHaveLength(50);
  });

  it("puts errors first, then issues without a path, then by path", () => {
    const issues = gatherIssues({
      ...base,
      syncStatus: "no-access",
      orphanHistory: { docs: 2, bytes: 2048 },
      owner: { name: "Ada", email: "ada@example.com" },
    });
    // No unregistered rows while the server refuses the channel.
    expect(issues.map((i) => i.key)).toEqual(["vault:no-access", "history:orphans"]);
    expect(issues[0]!.facts.at(-1)).toEqual({ label: "Owner", value: "Ada (ada@example.com)", copyable: true });
    // An owner with no name is named by the email.
    const unnamed = gatherIssues({ ...base, syncStatus: "no-access", owner: { name: "", email: "ada@example.com" } });
    expect(unnamed[0]!.facts.at(-1)?.value).toBe("ada@example.com (ada@example.com)");
    expect(issues[1]!.why).toContain("edit history for 2 notes it no longer has");
    expect(issues[1]!.facts.map((f) => f.value)).toEqual(["2", "2 KB"]);
  });

  it("offers each remedy only with what it needs", () => {
    const [row] = gatherIssues(base);
    // Retry needs a document id, which a note the server has no row for lacks.
    expect(row!.remedies.filter((r) => remedyApplies(row!, r))).toEqual(["open", "reveal"]);
    const [orphans] = gatherIssues({ ...base, notePaths: [], orphanHistory: { docs: 1, bytes: 10 } });
    expect(remedyApplies(orphans!, "open")).toBe(false);
  });

  it("copies an issue's details in reading order, ending with the server", () => {
    const [row] = gatherIssues({ ...base, notePaths: ["a.md"] });
    const lines = issueText(row!, "sync.example.com").split("\n");
    expect(lines.slice(0, 4)).toEqual(["Tavlen: Not on the server yet", "a.md", "", row!.why]);
    expect(lines).toContain("Where your content is");
    expect(lines).toContain("On this computer only. The server has no confirmed copy of it.");
    expect(lines.slice(-2)).toEqual(["Path: a.md", "app (unknown) · server sync.example.com"]);
    expect(issueText(row!, "sync.example.com", "1.4.0").endsWith("app 1.4.0 · server sync.example.com")).toBe(true);
    expect(issueText(row!, null).endsWith("server (kept on this computer)")).toBe(true);
  });
});
