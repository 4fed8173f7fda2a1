// @vitest-environment node
import { describe, expect, it } from "vitest";
import { GLYPHS } from "./glyphs";
import {
  accentVariables,
  initialsOf,
  lastSyncedText,
  parseVaultIcon,
  peopleText,
  personPhotoOf,
  workspaceIconOf,
  workspaceLooks,
} from "./looks";
import { walkthroughSteps } from "./walkthrough";

describe("icons", () => {
  it.each([
    [
      { glyph: "rocket", colour: "forest" },
      { kind: "glyph", glyph: "rocket", colour: "forest" },
    ],
    [{ glyph: "rocket", colour: "pink" }, null],
    [{ glyph: "teapot", colour: "forest" }, null],
    [{ glyph: "toString", colour: "forest" }, null],
    [
      { image: "/api/vaults/v_1.a-b/icon/image?v=0a9F" },
      { kind: "image", url: "/api/vaults/v_1.a-b/icon/image?v=0a9F" },
    ],
    [{ image: "https://evil.example/api/vaults/v/icon/image?v=1" }, null],
    [{ image: "/api/vaults/v/icon/image?v=xyz" }, null],
    [{ image: `/api/vaults/v/icon/image?v=${"a".repeat(65)}` }, null],
    ["rocket", null],
    [null, null],
  ])("%j reads as %j", (raw, icon) => {
    expect(parseVaultIcon(raw)).toEqual(icon);
  });

  it("has the 24 glyphs, each with a label and paths", () => {
    expect(Object.keys(GLYPHS)).toHaveLength(24);
    for (const glyph of Object.values(GLYPHS)) expect(glyph.paths.length).toBeGreaterThan(0);
  });
});

describe("initials", () => {
  it.each([
    ["Design Notes", "DN"],
    ["daily.notes", "DN"],
    ["my_big-plan x", "MX"],
    ["notes", "NO"],
    ["  ", "?"],
    ["", "?"],
    ["é", "É"],
    ["😀 Fun", "😀F"],
  ])("%j → %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe("workspace colours and accents", () => {
  it.each([
    [{ colour: "teal", accent: "coral" }, null, { colour: "teal", accent: "coral" }],
    [{ colour: "nope", accent: "nope" }, null, { colour: "violet", accent: null }],
    [
      { colour: "teal", accent: "coral" },
      { colour: "amber", accent: "indigo" },
      { colour: "amber", accent: "indigo" },
    ],
    [{ colour: "teal" }, { colour: "nope", accent: "nope" }, { colour: "teal", accent: null }],
  ])("workspace %j with personal %j → %j", (workspace, personal, looks) => {
    expect(workspaceLooks(workspace, personal)).toEqual(looks);
  });

  it("sets the light and the dark variables of an accent (unknown reads as violet)", () => {
    expect(accentVariables("teal", false)).toMatchObject({
      "--accent": "#1B7A75",
      "--link": "#186B67",
      "--text-on-accent": "#FFFFFF",
    });
    expect(accentVariables("nope", true)).toMatchObject({
      "--accent": "#B29FE0",
      "--accent-soft": "color-mix(in srgb, #B29FE0 12%, transparent)",
      "--accent-soft-hover": "color-mix(in srgb, #B29FE0 18%, transparent)",
      "--text-on-accent": "#16121E",
      "--accent-grace": "#B29FE0",
    });
  });
});

describe("channel cards", () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [null, "Not synced on this computer yet"],
    [now - 59_000, "Last synced just now"],
    [now - 60_000, "Last synced 1 minute ago"],
    [now - 59 * 60_000, "Last synced 59 minutes ago"],
    [now - 90 * 60_000, "Last synced 1 hour ago"],
    [now - 25 * 3_600_000, "Last synced 1 day ago"],
    [now - 72 * 3_600_000, "Last synced 3 days ago"],
  ])("last synced at %j reads %j", (at, text) => {
    expect(lastSyncedText(at, now)).toBe(text);
  });

  it.each([
    [0, "Nobody has access to the whole channel"],
    [1, "1 person has access to this channel"],
    [7, "7 people have access to this channel"],
    [undefined, null],
  ])("%j people reads %j", (n, text) => {
    expect(peopleText(n)).toBe(text);
  });
});

describe("the walkthrough's steps", () => {
  it("name this computer's keys", () => {
    const [rail, column, , , settings] = walkthroughSteps(true);
    expect(rail.body).toContain("Press ⌘⌥O to hide");
    expect(column.body).toContain("press ⌥↑ or ⌥↓");
    expect(settings.body).toContain("or press ⌘,");
    expect(walkthroughSteps(false).map((s) => [s.id, s.anchor])).toEqual([
      ["workspaces", "#org-rail"],
      ["channels", "#vault-column"],
      ["sync", ".sync-badge"],
      ["ai", ".profile-button"],
      ["settings", ".vault-column-settings"],
    ]);
    expect(walkthroughSteps(false)[1].body).toContain("Press Ctrl+Alt+V to hide the column");
  });
});

describe("where a face's picture comes from", () => {
  const ids = { orgId: "org_1", userId: "u_7" };
  const address = "/api/orgs/org_1/members/u_7/profile/photo?v=ab12";
  it.each([
    ["a profile's address", address, undefined, address],
    ["a bare version, made into the member's address", "ab12", undefined, address],
    ["an upper-case version, which the image fetch would refuse", "AB12", undefined, null],
    ["another server's address in the profile", "https://elsewhere.test/p.png", undefined, null],
    ["a path that climbs out", "/api/orgs/org_1/members/../profile/photo?v=ab12", undefined, null],
    [
      "the account's https picture when the profile has none",
      null,
      "https://id.test/ada.png",
      "https://id.test/ada.png",
    ],
    ["the profile first", address, "https://id.test/ada.png", address],
    ["no http picture of the account", null, "http://id.test/ada.png", null],
    ["nothing", undefined, undefined, null],
  ])("%s", (_, profile, account, photo) => {
    expect(personPhotoOf(profile, account, ids)).toBe(photo);
  });

  it("makes no address from a version without the ids", () => {
    expect(personPhotoOf("ab12", undefined, { orgId: null, userId: "u_7" })).toBeNull();
  });

  it.each([
    ["/api/orgs/org_1/icon?v=ff", "/api/orgs/org_1/icon?v=ff"],
    [{ image: "/api/orgs/org_1/icon/image?v=0a" }, "/api/orgs/org_1/icon/image?v=0a"],
    [{ glyph: "star", colour: "forest" }, null],
    ["https://elsewhere.test/icon.png", null],
    [null, null],
  ])("a workspace icon %j is pictured from %j", (icon, path) => {
    expect(workspaceIconOf(icon)).toBe(path);
  });
});
