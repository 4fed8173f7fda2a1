/**
 * Page-wide listeners that the sync engine attaches to every bridge: files a bridge refused, the
 * clock ranges this computer typed, and the server's acknowledgements. Listeners are told which
 * channel by a scope key: "vault:<vault key>:<epoch>" for a background channel, "screen:<epoch>"
 * for the foreground one, "screen" when no epoch is known.
 */
import * as Y from "yjs";
import type { VaultGuard } from "../native/guard";

/** The scope key of a guard. */
export function scopeKey(guard: VaultGuard): string {
  if (guard !== null && typeof guard === "object") return `vault:${guard.vault}:${guard.epoch}`;
  return typeof guard === "number" ? `screen:${guard}` : "screen";
}

type RefusalListener = (scope: string, path: string) => void;
type TypedRangeListener = (scope: string, docId: string, client: number, from: number, to: number) => void;
type AckListener = (vaultId: string, docId: string, clocks: Map<number, number>) => void;

const refusals = new Set<RefusalListener>();
const typedRanges = new Set<TypedRangeListener>();
const acks = new Set<AckListener>();

function add<T>(set: Set<T>, listener: T): () => void {
  set.add(listener);
  return () => set.delete(listener);
}

function tell<A extends unknown[]>(set: Set<(...args: A) => void>, failure: string, ...args: A): void {
  for (const listener of [...set]) {
    try {
      listener(...args);
    } catch (error) {
      console.error(failure, error);
    }
  }
}

export const onIngestRefused = (listener: RefusalListener) => add(refusals, listener);
export const onTypedRange = (listener: TypedRangeListener) => add(typedRanges, listener);
export const onAcked = (listener: AckListener) => add(acks, listener);

/** Tells the refusal listeners that a bridge refused a file. */
export function reportIngestRefused(scope: string, path: string): void {
  tell(refusals, "[bridge] a refusal listener failed", scope, path);
}

/** Tells the typed-range listeners of a range a bridge reported. */
export function reportTypedRange(scope: string, docId: string, client: number, from: number, to: number): void {
  if (typedRanges.size === 0) return;
  tell(typedRanges, "[sync] a typed-range listener failed", scope, docId, client, from, to);
}

/** Tells the acknowledgement listeners that the server has confirmed a note up to a state vector. */
export function reportAcked(vaultId: string, docId: string, stateVector: Uint8Array): void {
  if (acks.size === 0) return;
  let clocks: Map<number, number>;
  try {
    clocks = Y.decodeStateVector(stateVector);
  } catch {
    return;
  }
  tell(acks, "[sync] an ack listener failed", vaultId, docId, clocks);
}
