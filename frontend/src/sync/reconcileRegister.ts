/**
 * Registers the folders and notes new on disk with the server, level by level, leaving out what a
 * move made here, a rename the delete drain may pair, or a note held back still accounts for.
 * Calls the registry's registrations and the host's index and file checks through `ReconcileDeps`.
 */
import { pathKey } from "./pathKey";
import { AT_ONCE, type ReconcileDeps } from "./reconcileDeps";
import { depth, type PassTree } from "./reconcileTree";
import { runPool } from "./runPool";

const NAMED_REGISTRATIONS = 20;

const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/**
 * True for a path at or under the target of a move made here that the server has not taken, or
 * one such a move carried there a moment ago. A file made under the target after the move is
 * none of them: it is registered as a new note at once.
 */
function moveTargets(deps: ReconcileDeps): (path: string) => boolean {
  const registry = deps.registry;
  const now = deps.now?.() ?? Date.now();
  const targets = [
    ...[...registry.movesToSend.values()].map((m) => pathKey(m.to)),
    ...[...registry.ownMovesFrom.values()].filter((m) => m.waiting && m.until > now).map((m) => pathKey(m.to)),
  ];
  const moved = new Set([...registry.ownMovesTo.values()].filter((t) => t.until > now).flatMap((t) => [...t.moved]));
  return (path) => {
    const key = pathKey(path);
    return moved.has(key) || targets.some((t) => key === t || key.startsWith(`${t}/`));
  };
}

/**
 * Registers new folders level by level, then new notes, 6 at a time (none before `heldUntil`,
 * when a pass is asked for); answers the notes registered.
 */
export async function registerNew(
  d: ReconcileDeps,
  tree: PassTree,
  suppressed: Set<string>,
  heldUntil: number | null,
): Promise<string[]> {
  const registry = d.registry;
  const stop = () => !d.isCurrent();
  const deadFolders = new Set([...registry.deadFoldersHeld.keys()].map(pathKey));
  const moveTarget = moveTargets(d);
  const newFolders = tree.folders.filter(
    (p) => registry.getFolderIdAnyCase(p) === undefined && !deadFolders.has(pathKey(p)) && !moveTarget(p),
  );
  const newNotes = tree.notes.filter(
    (p) =>
      !tree.held.has(p) &&
      registry.getMappingCi(p) === undefined &&
      !suppressed.has(pathKey(p)) &&
      !registry.aliasPaths.has(p) &&
      !registry.isBeingNamed(p) &&
      !moveTarget(p) &&
      !(d.awaitsRenameMatch?.(p) ?? false),
  );
  if (heldUntil !== null && newNotes.length > 0) {
    console.info(
      `[registry] ${newNotes.length} new file(s) wait: notes seen on disk are gone since and may have been renamed to them`,
    );
    newNotes.length = 0;
    // The delete drain's verdict asks for the next pass, but one that leaves the mapping in place
    // (a removal held as an accident, or until the channel is live) does not: the wait's end does.
    d.passAfter?.(Math.max(0, heldUntil - (d.now?.() ?? Date.now())));
  }
  const levels = [...new Set(newFolders.map(depth))];
  for (const level of levels) {
    // Of folders whose names differ only in letter case (on a disk that tells them apart) the
    // first is registered: the server takes them for one, and the next pass finds the others in it.
    const these = new Map<string, string>();
    for (const p of newFolders)
      if (depth(p) === level && !deadFolders.has(pathKey(parentOf(p))) && !these.has(pathKey(p)))
        these.set(pathKey(p), p);
    await runPool([...these.values()], (path) => registry.registerFolder(path, nameOf(path), true), {
      concurrency: AT_ONCE,
      shouldStop: stop,
    });
  }
  const registered: string[] = [];
  await runPool(
    newNotes,
    async (path) => {
      // The index's id is offered, so that the note keeps the id its links and history know.
      const local = await d.indexEntry?.(path).catch(() => null);
      const title = local?.title || nameOf(path);
      // The tree may be seconds old: a file removed or moved since (by a person, a rename in the
      // app, or trashed for a delete from elsewhere) is not registered at the path it left. The
      // check runs as part of the registration, so a move made here meanwhile waits for it.
      const there = () => d.noteExists(path).catch(() => true);
      const done = await registry.registerFromDisk(path, title, local?.id ?? undefined, there);
      // A note deleted here whose file is still to go on disk: judged again once the delete's
      // window ends, should the file stay (its delete on disk failed).
      const leaving = done === null ? registry.leavingFor(path, local?.id ?? undefined) : 0;
      if (leaving > 0) d.passAfter?.(leaving);
      if (done === null || done.how === "") return;
      registered.push(path);
      if (registered.length <= NAMED_REGISTRATIONS) {
        console.info(`[registry] registered ${path} as ${done.mapping.docId} (${done.how}) from disk`);
      }
    },
    { concurrency: AT_ONCE, shouldStop: stop },
  );
  if (registered.length > NAMED_REGISTRATIONS) {
    console.info(
      `[registry] registered ${registered.length} notes from disk this pass (${registered.length - NAMED_REGISTRATIONS} more than the 20 named above)`,
    );
  }
  return registered;
}
