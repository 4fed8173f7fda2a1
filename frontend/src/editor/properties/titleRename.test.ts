// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { checkTitle, renameByTitle } from "./titleRename";

describe("the inline title's name checks", () => {
  it.each([
    ["   ", { problem: "A note needs a name." }],
    ["a:b", { problem: "A name can't contain a colon (:)." }],
    ["a/b", { problem: "A name can't contain a slash (/)." }],
    ["tab\there", { problem: "A name can't contain a control character." }],
    [".hidden", { problem: "A name can't start with a dot." }],
    ["x".repeat(101), { problem: "That name is too long." }],
    ["x".repeat(100), { name: "x".repeat(100), path: `Notes/${"x".repeat(100)}.md` }],
    [". ", { problem: "A name can't start with a dot." }],
    ["Plan", { unchanged: true }],
    [" Plan. ", { unchanged: true }],
    ["a.b.", { name: "a.b", path: "Notes/a.b.md" }],
    ["con", { problem: '"con" is a name Windows keeps for itself.' }],
    ["LPT1", { problem: '"LPT1" is a name Windows keeps for itself.' }],
    ["  New name ", { name: "New name", path: "Notes/New name.md" }],
  ])("%j", (typed, answer) => {
    expect(checkTitle("Notes/Plan.md", typed)).toEqual(answer);
  });

  it("keeps the note at the top of the channel without a folder", () => {
    expect(checkTitle("Plan.md", "Other")).toEqual({ name: "Other", path: "Other.md" });
  });
});

describe("renaming by the title", () => {
  it("refuses a name another note has, and renames nothing", async () => {
    const renameTo = vi.fn();
    const noteExists = vi.fn(async (path: string) => path === "Notes/Taken.md");
    expect(await renameByTitle("Notes/Plan.md", "Taken", { noteExists, renameTo })).toBe(
      'A note called "Taken" already exists here.',
    );
    expect(renameTo).not.toHaveBeenCalled();
  });

  it("renames through renameTo and answers its error text", async () => {
    const renameTo = vi.fn(async () => "Not renamed.");
    expect(await renameByTitle("Notes/Plan.md", "Next", { noteExists: () => false, renameTo })).toBe("Not renamed.");
    expect(renameTo).toHaveBeenCalledWith("Notes/Next.md");
    expect(await renameByTitle("Notes/Plan.md", "Next", { noteExists: () => false, renameTo: () => null })).toBeNull();
  });

  it("neither asks nor renames for a name that breaks a rule", async () => {
    const noteExists = vi.fn();
    const renameTo = vi.fn();
    expect(await renameByTitle("Plan.md", "a|b", { noteExists, renameTo })).toBe(
      "A name can't contain a vertical bar (|).",
    );
    expect(noteExists).not.toHaveBeenCalled();
    expect(renameTo).not.toHaveBeenCalled();
  });
});
