// @vitest-environment node
import { describe, expect, it } from "vitest";
import { decideSeed } from "./firstSync";

describe("whether a note takes its file's text", () => {
  it.each([
    [true, false, true, true, "wait-for-server", "signed in; awaiting initial server sync"],
    [true, true, true, true, "seed-from-file", "orphan doc after server sync"],
    [false, false, true, true, "seed-from-file", "orphan doc, local-only"],
    [true, true, true, false, "no-seed", "doc and file both empty"],
    [true, true, false, true, "no-seed", "doc has content after server sync"],
    [false, false, false, true, "no-seed", "doc hydrated from local CRDT"],
  ])(
    "signed in %s, synced %s, empty doc %s, file text %s: %s",
    (signedIn, serverSynced, docEmpty, fileHasContent, action, reason) => {
      expect(decideSeed({ signedIn, serverSynced, docEmpty, fileHasContent })).toEqual({ action, reason });
    },
  );
});
