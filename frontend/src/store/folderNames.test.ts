// @vitest-environment node
import { describe, expect, it } from "vitest";
import { folderNameFor, isNamedAfter, joinFolder, numberedName, workspaceFolderName } from "./folderNames";

describe("folder names from channel names", () => {
  it.each([
    ["Notes", "Notes", null],
    [
      "con",
      "con vault",
      "A folder's name can't be con, which Windows keeps for itself, so this channel's folder is called con vault.",
    ],
    [
      "LPT¹.txt",
      "LPT¹ vault.txt",
      "A folder's name can't be LPT¹, which Windows keeps for itself, so this channel's folder is called LPT¹ vault.txt.",
    ],
    ["Notes.", "Notes", "A folder's name can't end with a space or a dot, so this channel's folder is called Notes."],
    ["  .hidden", "hidden", "A folder's name can't start with a dot, so this channel's folder is called hidden."],
    ["a/b:c/d", "a-b-c-d", "A folder's name can't hold / or :, so this channel's folder is called a-b-c-d."],
    [
      "x*y\u0001z|",
      "x-y-z-",
      "A folder's name can't hold *, | or control characters, so this channel's folder is called x-y-z-.",
    ],
    [
      "\u202eabc.",
      "abc",
      "A folder's name can't hold characters that change the direction of text, and can't end with a space or a dot, so this channel's folder is called abc.",
    ],
    [
      "...",
      "Vault",
      "A folder's name can't start with a dot, and can't be empty, so this channel's folder is called Vault.",
    ],
    ["  Plans  ", "Plans", null],
  ])("%j becomes %j", (input, name, reason) => {
    expect(folderNameFor(input)).toMatchObject({ name, reason });
  });

  it("cuts a long name to 255 bytes at a character boundary", () => {
    const { name, reason } = folderNameFor("é".repeat(200));
    expect(new TextEncoder().encode(name).length).toBe(254);
    expect(reason).toContain("can't be longer than 255 bytes");
    expect(new TextEncoder().encode(numberedName("é".repeat(200), 12)).length).toBeLessThanOrEqual(255);
  });

  it("names workspace folders, a guest's apart", () => {
    expect(workspaceFolderName("Team", false)).toBe("Team");
    expect(workspaceFolderName("Team", true)).toBe("Team (guest)");
    expect(workspaceFolderName("!!!", false)).toBe("Workspace");
  });

  it("joins with the parent's separator and refuses a name no folder can have", () => {
    expect(joinFolder("/home/ada", "Plans")).toBe("/home/ada/Plans");
    expect(joinFolder("C:\\Users\\ada", "Plans")).toBe("C:\\Users\\ada\\Plans");
    expect(() => joinFolder("/home/ada", "con")).toThrow('"con" is not a folder name a channel\'s folder can have.');
  });

  it.each([
    ["Alpha", "Alpha", true],
    ["alpha 2", "Alpha", true],
    ["Alpha 999", "Alpha", true],
    ["Alpha 1000", "Alpha", false],
    ["Alpha 02", "Alpha", false],
    ["my-plans", "My Plans", true],
    ["my-plans-3", "My Plans", true],
    ["Beta", "Alpha", false],
  ])("%j is named after %j: %s", (folder, channel, named) => {
    expect(isNamedAfter(folder, channel)).toBe(named);
  });
});
