/**
 * The channel registry as an upload run reads it: its path mappings and pushed marks. The
 * channel's registry fills this; the run takes its notes and its `isPushed`/`markPushed` from it.
 */
import type { UploadNote, UploadRunOptions } from "./uploadRun";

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
