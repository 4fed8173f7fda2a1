/**
 * The host's part of a channel's reconcile pass: the tree, the notes it recreates, the held moves
 * it puts back, the index rows it rebinds and the former paths it mirrors, all for the channel the guard names (the writing
 * ones through the channel gate when one is given).
 */
import * as commands from "../native/commands";
import type { VaultGuard } from "../native/guard";
import { holdListing } from "../native/listingQueue";
import type { ChannelGate } from "./channelGate";
import type { RebindCounts, ReconcileDeps } from "./reconcileDeps";

type HostPart =
  | "listTree"
  | "writeNoteIfMissing"
  | "noteExists"
  | "writeNote"
  | "readNoteText"
  | "indexEntry"
  | "executableStates"
  | "setExecutable"
  | "movePath"
  | "rebindNoteIds"
  | "setFormerPaths"
  | "holdListing";

/**
 * The host operations of a `ChannelReconcile` for one open channel; the note list goes to the
 * channel listing of the account `accountId` names (none without it). `linksChanged` is told when
 * the server's former paths changed what the index's links resolve to.
 */
export function hostReconcileDeps(
  guard: VaultGuard,
  gate?: ChannelGate,
  accountId: () => string | null = () => null,
  linksChanged: () => void = () => {},
): Pick<ReconcileDeps, HostPart> {
  const gated = <T>(step: () => Promise<T>) => (gate ? gate.run(step) : step());
  return {
    listTree: () => commands.listTree(guard),
    writeNoteIfMissing: (path) => gated(() => commands.writeNoteIfMissing(path, "", guard)),
    noteExists: (path) => commands.noteExists(path, guard),
    writeNote: (path, text, expectedHash) => gated(() => commands.writeNote(path, text, guard, expectedHash)),
    readNoteText: (path) => commands.readNote(path, guard),
    executableStates: (paths) => commands.noteExecutableStates(paths, guard),
    setExecutable: (path, executable) => gated(() => commands.setNoteExecutable(path, executable, guard)),
    indexEntry: async (path) => {
      const meta = (await commands.getNoteMeta(path, guard)) as { id?: unknown; title?: unknown } | null;
      if (!meta) return null;
      const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
      return { id: text(meta.id), title: text(meta.title) };
    },
    movePath: (from, to) => gated(() => commands.renamePath(from, to, guard)),
    rebindNoteIds: async (pairs) => (await gated(() => commands.rebindNoteIds(pairs, guard))) as RebindCounts,
    setFormerPaths: async (pairs) => {
      const changed = await gated(() => commands.setFormerPaths(pairs, guard));
      if (changed === true) linksChanged();
      return changed;
    },
    holdListing: (vaultId, notes) =>
      void holdListing(
        vaultId,
        notes.map((n) => ({ docId: n.docId, relPath: n.relPath, title: n.title ?? null, former_paths: n.formerPaths })),
        guard,
        accountId(),
      ),
  };
}
