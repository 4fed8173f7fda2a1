/**
 * The sidebar's file tree of the channel on screen, assembled: a virtual list (react-arborist,
 * fixed rows) over the store's tree in the tree's order and per-folder sort modes, sized to its
 * region. It owns the tree's shared state (the open menu, the delete asked for, the share dialog,
 * the folder sorts) and hands it to the modules that own each behaviour: the rows and their looks
 * (fileTreeRows), the keys (fileTreeKeys), drag and drop (fileTreeDrag), rename fields
 * (fileTreeFields), menus (fileTreeMenus), delete and the refocus after it (FileTreeDelete), the
 * keyboard's rescue (fileTreeFocus), selection (FileTreeSelection), the header (FileTreeHead) and
 * the changes all of them make (fileTreeChanges). The tree updates in place: the store puts changed
 * folders' children where they were, and a folder's sorted children are reused while unchanged.
 */
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Tree, type TreeApi } from "react-arborist";
import { sameButEditTimes, type TreeNode } from "../../rules/treeOrder";
import { isTreeSortMode, treeSorter, type TreeSortMode } from "../../rules/treeSort";
import { notify } from "../../bridge/notices";
import { shownName } from "./fileTreeOps";
import type { MenuAnchor } from "../menus/menuPlacement";
import { ShellMenu } from "../menus/ShellMenu";
import { useApp, useAppStore } from "../common/storeContext";
import { useOpeningShown } from "../pane/openingShown";
import { markTreePainted } from "./treePainted";
import {
  channelSortKey,
  folderSortOf,
  loadFolderSorts,
  rekeyFolderSorts,
  saveFolderSorts,
  withFolderSort,
  type FolderSorts,
} from "./folderSorts";
import { channelIdOnScreen } from "../../store/serverScope";
import type { TreeRoot } from "../../store/appStateTypes";
import { lockOver, managesOnScreen, type LockShare } from "./treeBadges";
import { CalmTimes } from "./calmTimes";
import { LooksContext, RowContent } from "./FileTreeRow";
import type { ShareTarget } from "../share/ShareDialog";
import { treeChanges } from "./fileTreeChanges";
import { DeleteConfirm, rowAfterRemoving, useRefocusAfterDelete } from "./FileTreeDelete";
import { useTreeDrag } from "./fileTreeDrag";
import { useRenameFields, useFieldsLeaveWithRows } from "./fileTreeFields";
import { useFirstRowTakesKeyboard, useTreeKeepsKeyboard } from "./fileTreeFocus";
import { FileTreeHead } from "./FileTreeHead";
import { useTreeKeys } from "./fileTreeKeys";
import { anchorBelow, treeMenus, type MenuState } from "./fileTreeMenus";
import { rowActivation, useRowLooks, useRowRenderer } from "./fileTreeRows";
import { allPaths, SelectionBar, useTreeSelection } from "./FileTreeSelection";
import { closeOnlyOwnField, editRow, handBackOnlyToTree, openTheWayTo } from "./fileTreeWidget";
import { isBusyPhase } from "../../bridge/vaultScopes";

const ShareDialog = lazy(() => import("../share/ShareDialog"));

// A number for each value of the sort's inputs met (by identity), for the sorted lists' stamps.
let valuesMet = 0;
const numbers = new WeakMap<object, number>();
function turnOf(value: object): number {
  let turn = numbers.get(value);
  if (turn === undefined) numbers.set(value, (turn = ++valuesMet));
  return turn;
}

const ROW = 32;
const GUESSED_SIZE = { width: 240, height: 400 };
const HEAD = 34;
const BAR = 36;

/** The tree of the channel on screen. */
export function FileTree() {
  const store = useAppStore();
  const sortSetting = useApp((s) => s.treeSort);
  const [folderSorts, setFolderSorts] = useState<FolderSorts>({});
  // Where no folder is sorted by edit times, a tree whose only change is an edit time (a note
  // saved while it is typed in) leaves the tree on screen as it is.
  const byEditTime = sortSetting === "recent" || Object.values(folderSorts).includes("recent");
  // The store's tree last looked at, and the tree shown for it (compared once, not on every change).
  const seen = useRef<{ from: TreeRoot | null; to: TreeRoot | null }>({ from: null, to: null });
  const tree = useApp((s) => {
    if (byEditTime || s.tree === null) return s.tree;
    const { from, to } = seen.current;
    if (s.tree === from) return to;
    const kept = to !== null && sameButEditTimes(to, s.tree) ? to : s.tree;
    seen.current = { from: s.tree, to: kept };
    return kept;
  });
  const vault = useApp((s) => s.vault);
  const order = useApp((s) => s.itemOrder);
  const colours = useApp((s) => s.itemColors);
  const addedAt = useApp((s) => s.noteAddedAt);
  const docIds = useApp((s) => s.docIdByPath);
  const docIdPatch = useApp((s) => s.docIdPatch);
  const frozen = useApp((s) => s.rootFrozen);
  const reveal = useApp((s) => s.revealRequest);
  const mode: TreeSortMode = isTreeSortMode(sortSetting) ? sortSetting : "name";

  const wrap = useRef<HTMLDivElement>(null);
  const api = useRef<TreeApi<TreeNode> | undefined>(undefined);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [sortMenu, setSortMenu] = useState<HTMLElement | null>(null);
  const [deleting, setDeleting] = useState<TreeNode | null>(null);
  const { refocus, handingOn } = useRefocusAfterDelete(deleting, wrap, api);
  const [sharing, setSharing] = useState<ShareTarget | null>(null);
  const [anyOpen, setAnyOpen] = useState(false);
  const selection = useTreeSelection();
  const { selecting, checked } = selection;
  const docStates = useApp((s) => s.docSyncState);
  const statesPatch = useApp((s) => s.docSyncPatch);
  const syncStatus = useApp((s) => s.syncStatus);
  const syncOn = useApp((s) => s.syncEnabled);
  const locksValue = useApp((s) => s.locks);
  const presence = useApp((s) => s.vaultPresence);
  const me = useApp((s) => s.session?.user?.id ?? null);
  const openingPath = useOpeningShown();

  // The list takes the size of its region; the region first shows once the tree has loaded.
  const treeShown = tree !== null;
  useEffect(() => {
    if (!treeShown) return;
    // A callback of the frame after the one that drew the rows runs once those are painted.
    let id = requestAnimationFrame(() => (id = requestAnimationFrame(markTreePainted)));
    return () => cancelAnimationFrame(id);
  }, [treeShown]);
  useTreeKeepsKeyboard(treeShown, wrap, store, handingOn);
  // The list is first drawn at its region's size, measured before that frame is painted: drawn
  // at a guess and again once the region reported its size, its rows showed narrow and short for a
  // frame and were all drawn twice. A page without layout (tests) draws it at the guess.
  useLayoutEffect(() => {
    const el = wrap.current;
    if (el === null) return;
    const sizeTo = (width: number, height: number) =>
      setSize((was) => (was !== null && was.width === width && was.height === height ? was : { width, height }));
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) sizeTo(box.width, box.height);
    else setSize((was) => was ?? GUESSED_SIZE);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      if (width > 0 && height > 0) sizeTo(width, height);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [treeShown]);

  const registry = () => {
    const sync = store.parts.screenSync;
    return sync.isEnabled() ? sync.registry() : null;
  };
  const folderIdOf = (path: string) => registry()?.folderIdOf?.(path);
  // A rename, move, delete or new folder made while the channel's sync starts waits for the start
  // and then goes through the registry: made on disk alone meanwhile, the start took it for deletes.
  const registryForChange = async () => {
    const sync = store.parts.screenSync;
    return sync.registryForChange ? sync.registryForChange() : registry();
  };

  // Folder sort overrides, reloaded when the channel changes; path keys become id keys once known.
  // The channel's id may come from the folders bound here (local storage): read again only when the
  // channel, the server or sync changes, which is when a folder is bound, not at every render.
  const serverUrl = useApp((s) => s.serverUrl);
  const channelKey = useMemo(
    () => (vault === null ? null : channelSortKey(channelIdOnScreen(store.getState()), vault.path)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [vault, serverUrl, syncOn, store],
  );
  useEffect(() => setFolderSorts(channelKey === null ? {} : loadFolderSorts(channelKey)), [channelKey]);
  useEffect(() => {
    if (channelKey === null) return;
    const next = rekeyFolderSorts(folderSorts, folderIdOf);
    if (next === folderSorts) return;
    saveFolderSorts(channelKey, next);
    setFolderSorts(next);
    // Folder ids become known as the registry learns them, which the tree and the map follow.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelKey, folderSorts, tree, docIds]);
  const setFolderSort = (path: string, folderMode: TreeSortMode | null) => {
    if (channelKey === null) return;
    const next = withFolderSort(folderSorts, path, folderMode, folderIdOf);
    saveFolderSorts(channelKey, next);
    setFolderSorts(next);
  };
  const modeOf = (folder: string): TreeSortMode =>
    folder === "" ? mode : (folderSortOf(folderSorts, folder, folderIdOf) ?? mode);

  const sorter = useMemo(treeSorter, []);
  // A folder's sorted children are reused while the sort's inputs stay the same values: the manual
  // order, and the notes' added times where a folder is sorted by them.
  const byAdded = mode === "added" || Object.values(folderSorts).includes("added");
  // Sorted by times, the times hold still while the pointer is inside the tree or a sync run
  // moves notes; leaving the tree, or the window losing the focus, lets them go.
  const [looking, setLooking] = useState(false);
  useEffect(() => {
    const away = () => setLooking(false);
    window.addEventListener("blur", away);
    return () => window.removeEventListener("blur", away);
  }, []);
  const runPhase = useApp((s) => s.syncProgress?.phase);
  const byTimes = mode !== "name" || Object.values(folderSorts).some((m) => m !== "name");
  const calmNow = byTimes && (looking || (runPhase !== undefined && isBusyPhase(runPhase)));
  const [calm] = useState(() => new CalmTimes());
  const data = useMemo(() => {
    if (tree === null) return [];
    calm.sortedBy(mode, folderSorts);
    calm.hold(calmNow);
    const inputs = {
      order,
      addedAt: (path: string) => {
        const id = docIds.get(path);
        return calm.of(`added:${path}`, id === undefined ? undefined : addedAt[id]);
      },
      modified: (node: TreeNode) =>
        calm.of(`modified:${node.path}`, (node as TreeNode & { modified?: number }).modified),
    };
    const added = byAdded ? `${turnOf(docIds)}.${turnOf(addedAt)}` : "";
    return sorter(tree.children, "", modeOf, inputs, `${mode}|${turnOf(order)}|${added}|${calm.releases}`);
    // modeOf reads the overrides, listed here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tree, order, mode, docIds, addedAt, sorter, folderSorts, byAdded, calm, calmNow]);

  useFirstRowTakesKeyboard(api, wrap, data);

  const guard = vault?.epoch ?? null;

  const fail = (what: string, toast: string) => (error: unknown) => {
    console.warn(what, error);
    notify(toast, "error");
  };
  const changes = treeChanges({
    store,
    api,
    guard,
    frozen,
    registryForChange,
    fail,
    deleted: (after, gone) => (refocus.current = after === null ? null : { to: after, gone }),
    rowAfter: (path) => rowAfterRemoving(api.current, path),
  });
  const fields = useRenameFields({ api, store, rename: changes.rename, fail });
  useFieldsLeaveWithRows(api, data, fields);

  const locks = (Array.isArray(locksValue) ? locksValue : []) as LockShare[];
  const idOfPath = (path: string) => docIds.get(path) ?? folderIdOf(path);
  const openMenu = (anchor: MenuAnchor, node: TreeNode | null, opener: HTMLElement | null) =>
    setMenu({ anchor, node, opener });
  const looks = useRowLooks({
    tree,
    syncOn,
    syncStatus,
    docIds,
    docIdPatch,
    docStates,
    statesPatch,
    presence,
    colours,
    openingPath,
    folderSorts,
    mode,
    folderIdOf,
    channelKey,
    locks,
    idOfPath,
    me,
    selecting,
    checked,
    toggle: selection.toggle,
    more: (node, button) => openMenu(anchorBelow(button), node, button),
  });

  // A folder shown open whose children are not loaded asks for them: the tree listed again under
  // it, a folder came back at a path that was open, or a folder kept open through a rename showed
  // as the folder around it opened. An open folder never shows without its rows.
  const loadingOpen = useRef(new Set<string>());
  const loadShownOpen = useCallback(() => {
    for (const node of api.current?.visibleNodes ?? []) {
      const { path, isDir, childrenLoaded } = node.data;
      if (!isDir || childrenLoaded || !node.isOpen || loadingOpen.current.has(path)) continue;
      loadingOpen.current.add(path);
      void store
        .getState()
        .loadChildren(path)
        .catch((e) => console.warn("[tree] load failed", e))
        .finally(() => loadingOpen.current.delete(path));
    }
  }, [store]);
  useEffect(loadShownOpen, [data, loadShownOpen]);

  // Reveal: open the ancestors, scroll to the node, start renaming it when asked.
  useEffect(() => {
    if (reveal === null) return;
    let live = true;
    let handle = 0;
    void openTheWayTo(api, store.getState().loadChildren, reveal.path, () => live).then((node) => {
      if (node === null || !live) return;
      handle = requestAnimationFrame(() => {
        api.current?.scrollTo(reveal.path);
        if (reveal.edit) editRow(api.current, reveal.path);
        store.getState().setRevealedPath(reveal.path);
        setTimeout(() => store.getState().setRevealedPath(null), 1000);
      });
    });
    return () => {
      live = false;
      cancelAnimationFrame(handle);
    };
  }, [reveal, store]);

  const { drop, dragging, dropActive, armDrag, swallowClick } = useTreeDrag({
    wrap,
    api,
    store,
    guard,
    headHeight: HEAD,
    selecting,
    changes,
    fail,
  });

  const activate = rowActivation({ store, wrap, vaultKey: vault?.key, selecting, toggle: looks.toggle });
  const { onKeyDown, onKeyDownCapture } = useTreeKeys({
    wrap,
    api,
    selecting,
    toggle: looks.toggle,
    activate,
    openMenu,
    startDelete: setDeleting,
  });

  const onToggle = (id: string) => {
    const node = api.current?.get(id);
    // A folder known to be empty is read again too: a note may have come into it since.
    if (node?.isOpen && (!node.data.childrenLoaded || (node.data.children?.length ?? 0) === 0)) {
      void store
        .getState()
        .loadChildren(id)
        .catch((e) => console.warn("[tree] load failed", e));
    }
    requestAnimationFrame(() => {
      setAnyOpen((api.current?.visibleNodes ?? []).some((n) => n.isOpen));
      loadShownOpen();
    });
  };

  const Row = useRowRenderer({
    store,
    api,
    looksRef: looks.latest,
    drop,
    dragging,
    selecting,
    checked,
    swallowClick,
    armDrag,
    activate,
    openMenu,
  });

  const manages = () => managesOnScreen(store.getState());

  if (tree === null) return null;

  const menus = treeMenus({
    store,
    vaultPath: vault?.path,
    frozen,
    order,
    colours,
    folderSorts,
    mode,
    folderIdOf,
    setFolderSort,
    registry,
    manages,
    changes,
    fail,
    rename: (path) => editRow(api.current, path),
    share: setSharing,
    startDelete: setDeleting,
  });

  const listHeight = size === null ? 0 : Math.max(ROW, size.height - HEAD - (selecting ? BAR : 0));
  const everything = selecting ? allPaths(tree.children) : [];
  const lockable = syncOn && manages() && [...checked].some((p) => lockOver(p, locks, idOfPath, me) !== "vault");
  const dropLine =
    drop?.kind === "line" && wrap.current
      ? { top: drop.lineTop - wrap.current.getBoundingClientRect().top - 1, left: 16 + drop.depth * 14 }
      : null;

  return (
    <div
      ref={wrap}
      className={`file-tree${dragging.length > 0 ? " row-dragging" : ""}${dropActive ? " drop-active" : ""}`}
      onKeyDownCapture={onKeyDownCapture}
      onKeyDown={onKeyDown}
      onPointerEnter={() => byTimes && setLooking(true)}
      onPointerLeave={() => setLooking(false)}
      onContextMenu={(e) => {
        if (
          (e.target as Element).closest(
            ".tree-row, .filetree-head, .tree-selection-bar, [role='menu'], .modal-backdrop",
          )
        )
          return;
        e.preventDefault();
        openMenu({ x: e.clientX, y: e.clientY }, null, e.currentTarget as HTMLElement);
      }}
    >
      <FileTreeHead
        api={api}
        frozen={frozen}
        mode={mode}
        anyOpen={anyOpen}
        setAnyOpen={setAnyOpen}
        sortMenu={sortMenu}
        setSortMenu={setSortMenu}
        selection={selection}
        changes={changes}
        fail={fail}
      />
      {selecting ? (
        <SelectionBar
          selection={selection}
          everything={everything}
          lockable={lockable}
          store={store}
          api={api}
          guard={guard}
          registry={registry}
          registryForChange={registryForChange}
          locks={locks}
          idOfPath={idOfPath}
          me={me}
          fail={fail}
        />
      ) : null}
      {tree.children.length === 0 ? <p className="filetree-empty">No notes yet</p> : null}
      <LooksContext.Provider value={looks}>
        {size === null ? null : (
          <Tree<TreeNode>
            ref={(tree) => {
              api.current = tree ?? undefined;
              if (tree) {
                handBackOnlyToTree(tree, wrap);
                closeOnlyOwnField(tree, fields.fieldLeft);
              }
            }}
            data={data}
            idAccessor="path"
            childrenAccessor={(d) => (d.isDir ? (d.children ?? []) : null)}
            width={size.width}
            height={listHeight}
            rowHeight={ROW}
            indent={14}
            disableDrag
            disableDrop
            disableMultiSelection
            openByDefault={false}
            onToggle={onToggle}
            onRename={fields.onRename}
            renderRow={Row}
            aria-label="Files"
          >
            {RowContent}
          </Tree>
        )}
      </LooksContext.Provider>
      {dropLine ? (
        <div className="drop-cursor" style={{ transform: `translate(${dropLine.left}px, ${dropLine.top}px)` }} />
      ) : null}
      {menu ? (
        <ShellMenu
          label={menu.node ? `Actions for ${shownName(menu.node)}` : "Tree actions"}
          className="tree-menu"
          entries={menus.entries(menu)}
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
        />
      ) : null}
      {sortMenu ? (
        <ShellMenu
          label="Sort notes by"
          entries={[
            ...menus.sortEntries(),
            { kind: "note", label: "Folders and notes you've dragged into place keep their position." },
          ]}
          anchor={anchorBelow(sortMenu)}
          opener={sortMenu}
          close={() => setSortMenu(null)}
          inside={[sortMenu]}
        />
      ) : null}
      {sharing ? (
        <Suspense fallback={null}>
          <ShareDialog target={sharing} onClose={() => setSharing(null)} />
        </Suspense>
      ) : null}
      {deleting ? (
        <DeleteConfirm
          node={deleting}
          guard={guard}
          onClose={() => setDeleting(null)}
          onConfirm={(onCopied) => changes.confirmDelete(deleting, onCopied)}
        />
      ) : null}
    </div>
  );
}
