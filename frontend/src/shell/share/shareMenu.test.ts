// @vitest-environment node
import { describe, expect, it } from "vitest";
import { publicLinkOf } from "../../store/publicLinks";
import { pictures, withheldNote } from "./shareMenu";

describe("the share menu's words", () => {
  it.each([
    [{ url: "https://s/p/1" }, null],
    [
      { url: null, addressLost: true, withheld: true },
      "This public link’s address can no longer be shown. It still opens for anyone who has it.",
    ],
    [
      { withheld: true, withheldBy: "publisher" },
      "Public link withheld: this note’s publisher cannot publish it now, so it serves nothing.",
    ],
    [
      { withheld: true, withheldBy: "block" },
      "Public link withheld: a block made since it was published covers it, so it serves nothing.",
    ],
    [
      { withheld: true, withheldBy: "someone" },
      "Public link withheld: it serves nothing while this note’s publisher cannot publish it, or a block made since covers it.",
    ],
  ])("notes %j as %s", (answer, note) => expect(withheldNote(publicLinkOf(answer))).toBe(note));

  it("counts pictures in words", () => {
    expect(pictures(1, "added")).toBe("1 picture added");
    expect(pictures(3, "added")).toBe("3 pictures added");
  });
});
