import { afterEach, describe, expect, it, vi } from "vitest";
import {
  colourValue,
  coloursAdopted,
  forgetItemColours,
  forgetItemOrder,
  itemColourPalette,
  markColoursAdopted,
  mergeTeamColours,
  readItemColours,
  readItemOrder,
  writeItemColours,
  writeItemOrder,
} from "./itemColours";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("item colours and order storage", () => {
  it("gives each palette id its value and nothing for an unknown id", () => {
    expect(itemColourPalette.map((c) => c.id)).toEqual([
      "violet",
      "blue",
      "teal",
      "green",
      "amber",
      "orange",
      "rose",
      "slate",
    ]);
    expect(colourValue("teal")).toBe("#0d9488");
    expect(colourValue("pink")).toBeUndefined();
  });

  it("keeps colours and order per channel under their keys, and forgets them", () => {
    writeItemColours("/home/u/A", { "x.md": "rose" });
    writeItemOrder("/home/u/A", { "": ["b", "a"] });
    markColoursAdopted("/home/u/A");
    expect(localStorage.getItem("context.itemColors:/home/u/A")).toBe('{"x.md":"rose"}');
    expect(localStorage.getItem("context.itemOrder:/home/u/A")).toBe('{"":["b","a"]}');
    expect([readItemColours("/home/u/A"), readItemColours("/home/u/B")]).toEqual([{ "x.md": "rose" }, {}]);
    expect([coloursAdopted("/home/u/A"), coloursAdopted("/home/u/B")]).toEqual([true, false]);

    forgetItemColours("/home/u/A");
    forgetItemOrder("/home/u/A");
    expect([readItemColours("/home/u/A"), readItemOrder("/home/u/A"), coloursAdopted("/home/u/A")]).toEqual([
      {},
      {},
      false,
    ]);
  });

  it("reads an empty object for no path or text that is not a JSON object", () => {
    localStorage.setItem("context.itemOrder:/c", "{not json");
    localStorage.setItem("context.itemColors:/c", "[1,2]");
    localStorage.setItem("context.itemColors:", '{"a":"blue"}');
    expect([readItemOrder("/c"), readItemColours("/c"), readItemColours("")]).toEqual([{}, {}, {}]);
  });

  it("survives a storage that refuses, and counts colours adopted when it cannot be read", () => {
    const refuse = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, removeItem: refuse });
    expect(() => writeItemColours("/c", { a: "blue" })).not.toThrow();
    expect(() => markColoursAdopted("/c")).not.toThrow();
    expect(readItemColours("/c")).toEqual({});
    expect(coloursAdopted("/c")).toBe(true);
  });
});

describe("merging the team's colours with this computer's", () => {
  type Case = [
    name: string,
    team: Record<string, string>,
    local: Record<string, string>,
    adopted: boolean,
    sending: [string, string | null][],
    waiting: [string, string][],
    shown: Record<string, string>,
    toSend: Record<string, string>,
  ];
  const cases: Case[] = [
    [
      "first time: local colours the team lacks are kept and sent, the team's win where both have one",
      { "a.md": "blue", Docs: "teal" },
      { "a.md": "rose", "b.md": "green", Docs: "teal" },
      false,
      [],
      [],
      { "a.md": "blue", "b.md": "green", Docs: "teal" },
      { "b.md": "green" },
    ],
    [
      "after adoption the team's colours stand: an item the team cleared loses its colour here",
      { "a.md": "blue" },
      { "a.md": "blue", "b.md": "green" },
      true,
      [],
      [],
      { "a.md": "blue" },
      {},
    ],
    [
      "a choice on its way to the server stands over a team update that does not have it yet",
      { "a.md": "blue", "c.md": "slate" },
      { "a.md": "rose", "b.md": "green" },
      true,
      [
        ["a.md", "rose"],
        ["b.md", "green"],
        ["c.md", null],
      ],
      [],
      { "a.md": "rose", "b.md": "green" },
      {},
    ],
    [
      "first time, an item being sent already is not sent twice",
      {},
      { "a.md": "rose", "b.md": "green" },
      false,
      [["a.md", "rose"]],
      [],
      { "a.md": "rose", "b.md": "green" },
      { "b.md": "green" },
    ],
    [
      "a colour waiting for the server to know its item is kept and sent again; the team's wins once it has one",
      { "a.md": "blue" },
      { "a.md": "rose", "new.md": "green" },
      true,
      [],
      [
        ["a.md", "rose"],
        ["new.md", "green"],
      ],
      { "a.md": "blue", "new.md": "green" },
      { "new.md": "green" },
    ],
    [
      "an item named like an object key is still an item",
      {},
      { constructor: "amber" },
      false,
      [],
      [],
      { constructor: "amber" },
      { constructor: "amber" },
    ],
    ["nothing anywhere", {}, {}, false, [], [], {}, {}],
  ];
  it.each(cases)("%s", (_name, team, local, adopted, sending, waiting, shown, toSend) => {
    const teamBefore = { ...team };
    const localBefore = { ...local };
    const own = { local, adopted, sending: new Map(sending), waiting: new Map(waiting) };
    expect(mergeTeamColours(team, own)).toEqual({ colours: shown, toSend });
    expect([team, local]).toEqual([teamBefore, localBefore]);
  });
});
