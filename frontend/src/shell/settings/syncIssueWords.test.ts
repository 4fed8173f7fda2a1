// @vitest-environment node
import { describe, expect, it } from "vitest";
import { reclaimToast } from "./syncIssueWords";

describe("reclaimToast", () => {
  it.each([
    [{ docsRemoved: 0, updatesRemoved: 0, bytesReclaimed: 0, docsCleared: 0 }, "Nothing to reclaim"],
    // History held as updates alone: no snapshot went, one note's history did.
    [{ docsRemoved: 0, updatesRemoved: 3, bytesReclaimed: 4096, docsCleared: 1 }, "Reclaimed 4 KB from 1 orphan doc"],
    [{ docsRemoved: 2, updatesRemoved: 5, bytesReclaimed: 0, docsCleared: 3 }, "Reclaimed 0 B from 3 orphan docs"],
    [{ docsRemoved: 2, updatesRemoved: 5, bytesReclaimed: 0 }, "Reclaimed 0 B from 2 orphan docs"],
    [null, "Nothing to reclaim"],
  ])("%j → %s", (answer, toast) => expect(reclaimToast(answer)).toBe(toast));
});
