/**
 * The file tree's selection mode: rows checked one by one or all at once, then deleted together
 * (armed by a first click, confirmed by a second, with its progress) or locked and unlocked
 * together. Calls the tree's bulk delete and the store's locks; the tree hands it its rows.
 */
import { useState } from "react";
import { notify } from "../../bridge/notices";
import type { VaultGuard } from "../../native/guard";
import { removeFromOrder, type TreeNode } from "../../rules/treeOrder";
import type { ChannelRegistry } from "../../store/syncParts";
import { isAtOrBelow, parentOf } from "./fileTreeOps";
import type { useAppStore } from "../common/storeContext";
import { lockOver, type LockShare } from "./treeBadges";
import { bulkDelete, bulkDeleteWords } from "./treeSelection";
import type { TreeHandle } from "./fileTreeWidget";

/** Whether rows are being selected, which are checked, and the armed delete. */
export function useTreeSelection() {
  const [selecting, setSelecting] = useState(false);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [armed, setArmed] = useState(false);
  // The bulk delete's progress while it runs.
  const [bulk, setBulk] = useState<{ done: number; total: number } | null>(null);
  const toggle = (path: string) => {
    setArmed(false);
    setChecked((now) => {
      const next = new Set(now);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  };
  const leaveSelection = () => {
    setSelecting(false);
    setChecked(new Set());
    setArmed(false);
  };
  return { selecting, setSelecting, checked, setChecked, armed, setArmed, bulk, setBulk, toggle, leaveSelection };
}

/** Every path the tree holds, folders' contents included, in the tree's order. */
export function allPaths(children: readonly TreeNode[]): string[] {
  const paths: string[] = [];
  const walk = (nodes: readonly TreeNode[]) => {
    for (const n of nodes) {
      paths.push(n.path);
      if (n.isDir && n.children) walk(n.children);
    }
  };
  walk(children);
  return paths;
}

interface BarProps {
  selection: ReturnType<typeof useTreeSelection>;
  /** Every path of the tree, for "Select all". */
  everything: string[];
  /** Whether any checked item may be locked by the person. */
  lockable: boolean;
  store: ReturnType<typeof useAppStore>;
  api: TreeHandle;
  guard: VaultGuard;
  registry(): ChannelRegistry | null;
  registryForChange(): Promise<ChannelRegistry | null>;
  locks: LockShare[];
  idOfPath(path: string): string | undefined;
  me: string | null;
  fail(what: string, toast: string): (error: unknown) => void;
}

/** The selection's bar above the rows, shown while selecting. */
export function SelectionBar(props: BarProps) {
  const { selection, everything, lockable, store, api, guard, registry, registryForChange, locks, idOfPath, me, fail } =
    props;
  const { checked, setChecked, armed, setArmed, bulk, setBulk, leaveSelection } = selection;
  const allChecked = everything.length > 0 && everything.every((p) => checked.has(p));

  const deleteSelected = async () => {
    const items = [...checked]
      .map((path) => api.current?.get(path)?.data)
      .filter((n): n is TreeNode => n !== undefined && n !== null);
    setBulk({ done: 0, total: items.length });
    const sync = await registryForChange();
    const outcome = await bulkDelete(items, sync, guard, (done, total) => setBulk({ done, total }));
    const words = bulkDeleteWords(outcome);
    if (words !== undefined) notify(words, "error");
    const state = store.getState();
    let nextOrder = state.itemOrder;
    for (const path of outcome.deleted) nextOrder = removeFromOrder(nextOrder, path);
    state.setItemOrder(nextOrder);
    state.pruneTabs(outcome.deleted);
    const open = store.getState().openNote?.path;
    if (open !== undefined && outcome.deleted.some((p) => isAtOrBelow(open, p))) store.getState().closeNote();
    await store.getState().refreshTree([...new Set(outcome.deleted.map(parentOf))]);
    await store.getState().refreshTitles();
    setBulk(null);
    leaveSelection();
  };

  /** Locks (or unlocks) each selected item the registry knows. */
  const lockSelected = async (lock: boolean) => {
    const state = store.getState();
    const sync = registry();
    for (const path of checked) {
      const node = api.current?.get(path)?.data;
      const id = node?.isDir ? sync?.folderIdOf?.(path) : sync?.docIdOf(path);
      if (node === undefined || node === null || id === undefined) continue;
      const own = locks.find((l) => l.resourceId === id);
      try {
        if (lock && own === undefined && lockOver(path, locks, idOfPath, me) !== "vault")
          await state.createLock(node.isDir ? "folder" : "file", id, null);
        if (!lock && own !== undefined) await state.removeLock(own.id);
      } catch (error) {
        console.warn(lock ? "bulk lock failed" : "bulk unlock failed", error);
      }
    }
  };

  return (
    <div className="tree-selection-bar" role="toolbar" aria-label="Selection">
      <input
        type="checkbox"
        aria-label={allChecked ? "Clear selection" : "Select all"}
        checked={allChecked}
        onChange={() => {
          setArmed(false);
          setChecked(allChecked ? new Set() : new Set(everything));
        }}
      />
      <span className="tree-selection-count">{checked.size} selected</span>
      {checked.size > 0 && bulk === null ? (
        <>
          {lockable ? (
            <>
              <button type="button" onClick={() => void lockSelected(true)}>
                Lock selected
              </button>
              <button type="button" onClick={() => void lockSelected(false)}>
                Unlock selected
              </button>
            </>
          ) : null}
          <button
            type="button"
            className={armed ? "danger armed" : "danger"}
            aria-label={armed ? "Confirm delete" : undefined}
            onClick={() =>
              armed ? void deleteSelected().catch(fail("bulk delete failed", "Couldn't delete them")) : setArmed(true)
            }
          >
            {armed ? `Delete ${checked.size}? Click to confirm` : "Delete selected"}
          </button>
        </>
      ) : null}
      {bulk !== null ? (
        <span className="tree-bulk-progress">
          Deleting {bulk.done} of {bulk.total}…
          <progress value={bulk.done} max={bulk.total} />
        </span>
      ) : null}
    </div>
  );
}
