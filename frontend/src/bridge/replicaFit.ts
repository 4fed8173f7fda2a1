/**
 * Whether a stored disk replica fits a note document: it must hold nothing the document lacks. A
 * replica fits when it has no pending structures or deletions, its state vector is at or below the
 * document's for every client, and every range it deleted the document deleted too.
 */
import * as Y from "yjs";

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
