/**
 * What the listings tell of notes beyond their paths: each note's last edit, creation time and
 * colour for the engine's listeners, and the server's former paths mirrored into the host's index.
 * Calls the listeners and the host's `setFormerPaths` through `ReconcileDeps`.
 */
import { reportUnlessCutOff } from "../native/pageLeaving";
import type { ReconcileDeps } from "./reconcileDeps";
import type { LastEdit, PassListings } from "./reconcileListings";

/** Tells the engine each note's last edit (who and when), creation time and colour, by path here. */
export function publishMeta(deps: ReconcileDeps, listings: PassListings): void {
  const registry = deps.registry;
  const edited: Record<string, LastEdit> = {};
  const added: Record<string, number> = {};
  const colors: Record<string, string> = {};
  for (const folder of listings.folders) {
    if (folder.color !== undefined) colors[registry.canonicalFolderPath(folder.path) ?? folder.path] = folder.color;
  }
  for (const note of listings.notes) {
    const path = registry.pathForDocId(note.docId) ?? note.relPath;
    if (note.lastEdit !== undefined) edited[path] = note.lastEdit;
    if (note.createdAt !== undefined) added[path] = note.createdAt;
    if (note.color !== undefined) colors[path] = note.color;
  }
  try {
    deps.onNoteMeta?.(edited, added);
    deps.onColors?.(colors);
  } catch (error) {
    console.warn("[registry] a metadata listener threw", error);
  }
}

export async function mirrorFormerPaths(deps: ReconcileDeps, listings: PassListings): Promise<void> {
  if (!listings.notes.some((n) => n.formerPaths !== undefined)) return;
  const pairs = listings.notes
    .filter((n) => (n.formerPaths?.length ?? 0) > 0)
    .map((n): [string, string[]] => [n.docId, n.formerPaths!]);
  try {
    await deps.setFormerPaths(pairs);
  } catch (error) {
    // Cut off as the page goes away, or the channel switched: the next pass mirrors them.
    if (String(error).includes("vault-mismatch")) return;
    reportUnlessCutOff(
      error,
      () => console.warn("[registry] former paths not mirrored", error),
      () => console.info("[registry] mirroring former paths was cut off as the page went away"),
    );
  }
}
