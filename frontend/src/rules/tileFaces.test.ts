// @vitest-environment node
import { describe, expect, it } from "vitest";
import { channelIconOf, clashColours, initialsOf, workspaceColourHex } from "./tileFaces";

describe("tile faces", () => {
  it.each([
    ["Design Notes", "DN"],
    ["team.alpha_beta-gamma", "TG"],
    ["notes", "NO"],
    ["  ", "?"],
    ["élan vital", "ÉV"],
  ])("%j has the initials %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it("gives channels whose initials collide distinct colours, and the others none", () => {
    const colours = clashColours([
      { id: "c1", name: "Design Notes" },
      { id: "c2", name: "Daily Notes" },
      { id: "c3", name: "Dev Null" },
      { id: "c4", name: "Budget" },
    ]);
    expect(Object.keys(colours).sort()).toEqual(["c1", "c2", "c3"]);
    expect(new Set(Object.values(colours)).size).toBe(3);
  });

  it.each([
    [
      { glyph: "rocket", colour: "forest" },
      { kind: "glyph", glyph: "rocket", colour: "forest" },
    ],
    [{ glyph: "rocket", colour: "pink" }, null],
    [{ image: "/api/vaults/v_1/icon/image?v=ab12" }, { kind: "image", url: "/api/vaults/v_1/icon/image?v=ab12" }],
    [{ image: "https://elsewhere.example/icon.png" }, null],
    ["rocket", null],
  ])("reads the icon %j", (value, icon) => {
    expect(channelIconOf(value)).toEqual(icon);
  });

  it("reads an unknown workspace colour as violet", () => {
    expect([workspaceColourHex("teal"), workspaceColourHex("toString"), workspaceColourHex(null)]).toEqual([
      "#1B7A75",
      "#7C5CCB",
      "#7C5CCB",
    ]);
  });
});
