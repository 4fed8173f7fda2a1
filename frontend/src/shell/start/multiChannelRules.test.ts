// @vitest-environment node
import { describe, expect, it } from "vitest";
import { channelsStepProblem } from "./ChannelsStep";
import type { ListedTemplate } from "./createChannelRules";
import {
  cleanChannelName,
  emptyMultiChoice,
  madeRowWords,
  sameFolderProblem,
  type MultiChoice,
} from "./multiChannelRules";

const firm = (home: boolean): ListedTemplate => ({
  id: "firm",
  name: "Firm",
  pattern: {
    channels: [
      ...(home ? [{ id: "home", name: "Home", home: true }] : []),
      { id: "clients", name: "Clients" },
      { id: "notes", name: "Notes", optional: true },
    ],
  },
});
const choice = (more: Partial<MultiChoice>): MultiChoice => ({ ...emptyMultiChoice(), ...more });

describe("the channels step of a several-channel template", () => {
  it("cleans a name: control characters and separators to spaces, collapsed, trimmed, 120 at most", () => {
    expect(cleanChannelName(" Client\tfiles\u2028 one ")).toBe("Client files one");
    expect(cleanChannelName("x".repeat(130))).toHaveLength(120);
  });

  it.each<[string, boolean, Partial<MultiChoice>, string | null]>([
    ["all well", false, {}, null],
    ["a blank name", false, { names: { clients: "  " } }, "Name every channel before you go on."],
    [
      "two names the same once collapsed and case-folded",
      false,
      { names: { clients: "My  notes", notes: "my notes" } },
      "Two channels are called my notes. Give one another name.",
    ],
    ["the clash is of no matter in one channel", false, { mode: "one", names: { notes: "Clients" } }, null],
    ["declining the only clash clears it", false, { names: { notes: "Clients" }, declined: ["notes"] }, null],
    [
      "every channel left out",
      false,
      { declined: ["clients", "notes"] },
      "Every channel was left out, so nothing would be made.",
    ],
    [
      "a home template with a name the owner already has",
      true,
      {},
      "Choose what to do about Clients: change the name, or use the channel you already have.",
    ],
    ["using the existing channel settles it", true, { use: { clients: "v1" } }, null],
  ])("%s", (_, home, more, problem) => {
    expect(channelsStepProblem(firm(home), choice(more), [{ id: "v1", name: "clients" }])).toBe(problem);
  });

  it("finds two proposals in one folder, case-folded", () => {
    const places = [
      { name: "A", path: "/w/Notes" },
      { name: "B", path: "/w/Other" },
      { name: "C", path: "/w/notes" },
    ];
    expect(sameFolderProblem(places)).toBe("A and C would go in the same folder. Give one another name.");
    expect(sameFolderProblem(places.slice(0, 2))).toBeNull();
  });

  it.each([
    [{ state: "done", note: "Home opens first." }, "Ready", "Made. Home opens first."],
    [{ state: "done" }, "Ready", "Made."],
    [{ state: "failed", why: "No room." }, "Needs you", "No room."],
    [{ state: "failed" }, "Needs you", "It did not finish."],
    [{ state: "running" }, "Making", "Working on it…"],
    [{ state: "waiting" }, "Waiting", "Waiting its turn."],
  ] as const)("words of a making row %#", (row, pill, line) => {
    expect(madeRowWords({ id: "a", name: "A", ...row })).toEqual({ pill, line });
  });
});
