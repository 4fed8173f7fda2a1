// @vitest-environment node
// The typed-range record: merging, acknowledging, the range limit, the JSON form, and the text of
// the unconfirmed ranges in a note rebuilt from its updates.
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import {
  MAX_TYPED_RANGES,
  ackTypedRanges,
  addTypedRange,
  emptyTypedRanges,
  readTypedRanges,
  typedRangeCount,
  unconfirmedTypedText,
  writeTypedRanges,
} from "./typedRanges";

describe("typed ranges", () => {
  it("merges touching ranges and acknowledges them away", () => {
    const r = emptyTypedRanges();
    expect(addTypedRange(r, 1, 10, 20)).toBe(true);
    expect(addTypedRange(r, 1, 20, 30)).toBe(true);
    expect(r.typed.get(1)).toEqual([[10, 30]]);
    expect(addTypedRange(r, 1, 12, 18)).toBe(false);
    expect(addTypedRange(r, 1, 40, 50)).toBe(true);
    expect(addTypedRange(r, 1, 0, 5)).toBe(true);
    expect(r.typed.get(1)).toEqual([
      [0, 5],
      [10, 30],
      [40, 50],
    ]);
    expect(ackTypedRanges(r, new Map([[1, 25]]))).toBe(true);
    expect(r.typed.get(1)).toEqual([
      [25, 30],
      [40, 50],
    ]);
    // A range below the acknowledged clock starts at it.
    expect(addTypedRange(r, 1, 20, 26)).toBe(false);
    expect(ackTypedRanges(r, new Map([[1, 50]]))).toBe(true);
    expect(r.typed.has(1) || r.acked.has(1)).toBe(false);
  });

  it("refuses a new disjoint range at the limit but still widens one", () => {
    const r = emptyTypedRanges();
    for (let i = 0; i < MAX_TYPED_RANGES; i += 1) addTypedRange(r, 1, i * 10, i * 10 + 5);
    expect(typedRangeCount(r)).toBe(MAX_TYPED_RANGES);
    expect(addTypedRange(r, 2, 0, 1)).toBe(false);
    expect(addTypedRange(r, 1, 0, 7)).toBe(true);
    expect(typedRangeCount(r)).toBe(MAX_TYPED_RANGES);
  });

  it.each([
    ["not an object", 5, null],
    ["no typed object", { acked: {} }, null],
    [
      "bad keys and pairs are skipped",
      { typed: { x: [1, 2], "-1": [1, 2], "3": [5, 2, 1, 4, 7] } },
      { typed: { "3": [1, 4] } },
    ],
    [
      "acked kept for clients with ranges",
      { typed: { "3": [1, 9] }, acked: { "3": 4, "4": 2 } },
      { typed: { "3": [4, 9] }, acked: { "3": 4 } },
    ],
    ["nothing left", { typed: { "3": [1, 4] }, acked: { "3": 9 } }, null],
  ])("reads the JSON form: %s", (_name, value, expected) => {
    const record = readTypedRanges(value);
    expect(record && writeTypedRanges(record)).toEqual(expected);
  });

  it("gives the unconfirmed typed text of a note rebuilt from its updates", () => {
    const doc = new Y.Doc();
    const text = doc.getText("content");
    const updates: Uint8Array[] = [];
    doc.on("update", (u: Uint8Array) => updates.push(u));
    const other = new Y.Doc();
    other.getText("content").insert(0, "from elsewhere ");
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other));
    const r = emptyTypedRanges();
    const mark = (fn: () => void) => {
      const from = Y.decodeStateVector(Y.encodeStateVector(doc)).get(doc.clientID) ?? 0;
      fn();
      const to = Y.decodeStateVector(Y.encodeStateVector(doc)).get(doc.clientID) ?? 0;
      addTypedRange(r, doc.clientID, from, to);
    };
    mark(() => text.insert(text.length, "first"));
    text.insert(text.length, " pasted ");
    mark(() => text.insert(text.length, "second"));
    expect(unconfirmedTypedText(updates, r)).toBe("first\nsecond");
    ackTypedRanges(r, new Map([[doc.clientID, 5]]));
    expect(unconfirmedTypedText(updates, r)).toBe("second");
    expect(unconfirmedTypedText([], r)).toBeNull();
    expect(unconfirmedTypedText(updates, emptyTypedRanges())).toBeNull();
  });
});
