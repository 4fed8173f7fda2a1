// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SyncFailures } from "../../sync/channelSyncSession";
import { failureIssues, type FailureContext } from "./syncFailureIssues";
import { gatherIssues, remedyApplies, type IssueInputs } from "./syncIssues";

const MB = 1_048_576;
const ctx: FailureContext = { noteBytes: () => null, historyBytes: () => null, owner: null, viewerIsOwner: false };
const content = (reason: string, permanent = true): SyncFailures => ({
  registry: [],
  content: [{ docId: "d1", relPath: "Big.md", reason, permanent }],
});
const registry = (f: SyncFailures["registry"][number]): SyncFailures => ({ registry: [f], content: [] });
const only = (failures: SyncFailures, over: Partial<FailureContext> = {}) => {
  const issues = failureIssues(failures, { ...ctx, ...over });
  expect(issues).toHaveLength(1);
  return issues[0]!;
};
const applicable = (issue: ReturnType<typeof only>) => issue.remedies.filter((r) => remedyApplies(issue, r));

describe("too large to sync", () => {
  it.each<[string, string, Partial<FailureContext>, string, string]>([
    [
      "the file, from the reason",
      "too large to sync (12.5 MB; the limit is 10 MB)",
      {},
      "This note is 12.5 MB; the server accepts up to 10 MB. It has to get smaller before it can sync.",
      "open",
    ],
    [
      "the history, from the reason",
      "too large to sync (14.0 MB of edit history; the limit is 10 MB): reset this note's history to sync it again",
      {},
      "This note's edit history is 14.0 MB; the server accepts up to 10 MB per note. The note's own text is not the problem.",
      "reset",
    ],
    [
      "the file, when the statistics measured it over the cap",
      "too large to sync (14.0 MB of edit history; the limit is 10 MB)",
      { noteBytes: () => 11 * MB },
      "This note is 11.0 MB; the server accepts up to 10 MB. It has to get smaller before it can sync.",
      "open",
    ],
    [
      "the history, when the file is under the cap and its history over it",
      "too large to sync (12.0 MB; the limit is 8 MB)",
      { noteBytes: () => MB, historyBytes: () => 9 * MB },
      "This note's edit history is 9.0 MB; the server accepts up to 8 MB per note. The note's own text is not the problem.",
      "reset",
    ],
    [
      "unknown, without sizes or statistics",
      "note exceeds the maximum size",
      {},
      "The server refused this note as too large: note exceeds the maximum size",
      "open",
    ],
  ])("blames %s", (_, reason, over, why, first) => {
    const issue = only(content(reason), over);
    expect([issue.kind, issue.title, issue.why, issue.remedies[0], issue.autoRetries]).toEqual([
      "too-large",
      "Too large to sync",
      why,
      first,
      false,
    ]);
  });

  it("names the default limit and what was not measured", () => {
    const facts = Object.fromEntries(only(content("too big")).facts.map((f) => [f.label, f.value]));
    expect(facts).toMatchObject({
      Limit: "10 MB per note",
      Size: "Not measured on this page",
      "Raw reason": "too big",
    });
  });
});

describe("couldn't upload", () => {
  it("says the reason as a sentence and keeps the only copy here", () => {
    const issue = only(content("server did not acknowledge the content", false));
    expect(issue.why).toBe(
      "This note's content did not reach the server. Server did not acknowledge the content. Its only copy is on this computer.",
    );
    expect(issue.meaning).toMatch(/^The content was sent, but the server never confirmed it had stored it\./);
    expect([issue.safety, applicable(issue)]).toEqual(["only-here", ["retry", "open", "reveal", "save-copy", "copy"]]);
  });

  it.each([
    ["open failed: gone", "could not open this note's copy"],
    ["server did not respond to the initial sync", "never sent back what it already holds"],
    ["no-access", "view-only, or it has been withdrawn"],
    ["HTTP 403 Forbidden", "view-only, or it has been withdrawn"],
    ["deleted", "no row for this note any more"],
    ["too large", "over the per-note size limit"],
    ["401: unauthorized", "did not accept this computer's sign-in"],
    ["HTTP 503", "an error of its own"],
    ["request timed out", "took too long to answer"],
    ["Failed to fetch", "could not reach the server"],
    ["error", "failed before the content landed"],
    ["file 1503x was odd", "Tavlen recorded: file 1503x was odd"],
  ])("explains %j", (reason, words) => {
    expect(only(content(reason, false)).meaning).toContain(words);
  });
});

describe("registry failures", () => {
  it.each<[string, SyncFailures["registry"][number], string, string, string[]]>([
    [
      "a registry that cannot be read",
      { kind: "pull", path: "", docId: null, reason: "HTTP 500", code: "registry_pull_failed" },
      "register-failed",
      "New notes and changes to folders are not syncing",
      ["copy"],
    ],
    [
      "a note not written here",
      { kind: "materialize", path: "A.md", docId: "d2", reason: "Disk full." },
      "materialize-failed",
      "Couldn't write this to disk",
      ["retry", "reveal", "copy"],
    ],
    [
      "a note left on disk",
      { kind: "orphan", path: "A.md", docId: "d2", reason: "deleted on the server" },
      "left-behind",
      "Left on disk, not on the server",
      ["open", "reveal", "reregister", "save-copy", "delete", "copy"],
    ],
    [
      "a path someone else holds",
      { kind: "note", path: "A.md", reason: "409", code: "path_taken" },
      "register-failed",
      "Something you can't open is at this path",
      ["reveal", "contact", "copy"],
    ],
    [
      "a folder the server refused",
      { kind: "folder", path: "F", reason: "no", code: "root_frozen" },
      "register-failed",
      "Folder couldn't be registered",
      ["reveal", "copy"],
    ],
  ])("lists %s", (_, failure, kind, title, remedies) => {
    const issue = only(registry(failure));
    expect([issue.kind, issue.title, applicable(issue)]).toEqual([kind, title, remedies]);
    expect(issue.facts.at(-1)).toEqual({ label: "Raw reason", value: failure.reason, copyable: true });
  });

  it("explains the server's code and offers the owner's help when the viewer is not the owner", () => {
    const failure = { kind: "note" as const, path: "A.md", docId: "d3", reason: "403", code: "no_write_access" };
    const asked = only(registry(failure), { owner: { name: "", email: "ada@example.com" } });
    expect(asked.meaning).toBe(
      "Your access to this folder is view-only, so the server refused to create the note. Ask ada@example.com for edit access.",
    );
    expect(applicable(asked)).toEqual(["retry", "open", "reveal", "contact", "copy"]);
    expect(applicable(only(registry(failure), { viewerIsOwner: true }))).not.toContain("contact");
    expect(only(registry({ ...failure, code: "weird" })).meaning).toBe('The server answered with "weird".');
    expect(only(registry({ ...failure, code: undefined })).meaning).toBe("The server did not say why.");
  });
});

describe("gathering with failures", () => {
  const base: IssueInputs = {
    syncOn: true,
    signedIn: true,
    syncStatus: "synced",
    phase: null,
    notePaths: ["A.md", "B.md", "C.md"],
    docIdByPath: new Map(),
    orphanHistory: null,
    owner: null,
  };

  it("keeps one row per key, leaves failed notes out of the unregistered ones, and lists nothing with sync off", () => {
    const failures: SyncFailures = {
      registry: [
        { kind: "note", path: "B.md", reason: "first" },
        { kind: "note", path: "B.md", reason: "again" },
      ],
      content: [{ docId: "d1", relPath: "C.md", reason: "error" }],
    };
    const issues = gatherIssues({ ...base, failures });
    expect(issues.map((i) => [i.key, i.severity])).toEqual([
      ["registry:note:B.md", "error"],
      ["content:d1", "error"],
      ["unregistered:A.md", "warn"],
    ]);
    expect(issues[0]!.why).toContain("First.");
    expect(gatherIssues({ ...base, syncOn: false, failures })).toEqual([]);
  });
});
