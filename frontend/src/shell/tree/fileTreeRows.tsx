/**
 * The file tree's rows: what each row shows (colour, sort tag, lock, sync badge and viewers, the
 * selection's checks) as the looks its content reads, the renderer of a row's box with its clicks,
 * pointer press and menu, and what a click or Enter on a row does. Calls the badges' rules, the
 * store and the note opening; the tree hands it its drags, menus and selection.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { NodeApi, RowRendererProps } from "react-arborist";
import { fileTypesOf } from "../../native/fileTypes";
import type { TreeNode } from "../../rules/treeOrder";
import { treeSortModes, type TreeSortMode } from "../../rules/treeSort";
import type { ClickSwallow } from "../common/clickSwallow";
import type { DropTarget } from "./fileTreeOps";
import { isAtOrBelow, opensFromTree, parentOf, shownName } from "./fileTreeOps";
import type { RowLooks } from "./FileTreeRow";
import { folderSortOf, type FolderSorts } from "./folderSorts";
import { openRowTakingKeys } from "../keys/keysAhead";
import type { MenuAnchor } from "../menus/menuPlacement";
import { insertionHook } from "../pane/insertionHook";
import { personInputs } from "../keys/personInputs";
import type { useAppStore } from "../common/storeContext";
import {
  folderSyncTitle,
  lockOver,
  MappedNotes,
  noteSyncTitle,
  syncIndex,
  unlistedNotes,
  viewersFrom,
  viewersOf,
  waveProgress,
  type LockShare,
  type SyncIndex,
} from "./treeBadges";
import { useViewerProfiles } from "./viewerProfiles";
import type { AppState, TreeRoot } from "../../store/appStateTypes";
import type { TreeHandle } from "./fileTreeWidget";

interface LooksInputs {
  tree: TreeRoot | null;
  syncOn: boolean;
  syncStatus: string;
  docIds: AppState["docIdByPath"];
  docIdPatch: AppState["docIdPatch"];
  docStates: AppState["docSyncState"];
  statesPatch: AppState["docSyncPatch"];
  presence: AppState["vaultPresence"];
  colours: Record<string, string>;
  openingPath: string | null;
  folderSorts: FolderSorts;
  mode: TreeSortMode;
  folderIdOf(path: string): string | undefined;
  channelKey: string | null;
  locks: LockShare[];
  idOfPath(path: string): string | undefined;
  me: string | null;
  selecting: boolean;
  checked: ReadonlySet<string>;
  toggle(path: string): void;
  /** Opens a row's menu from its "···" button. */
  more(node: TreeNode, button: HTMLElement): void;
}

/** The looks of the tree's rows at this render, kept also in their `latest` for the rows' actions. */
export function useRowLooks(inputs: LooksInputs): RowLooks {
  const { tree, syncOn, syncStatus, docIds, docIdPatch, docStates, statesPatch, presence, colours } = inputs;
  const { openingPath, folderSorts, mode, folderIdOf, channelKey, locks, idOfPath, me } = inputs;
  const { selecting, checked, toggle, more } = inputs;
  const looksRef = useRef<RowLooks>(null!);
  // Row badges: the sync index only while sync runs in a state that reports, locks and viewers.
  const reporting = syncOn && !["offline", "connecting", "error", "no-access", "stopped"].includes(syncStatus);
  // Notes in folders not listed yet count from the registry's map, kept grouped by its changes.
  const [mappedNotes] = useState(() => new MappedNotes());
  const mapped = useMemo(() => mappedNotes.follow(docIds, docIdPatch), [mappedNotes, docIds, docIdPatch]);
  const unlisted = useMemo(
    () => (reporting && tree !== null ? unlistedNotes(tree.children, mapped) : undefined),
    [reporting, tree, mapped],
  );
  const index = useMemo<SyncIndex | null>(
    () =>
      reporting && tree !== null
        ? syncIndex(tree.children, (p) => docIds.get(p), docStates, unlisted, statesPatch)
        : null,
    [reporting, tree, docIds, docStates, unlisted, statesPatch],
  );
  const waves = useRef(new Map<string, number>());
  useEffect(() => waves.current.clear(), [channelKey, reporting]);
  // The viewed notes' paths, found once per change rather than per closed folder's row.
  const people = useMemo(() => viewersFrom(Array.isArray(presence) ? presence : []), [presence]);
  useViewerProfiles(people);
  const viewed = useMemo(() => {
    const wanted = new Set(people.map((p) => p.docId));
    const paths = new Map<string, string>();
    if (wanted.size > 0) for (const [path, id] of docIds) if (wanted.has(id)) paths.set(id, path);
    return paths;
  }, [people, docIds]);
  const looks: RowLooks = {
    colours,
    opening: openingPath,
    sortTag: (path) => {
      const own = folderSortOf(folderSorts, path, folderIdOf);
      return own === undefined || own === mode ? undefined : treeSortModes.find((m) => m.id === own)!.short;
    },
    lock: (path) => lockOver(path, locks, idOfPath, me),
    badge: (node) => {
      if (index === null) return undefined;
      if (!node.isDir) {
        const state = index.notes.get(node.path);
        return state === undefined ? undefined : { state, title: noteSyncTitle[state] };
      }
      const sums = index.folders.get(node.path);
      if (sums === undefined || sums.total === 0) return undefined;
      const progress = waveProgress(waves.current, node.path, sums);
      const quiet = sums.state === "synced" || sums.state === "error";
      return { state: sums.state, title: folderSyncTitle(sums), progress: quiet ? undefined : progress };
    },
    viewers: (node, open) => {
      if (viewed.size === 0) return undefined;
      const ids = !node.isDir
        ? [docIds.get(node.path)]
        : open
          ? []
          : [...viewed].filter(([, path]) => isAtOrBelow(path, node.path)).map(([id]) => id);
      return viewersOf(
        ids.filter((id) => id !== undefined),
        people,
      );
    },
    selecting,
    checked,
    toggle,
    more,
    latest: looksRef,
  };
  looksRef.current = looks;
  return looks;
}

interface ActivateInputs {
  store: ReturnType<typeof useAppStore>;
  wrap: { current: HTMLElement | null };
  /** The key of the channel's vault, for the file types the tree opens. */
  vaultKey: string | undefined;
  selecting: boolean;
  toggle(path: string): void;
}

/** Acts on a row as a click or Enter does; answers whether it opened the row's note. */
export function rowActivation({ store, wrap, vaultKey, selecting, toggle }: ActivateInputs) {
  return (node: NodeApi<TreeNode>): boolean => {
    if (selecting && !node.data.isDir) {
      toggle(node.data.path);
      return false;
    }
    if (node.data.isDir) {
      node.toggle();
      return false;
    }
    if (node.data.isLink === true || !opensFromTree(node.data.path, fileTypesOf(vaultKey))) return false;
    const path = node.data.path;
    // The open note's editor stays as it is: the keyboard goes to it, as an opening's does.
    const again = store.getState().openNote?.path === path;
    // Keys typed on the row until the note's editor takes the keyboard are for the note.
    void (again ? store.getState().openNoteByPath(path) : openRowTakingKeys(store, path))
      .then(() => {
        // Only while the keyboard is still on this row: a rename field opened with F2 meanwhile,
        // a menu or another row keeps it.
        const active = document.activeElement;
        const stillOnRow =
          active instanceof HTMLElement &&
          active.matches(".tree-row") &&
          active.dataset.treePath === path &&
          (wrap.current?.contains(active) ?? false);
        if (again && stillOnRow && store.getState().openNote?.path === path && insertionHook()?.editable())
          insertionHook()?.focus();
      })
      .catch((e) => console.warn("[tree] open failed", e));
    return true;
  };
}

interface RowInputs {
  store: ReturnType<typeof useAppStore>;
  api: TreeHandle;
  looksRef: RowLooks["latest"];
  drop: DropTarget;
  dragging: string[];
  selecting: boolean;
  checked: ReadonlySet<string>;
  swallowClick: { current: ClickSwallow };
  armDrag(event: ReactPointerEvent, node: TreeNode): void;
  activate(node: NodeApi<TreeNode>): boolean;
  openMenu(anchor: MenuAnchor, node: TreeNode | null, opener: HTMLElement | null): void;
}

/** The renderer of a row's box, drawn anew when the drag, the selection or the store change. */
export function useRowRenderer(inputs: RowInputs) {
  const { store, api, drop, dragging, selecting, checked, swallowClick, armDrag, activate, openMenu } = inputs;
  const looksRef = inputs.looksRef;
  // The last click on a row, with the count of the person's presses then (see `personInputs`).
  const lastClick = useRef<{ path: string; at: number; inputs: number } | null>(null);
  return useCallback(
    ({ node, attrs, innerRef, children }: RowRendererProps<TreeNode>) => {
      const path = node.data.path;
      const classes = ["tree-row"];
      if (node.data.isDir) classes.push("is-dir");
      if (store.getState().openNote?.path === path) classes.push("selected");
      if (looksRef.current.opening === path) classes.push("opening");
      if (store.getState().revealedPath === path) classes.push("revealed");
      if (node.isFocused) classes.push("is-focused");
      if (drop?.kind === "into" && drop.folder === path) classes.push("drop-target");
      if (dragging.includes(path)) classes.push("dragging");
      if (checked.has(path)) classes.push("checked");
      return (
        <div
          {...attrs}
          // A note's row neither opens nor closes: without the flag a screen reader calls it collapsed.
          aria-expanded={node.data.isDir ? attrs["aria-expanded"] : undefined}
          // As wide as the sidebar, not as its longest name: a long name ends in an ellipsis and the
          // row's "···" button stays in view, instead of both running past the sidebar's edge.
          style={{ ...attrs.style, minWidth: 0 }}
          ref={innerRef}
          className={classes.join(" ")}
          data-tree-path={path}
          data-path={path}
          data-tree-dir={node.data.isDir ? path : parentOf(path)}
          data-tree-isdir={node.data.isDir ? "1" : "0"}
          aria-label={shownName(node.data)}
          onFocus={(e) => e.stopPropagation()}
          onPointerDown={(e) => armDrag(e, node.data)}
          onMouseDown={(e) => {
            if (e.detail > 1) e.preventDefault();
          }}
          onClick={(e) => {
            if (swallowClick.current.take()) return;
            if (e.detail > 1) return;
            const now = performance.now();
            const inputs = personInputs();
            const last = lastClick.current;
            lastClick.current = { path, at: now, inputs };
            // Two clicks on the row start its rename only one right after the other: with a press
            // or a key between them (a link followed in the note) the second is a click of its
            // own and opens the row's note, where it started renaming the row.
            const second = last !== null && last.path === path && inputs === last.inputs + 1;
            if (second && now - last.at < 180) return void node.edit();
            // The note's asks go out first; the tree's focus (a redraw) comes after. A row whose
            // note opens is scrolled fully into view by the reveal once the note shows: scrolled
            // here too, the list's layout was read in the click, before the note's text could show.
            if (activate(node)) api.current?.focus(node, { scroll: false });
            else node.focus();
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            openMenu({ x: e.clientX, y: e.clientY }, node.data, e.currentTarget);
          }}
        >
          {children}
        </div>
      );
    },
    // The row's look depends on these; the store's other keys are read at render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [drop, dragging, store, selecting, checked],
  );
}
