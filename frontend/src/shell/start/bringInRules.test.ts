// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { BringInRow, FolderLook, FolderToBringIn } from "../../store/bringInState";
import { bringInPlan, clashingNames, howLine, liveLine, rowLine, rowPill } from "./bringInRules";

const folder = (path: string, more: Partial<FolderToBringIn> = {}): FolderToBringIn => ({
  path,
  name: path.split("/").at(-1)!,
  bytes: 10,
  notes: 1,
  refusal: null,
  cloud: null,
  syncTool: null,
  channel: null,
  filesThatStay: [],
  skippedFolders: [],
  ...more,
});
const look = (subfolders: FolderToBringIn[]): FolderLook => ({
  chosen: { ...folder("/home/ada/Vault"), obsidian: true },
  looseNotes: 2,
  subfolders,
  workspace: { name: "Acme", folder: "/home/ada/Acme" },
});
const row = (state: BringInRow["state"], more: Partial<BringInRow> = {}): BringInRow => ({
  name: "Plans",
  state,
  actions: [],
  canMoveBack: false,
  from: "/a/Plans",
  to: "/w/Plans",
  leftOut: [],
  note: null,
  why: null,
  file: null,
  id: null,
  ...more,
});

describe("bringing folders in", () => {
  it("moves a folder in, copies one a service keeps, and leaves one already inside where it is", () => {
    const inside = folder("/home/ada/Acme/Team");
    const cloudy = folder("/home/ada/Dropbox/Club", { cloud: "Dropbox" });
    const plain = folder("/home/ada/Vault/Work");
    const refused = folder("/home/ada/Vault/Other", { refusal: "It is another workspace's." });
    const l = look([inside, cloudy, plain, refused]);
    expect([inside, cloudy, plain].map((f) => howLine(f, l))).toEqual([
      "Stays where it is",
      "Copied in: it's in Dropbox",
      "Moves into Acme",
    ]);
    const rows = [inside, cloudy, plain, refused].map((f) => ({ folder: f, ticked: true, name: ` ${f.name}  x ` }));
    expect(bringInPlan(rows, l, "everyone")).toEqual({
      channels: [
        { name: "Team x", from: inside.path, to: inside.path, how: { kind: "stays" }, bytes: 10 },
        { name: "Club x", from: cloudy.path, to: "/home/ada/Acme/Club x", how: { kind: "copied" }, bytes: 10 },
        { name: "Work x", from: plain.path, to: "/home/ada/Acme/Work x", how: { kind: "moves" }, bytes: 10 },
      ],
      refused: [{ name: "Other", from: refused.path, why: "It is another workspace's." }],
      sharing: "everyone",
    });
  });

  it("marks ticked rows whose names clash once collapsed and case-folded; unticked ones do not count", () => {
    const rows = [
      { folder: folder("/a/Notes"), ticked: true, name: "Notes" },
      { folder: folder("/b/Notes"), ticked: true, name: " notes " },
      { folder: folder("/c/Notes"), ticked: false, name: "Notes" },
    ];
    expect([...clashingNames(rows)]).toEqual(["/a/Notes", "/b/Notes"]);
  });

  it.each<[BringInRow, string, string]>([
    [row("done", { note: "Two files stay here." }), "Ready", "Brought in. Two files stay here."],
    [row("waiting"), "Waiting", "Made here. It uploads when you are back online."],
    [row("queued"), "Waiting", "Waiting its turn."],
    [row("arriving"), "Bringing in", "Working on it…"],
    [
      row("no-space", { why: "It needs 2 GB." }),
      "Needs space",
      "Not enough space on this computer to copy it. It needs 2 GB.",
    ],
    [
      row("failed", { file: "a.pdf", why: "Permission denied." }),
      "Needs you",
      "Couldn't finish: a.pdf. Permission denied.",
    ],
    [row("failed"), "Needs you", "It did not finish."],
    [row("refused", { why: "It is a channel already." }), "Not brought in", "It is a channel already."],
  ])("a %# row's pill and line", (r, pill, line) => {
    expect([rowPill(r), rowLine(r)]).toEqual([pill, line]);
  });

  it("says in the live line how far the run is and which rows need the person", () => {
    expect(liveLine([row("done"), row("uploading")])).toBe("1 of 2 brought in.");
    expect(liveLine([row("done"), row("waiting"), row("no-space", { name: "Club" })])).toBe(
      "All 3 finished, 2 brought in. Club: Needs space.",
    );
  });
});
