// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  censusLine,
  folderLastPart,
  foldersItMakes,
  groupOf,
  makesLine,
  ownerForTemplate,
  offeredTemplates,
  shownTemplates,
  templateInitials,
  type ListedTemplate,
} from "./createChannelRules";

const t = (id: string, more: Partial<ListedTemplate> = {}): ListedTemplate => ({
  id,
  name: id,
  status: "ready",
  visibility: "listed",
  ...more,
});

describe("the create-a-channel dialog's rules", () => {
  it("offers Blank first, then ready templates listed or granted to one of the workspaces", () => {
    const list = [
      t("club", { group: "groups" }),
      t("draft", { status: "draft" }),
      t("firm", { visibility: "unlisted", granted_to: ["o2"] }),
      t("other", { visibility: "unlisted", granted_to: ["o9"] }),
    ];
    expect(offeredTemplates(list, ["o1", "o2"]).map((x) => x.id)).toEqual(["blank", "club", "firm"]);
    // The server's own ready Blank takes the built-in one's place.
    const own = t("blank", { name: "Empty" });
    expect(offeredTemplates([own], [])[0]).toBe(own);
  });

  it.each([
    [t("blank"), "start"],
    [t("x"), "me"],
    [t("x", { group: "study" }), "study"],
    [t("x", { group: "nonsense" }), "me"],
  ])("groups a template (%#)", (template, group) => {
    expect(groupOf(template)).toBe(group);
  });

  it("filters and searches in group order, keeping Blank", () => {
    const offered = offeredTemplates(
      [
        t("club", { group: "groups", one_line: "Members and events" }),
        t("thesis", { group: "study", what_you_get: ["A chapter plan"] }),
        t("diary", { audience: "Anyone who writes daily" }),
      ],
      [],
    );
    const ids = (f: Parameters<typeof shownTemplates>[1], s: string) => shownTemplates(offered, f, s).map((x) => x.id);
    expect(ids("all", "")).toEqual(["blank", "diary", "thesis", "club"]);
    expect(ids("study", "")).toEqual(["blank", "thesis"]);
    expect(ids("all", "CHAPTER")).toEqual(["blank", "thesis"]);
    expect(ids("all", "daily")).toEqual(["blank", "diary"]);
    expect(ids("all", "nothing like it")).toEqual(["blank"]);
  });

  it.each([
    ["Thesis or dissertation", "TD"],
    ["The Book of Days", "BD"],
    ["Blank", "Bl"],
    ["a", "?"],
  ])("draws %s's tile as %s", (name, tile) => {
    expect(templateInitials(name)).toBe(tile);
  });

  it.each([
    [1, 1, 10_000, "1 note and 1 picture or PDF, under 0.1 MB in all, go up to the channel."],
    [1234, 0, 3_250_000, "1,234 notes and 0 pictures and PDFs, 3.1 MB in all, go up to the channel."],
    [2, 3, 2 * 1024 ** 3, "2 notes and 3 pictures and PDFs, 2.0 GB in all, go up to the channel."],
  ])("writes the census of %i notes and %i pictures", (notes, pictures, bytes, line) => {
    expect(censusLine(notes, pictures, bytes)).toBe(line);
  });

  it("names a channel after the picked folder's last part", () => {
    expect(folderLastPart("/home/ada/Research///")).toBe("Research");
    expect(folderLastPart("C:\\Notes\\Plans\\")).toBe("Plans");
  });

  it("switches the owner to a workspace the template is granted to, and back when a later one suits", () => {
    const owners = [{ id: "o1" }, { id: "o2" }];
    const firm = t("firm", { visibility: "unlisted", granted_to: ["o2"] });
    const nowhere = t("lost", { visibility: "unlisted", granted_to: ["o9"] });
    const switched = ownerForTemplate(firm, "o1", null, owners);
    expect(switched).toEqual({ owner: "o2", remembered: "o1" });
    // Another template granted to o2 only keeps o1 remembered; one nobody has changes nothing.
    expect(ownerForTemplate(firm, "o2", "o1", owners)).toEqual({ owner: "o2", remembered: "o1" });
    expect(ownerForTemplate(nowhere, "o2", "o1", owners)).toEqual({ owner: "o2", remembered: "o1" });
    expect(ownerForTemplate(t("club"), "o2", "o1", owners)).toEqual({ owner: "o1", remembered: null });
  });

  it.each<[string, ListedTemplate, string | null]>([
    ["one channel", t("one"), null],
    [
      "no home",
      t("firm", {
        pattern: {
          channels: [
            { id: "a", name: "Clients" },
            { id: "b", name: "Finance" },
          ],
        },
      }),
      "Makes 2 channels: Clients and Finance.",
    ],
    [
      "a home and seven more",
      t("big", {
        pattern: {
          channels: [
            { id: "h", name: "Home", home: true },
            ...[1, 2, 3, 4, 5, 6, 7].map((n) => ({ id: `c${n}`, name: `C${n}` })),
          ],
        },
      }),
      "Makes 7 channels and Home: C1, C2, C3, C4, C5 and 2 more.",
    ],
  ])("the preview's channel line: %s", (_, template, line) => {
    expect(makesLine(template)).toBe(line);
  });

  it("lists the folders a template makes apart from Blank's, required, then chosen variants, then optional", () => {
    const blank = t("blank", {
      tree: [
        { kind: "folder", name: "Inbox" },
        { kind: "folder", name: "Archive" },
      ],
    });
    const thesis = t("thesis", {
      tree: [
        { kind: "folder", name: "Drafts", optional: true },
        { kind: "folder", name: "inbox" },
        { kind: "folder", name: "Lab", variant: "lab" },
        { kind: "folder", name: "Sources" },
        { kind: "file", name: "Read me.md" },
        { kind: "folder", name: "Field", variant: "field" },
      ],
    });
    expect(foldersItMakes(thesis, blank, ["lab"])).toEqual({
      folders: ["Sources", "Lab", "Drafts (optional)"],
      note: "Plus inbox, in every channel. Optional folders are offered when you set it up.",
    });
    expect(foldersItMakes(blank, blank, [])).toEqual({
      folders: [],
      note: "Only Inbox and Archive. You add the rest.",
    });
    expect(foldersItMakes(t("bare"), undefined, []).note).toBe("Only the essentials. You add the rest.");
  });
});
