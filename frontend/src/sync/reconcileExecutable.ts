/**
 * Agrees the executable marks of the mapped scripts between this computer and the server: a mark
 * changed on one side goes to the other, this computer's wins a change on both, and a conflict copy
 * never keeps it. Calls the host's marks through `ReconcileDeps` and the server's note update.
 */
import { isExecutableNote } from "../native/fileTypes";
import { updateNote } from "../server/endpoints";
import { isConflictCopyName } from "./conflictCopyName";
import { AT_ONCE, type ReconcileDeps } from "./reconcileDeps";
import type { PassListings } from "./reconcileListings";
import { runPool } from "./runPool";

/**
 * Agrees the executable marks of the mapped notes whose type may be executable: a mark changed on
 * one side only goes to the other; changed on both, this computer's is sent. A copy set aside
 * here never keeps the mark. The agreed marks are kept for the next pass.
 */
export async function agreeExecutable(d: ReconcileDeps, listings: PassListings): Promise<void> {
  const registry = d.registry;
  if (!d.executableStates || !d.setExecutable) return;
  const types = d.fileTypes();
  // A channel whose types mark nothing executable has no note to agree.
  if (!types.entries.some((e) => e.executable)) return;
  const server = new Map(listings.notes.flatMap((n) => (n.executable === undefined ? [] : [[n.docId, n.executable]])));
  const notes = registry
    .mappedNotes()
    .filter(({ docId, relPath }) => server.has(docId) && isExecutableNote(types, relPath));
  if (notes.length === 0) return;
  let local: Record<string, boolean> | null;
  try {
    local = await d.executableStates(notes.map((n) => n.relPath));
  } catch {
    console.warn("[registry] could not read which scripts are executable");
    return;
  }
  if (local === null || typeof local !== "object") return;
  const marks = local;
  let changed = false;
  await runPool(
    notes,
    async ({ docId, relPath }) => {
      const here = marks[relPath];
      if (typeof here !== "boolean") return;
      const there = server.get(docId)!;
      const agreed = registry.executableBase.get(docId);
      let outcome = there;
      try {
        if (here !== there) {
          if (agreed === undefined && here && isConflictCopyName(relPath)) {
            await d.setExecutable!(relPath, false);
            outcome = false;
          } else if (agreed === undefined ? here : here !== agreed) {
            await updateNote(d.client, docId, { executable: here });
            outcome = here;
          } else {
            await d.setExecutable!(relPath, there);
          }
        }
      } catch {
        console.warn(`[registry] the executable bit of ${relPath} was not agreed this pass`);
        return;
      }
      if (agreed !== outcome) {
        registry.executableBase.set(docId, outcome);
        changed = true;
      }
    },
    { concurrency: AT_ONCE, shouldStop: () => !d.isCurrent() },
  );
  if (changed) await registry.saveRecord();
}
