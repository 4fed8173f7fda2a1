/**
 * Whether a stored disk replica fits a note document: it must hold nothing the document lacks. A
 * replica fits when it has no pending structures or deletions, its state vector is at or below the
 * document's for every client, and every range it deleted the document deleted too. A replica
 * whose bytes are the stored history's one state (a note not edited since it was last written)
 * is that history, and fits without being read.
 */
import * as Y from "yjs";
import type { LoadedYjsState } from "../native/frames";

type DeleteItem = { clock: number; len: number };

function mergedRanges(items: DeleteItem[]): [number, number][] {
  const sorted = items.map((d) => [d.clock, d.clock + d.len] as [number, number]).sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const [from, to] of sorted) {
    const last = out[out.length - 1];
    if (last && from <= last[1]) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  }
  return out;
}

/** Whether every range of `inner` lies within the ranges of `outer` (ranges merged per client). */
type DeleteSet = ReturnType<typeof Y.createDeleteSetFromStructStore>;

function deleteSetCovered(inner: DeleteSet, outer: DeleteSet): boolean {
  for (const [client, items] of inner.clients) {
    const cover = mergedRanges(outer.clients.get(client) ?? []);
    for (const [from, to] of mergedRanges(items)) {
      if (!cover.some(([a, b]) => a <= from && to <= b)) return false;
    }
  }
  return true;
}

/** Whether `candidate` fits `doc` (see the module's note). */
export function replicaFits(candidate: Y.Doc, doc: Y.Doc): boolean {
  if (candidate.store.pendingStructs !== null || candidate.store.pendingDs !== null) return false;
  const docVector = Y.decodeStateVector(Y.encodeStateVector(doc));
  for (const [client, clock] of Y.decodeStateVector(Y.encodeStateVector(candidate))) {
    if (clock > (docVector.get(client) ?? 0)) return false;
  }
  return deleteSetCovered(
    Y.createDeleteSetFromStructStore(candidate.store),
    Y.createDeleteSetFromStructStore(doc.store),
  );
}

/** A fresh document loaded from a stored state; throws when the state cannot be read. */
export function loadScratch(state: Uint8Array, origin?: unknown): Y.Doc {
  const scratch = new Y.Doc();
  Y.applyUpdate(scratch, state, origin);
  return scratch;
}

/** Whether two byte arrays hold the same bytes. */
function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  // Four bytes at a time where both start on a word, for the whole-note states this compares.
  const words = a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0 ? a.length >> 2 : 0;
  if (words > 0) {
    const wa = new Int32Array(a.buffer, a.byteOffset, words);
    const wb = new Int32Array(b.buffer, b.byteOffset, words);
    for (let i = 0; i < words; i++) if (wa[i] !== wb[i]) return false;
  }
  for (let i = words << 2; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether `replica` is byte for byte the one state `history` holds (its snapshot alone, or its one update). */
export function replicaIsHistory(replica: Uint8Array, history: LoadedYjsState): boolean {
  const only =
    history.snapshot !== null
      ? history.updates.length === 0
        ? history.snapshot
        : null
      : history.updates.length === 1
        ? history.updates[0]!
        : null;
  return only !== null && sameBytes(replica, only);
}
