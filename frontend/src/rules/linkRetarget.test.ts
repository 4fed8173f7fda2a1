import { describe, expect, it } from "vitest";
import { retargetLinks, writtenTargets } from "./linkRetarget";

const retarget = (text: string, named: string[]) =>
  retargetLinks(text, new Set(named), "Notes/Old name.md", "Notes/New name.md");

describe("retargetLinks", () => {
  it.each([
    ["See [[Old name]].", ["Old name"], "See [[New name]]."],
    ["[[Old name#Risks|the plan]] and ![[Old name]]", ["Old name"], "[[New name#Risks|the plan]] and ![[New name]]"],
    ["[[Notes/Old name.md]]", ["Notes/Old name.md"], "[[Notes/New name.md]]"],
    ["[[ old NAME ]]", [" old NAME "], "[[ New name ]]"],
    ["| [[Old name\\|shown]] |", ["Old name"], "| [[New name\\|shown]] |"],
    ['---\nsee: "[[Old name]]"\n---\n', ["Old name"], '---\nsee: "[[New name]]"\n---\n'],
  ])("%j becomes the new name", (text, named, expected) => {
    expect(retarget(text, named)).toBe(expected);
  });

  it("leaves links in code, links to other notes and links by title as they are", () => {
    const text = "```\n[[Old name]]\n```\n`[[Old name]]` [[Other]] [[Quarterly goals]] [[Old name]]\n";
    expect(retarget(text, ["Old name", "Quarterly goals"])).toBe(
      "```\n[[Old name]]\n```\n`[[Old name]]` [[Other]] [[Quarterly goals]] [[New name]]\n",
    );
    expect(retarget("[[Other]]", ["Other"])).toBeNull();
  });

  it("finds the targets as written, outside code", () => {
    expect(writtenTargets("a [[X#h|y]] ``[[Y]]``\n~~~\n[[Z]]\n~~~\n[[#h]]").map((t) => t.target)).toEqual(["X"]);
  });
});
