/**
 * The document sweep: prunes the stored documents of notes that are neither in the registry, in
 * the channel's index, nor pinned. An empty live set prunes nothing.
 */
import type { VaultGuard } from "../native/guard";

export interface SweepDeps {
  registryDocIds(): string[];
  /** The channel index's notes (`list_note_titles`); a note's `id` is its document's id. */
  listNoteTitles(): Promise<readonly { readonly id?: unknown; readonly docId?: unknown; readonly doc_id?: unknown }[]>;
  /** `prune_yjs_docs` with the live ids. */
  pruneYjsDocs(live: string[], guard: VaultGuard): Promise<unknown>;
  log?(message: string, error?: unknown): void;
}

export interface SweepAnswer {
  docsRemoved: number;
  updatesRemoved: number;
  bytesReclaimed: number;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export async function sweepDeadDocs(
  deps: SweepDeps,
  /** `epoch`: the channel's guard (its epoch, or {epoch, vault} for a channel open in the background). */
  options: { epoch: VaultGuard; pinned?: Iterable<string> },
): Promise<SweepAnswer | null> {
  const log = deps.log ?? ((message, error) => console.warn(message, error ?? ""));
  try {
    const live = new Set(deps.registryDocIds());
    for (const note of await deps.listNoteTitles()) {
      const id = note.id ?? note.docId ?? note.doc_id;
      if (typeof id === "string" && id !== "") live.add(id);
    }
    for (const id of options.pinned ?? []) live.add(id);
    if (live.size === 0) return null;
    const raw = (await deps.pruneYjsDocs([...live], options.epoch)) as Record<string, unknown> | null;
    const answer = {
      docsRemoved: count(raw?.docsRemoved),
      updatesRemoved: count(raw?.updatesRemoved),
      bytesReclaimed: count(raw?.bytesReclaimed),
    };
    if (answer.docsRemoved > 0 || answer.updatesRemoved > 0) {
      log(
        `[crdt-gc] removed ${answer.docsRemoved} dead doc(s), ${answer.updatesRemoved} update row(s), reclaimed ${(answer.bytesReclaimed / 1_048_576).toFixed(1)} MB`,
      );
    }
    return answer;
  } catch (error) {
    log("[crdt-gc] sweep skipped", error);
    return null;
  }
}
