// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  checkedFacts,
  historyToKeep,
  liveHistory,
  limitBadge,
  NO_DOC_FACTS,
  noteFactsText,
  noteSuggestions,
  noteVerdict,
  trashToast,
  type NoteLook,
} from "./syncPageWords";

describe("the recovery copies' toast", () => {
  it.each([
    [{ filesRemoved: 0, bytesFreed: 0 }, "Nothing to empty"],
    [{ filesRemoved: 1, bytesFreed: 10 }, "Removed 1 copy · 10 B freed"],
    [{ filesRemoved: 1200, bytesFreed: 2048 }, "Removed 1,200 copies · 2 KB freed"],
    [null, "Nothing to empty"],
  ])("%j reads %s", (answer, text) => expect(trashToast(answer)).toBe(text));
});

describe("the note checker", () => {
  it("suggests at most 8 notes matching the path or the title, case ignored", () => {
    const notes = Array.from({ length: 12 }, (_, i) => ({ path: `n${i}.md`, title: `Plan ${i}` }));
    notes.push({ path: "Ideas/PLANNING.md", title: "Ideas" }, { path: "Other.md", title: "Other" });
    expect(noteSuggestions(notes, "plan")).toHaveLength(8);
    expect(noteSuggestions(notes, "ideas/plan").map((n) => n.path)).toEqual(["Ideas/PLANNING.md"]);
    expect(noteSuggestions(notes, "  ")).toEqual([]);
  });
});

it.each([
  [8_388_607, null],
  [8_388_608, "near the limit"],
  [10_485_760, "near the limit"],
  [10_485_761, "over the limit"],
])("a file of %d bytes is badged %s", (bytes, badge) => expect(limitBadge(bytes)).toBe(badge));

describe("the history a reclaim keeps", () => {
  it("keeps registered documents, local notes not registered yet and the open note, each once with a path", () => {
    const state = {
      docIdByPath: new Map([
        ["Plan.md", "d-plan"],
        ["Old/Plan.md", "d-plan"],
      ]),
      titles: [
        { id: "d-plan", path: "Plan.md" },
        { id: "local-new", path: "New.md" },
        { id: "", path: "Blank.md" },
      ],
      openNote: { id: "d-open", path: "Gone.md" },
    };
    expect(liveHistory(state)).toEqual({ "d-plan": "Plan.md", "local-new": "New.md", "d-open": "Gone.md" });
    expect(historyToKeep(state).sort()).toEqual(["d-open", "d-plan", "local-new"]);
    expect(historyToKeep({ docIdByPath: new Map(), titles: [], openNote: { id: null, path: "X.md" } })).toEqual([]);
  });
});

describe("the note checker", () => {
  const look = (over: Partial<NoteLook> = {}, facts: Partial<NoteLook["facts"]> = {}): NoteLook => ({
    exists: true,
    synced: true,
    docId: "d1",
    state: null,
    issue: null,
    ...over,
    facts: { ...NO_DOC_FACTS, ...facts },
  });
  it.each([
    ["no file", look({ exists: false, issue: "Upload failed" }), "There is no file at this path."],
    [
      "sync off",
      look({ synced: false }, { queued: true }),
      "This folder does not sync, so this note lives on this computer only.",
    ],
    [
      "an issue",
      look({ issue: "Too large to sync" }, { permanentFailure: "too large" }),
      "Too large to sync. See Needs attention above for what to do.",
    ],
    [
      "failed for good",
      look({}, { permanentFailure: "the note is over 10 MB", queued: true }),
      "Tavlen stopped trying to sync this note: the note is over 10 MB",
    ],
    [
      "queued",
      look({ state: "synced" }, { queued: true, diverged: true, pushed: true }),
      "Waiting to be pushed. It is in the queue for the next sync pass.",
    ],
    [
      "diverged",
      look({ state: "synced" }, { diverged: true, pushed: true }),
      "Has edits the server may not have yet; the next sync pass will send them.",
    ],
    [
      "synced and pushed",
      look({ state: "synced" }, { pushed: true }),
      "Synced. The server confirmed this note's content.",
    ],
    [
      "pushed, no state",
      look({}, { pushed: true }),
      "On the server; nothing about it has changed since this app launched.",
    ],
    ["no doc id", look({ docId: null }), "The server does not know this note yet."],
    [
      "still syncing",
      look({ state: "syncing" }),
      "Not confirmed yet. Nothing has reported this note's content as stored on the server.",
    ],
  ])("reads %s", (_, l, verdict) => expect(noteVerdict(l)).toBe(verdict));

  it("counts a note the sync reports synced as on the server", () => {
    expect(checkedFacts(null, "synced").pushed).toBe(true);
    expect(checkedFacts({ ...NO_DOC_FACTS, queued: true }, "syncing")).toEqual({ ...NO_DOC_FACTS, queued: true });
    expect(noteVerdict(look({ state: "synced" }, checkedFacts(null, "synced")))).toBe(
      "Synced. The server confirmed this note's content.",
    );
  });

  it("copies the path, the verdict and every fact", () => {
    const measures = { bytes: 2048, modified: null, historyBytes: null };
    expect(noteFactsText("Notes/Plan.md", look({}, { permanentFailure: "too large", pushed: true }), measures)).toBe(
      [
        "Tavlen: Notes/Plan.md",
        "Tavlen stopped trying to sync this note: too large",
        "",
        "State: Stopped trying",
        "On server: Yes",
        "Waiting to push: No",
        "Has unsent edits: No",
        "Size: 2 KB",
        "Modified: Unknown",
        "History size: Unknown",
        "Doc id: d1",
      ].join("\n"),
    );
    const lines = (l: NoteLook) => noteFactsText("a.md", l, measures).split("\n");
    expect(lines(look({ docId: null }, { emptyEverywhere: true }))).toContain("State: Empty here and on the server");
    expect(lines(look({ docId: null }))).toEqual(
      expect.arrayContaining(["State: Nothing reported yet", "Doc id: Not registered"]),
    );
    expect(lines(look({ state: "unsynced" }, { emptyEverywhere: true }))).toContain("State: Not on the server");
  });
});
