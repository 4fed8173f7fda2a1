// @vitest-environment node
import { describe, expect, it } from "vitest";
import { chooseTarget, retargetChoices, retargetLinks, writtenTargets } from "./linkRetarget";

/** The rewrite of `text` for a rename of Notes/Old name.md to Notes/New name.md, where `reach` reaches it. */
const retarget = async (text: string, named: string[], reach = ["New name", "Notes/New name", "Notes/New name.md"]) => {
  const reaches = async (target: string) => reach.includes(target.trim());
  const chosen = new Map<string, string>();
  for (const target of named) {
    const next = await chooseTarget(retargetChoices(target, "Notes/Old name.md", "Notes/New name.md"), reaches);
    if (next !== null) chosen.set(target, next);
  }
  return retargetLinks(text, chosen);
};

describe("retargetLinks", () => {
  it.each([
    ["See [[Old name]].", ["Old name"], "See [[New name]]."],
    ["[[Old name#Risks|the plan]] and ![[Old name]]", ["Old name"], "[[New name#Risks|the plan]] and ![[New name]]"],
    ["[[Notes/Old name.md]]", ["Notes/Old name.md"], "[[Notes/New name.md]]"],
    ["[[ old NAME ]]", [" old NAME "], "[[ New name ]]"],
    ["| [[Old name\\|shown]] |", ["Old name"], "| [[New name\\|shown]] |"],
    ['---\nsee: "[[Old name]]"\n---\n', ["Old name"], '---\nsee: "[[New name]]"\n---\n'],
  ])("%j becomes the new name", async (text, named, expected) => {
    expect(await retarget(text, named)).toBe(expected);
  });

  it("leaves links in code, links to other notes and links by title as they are", async () => {
    const text = "```\n[[Old name]]\n```\n`[[Old name]]` [[Other]] [[Quarterly goals]] [[Old name]]\n";
    expect(await retarget(text, ["Old name", "Quarterly goals"])).toBe(
      "```\n[[Old name]]\n```\n`[[Old name]]` [[Other]] [[Quarterly goals]] [[New name]]\n",
    );
    expect(await retarget("[[Other]]", ["Other"])).toBeNull();
  });

  it("writes the folder when another note has the new name, keeping heading and shown text", async () => {
    const clash = ["Notes/New name", "Notes/New name.md"];
    expect(
      await retarget("[[Old name]] [[Old name#Risks|plan]] [[Old name.md]]", ["Old name", "Old name.md"], clash),
    ).toBe("[[Notes/New name]] [[Notes/New name#Risks|plan]] [[Notes/New name.md]]");
  });

  it("finds the targets as written, outside code", () => {
    expect(writtenTargets("a [[X#h|y]] ``[[Y]]``\n~~~\n[[Z]]\n~~~\n[[#h]]").map((t) => t.target)).toEqual(["X"]);
  });
});

describe("the target chosen for a renamed note", () => {
  const choose = (target: string, from: string, to: string, reach: string[]) =>
    chooseTarget(retargetChoices(target, from, to), async (t) => reach.includes(t));

  it.each([
    // written, from, to, what reaches the note, chosen
    ["Old", "a/Old.md", "a/New.md", ["New", "a/New"], "New"],
    ["Old", "a/Old.md", "a/New.md", ["a/New"], "a/New"],
    ["a/Old", "a/Old.md", "a/New.md", ["New", "a/New"], "a/New"],
    ["Old", "x/a/Old.md", "x/a/New.md", ["x/a/New"], "x/a/New"],
    ["Old", "x/a/Old.md", "x/a/New.md", [], "x/a/New"],
    ["Old", "Old.md", "a/Old.md", ["a/Old"], "a/Old"],
  ])("%j from %j to %j, reached by %j, is %j", async (target, from, to, reach, expected) => {
    expect(await choose(target, from, to, reach)).toBe(expected);
  });

  it("offers nothing for a link that named the note by another name", () => {
    expect(retargetChoices("Quarterly goals", "a/Old.md", "a/New.md")).toEqual([]);
  });
});
