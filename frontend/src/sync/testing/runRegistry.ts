/**
 * A channel registry as an upload run reads it, for the upload tests: its path mappings and
 * pushed marks, from which a run takes its notes and its `isPushed`/`markPushed`.
 */
import type { UploadNote, UploadRunOptions } from "../uploadRun";

export interface RunRegistry {
  /** relPath → the note's server ids. */
  readonly byPath: ReadonlyMap<string, { vaultId: string; docId: string }>;
  isPushed(docId: string): boolean;
  markPushed(docId: string): void;
}

/** The run options a registry gives: every mapped note of the channel and the pushed marks. */
export function runFromRegistry(
  registry: RunRegistry,
  vaultId: string,
): Pick<UploadRunOptions, "vaultId" | "notes" | "isPushed" | "markPushed"> {
  const notes: UploadNote[] = [];
  for (const [relPath, ids] of registry.byPath) if (ids.vaultId === vaultId) notes.push({ docId: ids.docId, relPath });
  return {
    vaultId,
    notes,
    isPushed: (docId) => registry.isPushed(docId),
    markPushed: (docId) => registry.markPushed(docId),
  };
}
