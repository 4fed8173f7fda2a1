/**
 * The sidebar's file tree of the channel on screen: a virtual list (react-arborist, fixed rows)
 * over the store's tree in the tree's order, with its header tools, inline rename, a context menu
 * reachable from the keyboard (export through the save or folder dialog, the share dialog loaded
 * on demand), the delete confirmation and its own pointer drag that moves notes
 * and folders through the channel's registry, a selection mode for deleting and locking many at
 * once, per-folder sort modes, and each row's lock, sync and viewer badges. The tree updates in
 * place: the store puts changed
 * folders' children where they were, and a folder's sorted children are reused while unchanged.
 */
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { Tree, type NodeApi, type RowRendererProps, type TreeApi } from "react-arborist";
import { openChannelLabel, fileManagerLabel, revealPath } from "../native/shellHelpers";
import { pickFiles, pickFolder } from "../native/commands";
import { onDragDrop } from "../native/events";
import { fileTypesOf } from "../native/fileTypes";
import { itemColourPalette } from "../rules/itemColours";
import {
  placeInOrder,
  foldersOnlyOrder,
  moveInOrder,
  removeFromOrder,
  renameInOrder,
  sameButEditTimes,
  findFolder,
  type TreeNode,
} from "../rules/treeOrder";
import { isTreeSortMode, treeSorter, treeSortModes, type TreeSortMode } from "../rules/treeSort";
import { notify } from "../bridge/notices";
import { attachTarget } from "./attachTarget";
import { makeNoteTakingKeys, openRowTakingKeys } from "./keysAhead";
import { insertionHook } from "./pane/insertionHook";
import { notePressed } from "./pane/pressedAhead";
import { ConfirmDialog } from "./ConsequenceConfirm";
import { attachDropped, importDropped } from "./droppedFiles";
import { ClickSwallow } from "./clickSwallow";
import { personInputs } from "./personInputs";
import {
  baseName,
  countFolder,
  deleteItem,
  dropTargetAt,
  exportItem,
  holdsText,
  isAtOrBelow,
  joinPath,
  makeNewFolder,
  opensFromTree,
  parentOf,
  pathProblem,
  renamedName,
  runMoves,
  shownName,
  type DropTarget,
  type FolderCount,
  type MoveOutcome,
  type RowBox,
} from "./fileTreeOps";
import { isContextMenuKey, type MenuAnchor } from "./menuPlacement";
import { ShellMenu, type MenuEntry } from "./ShellMenu";
import { useApp, useAppStore } from "./storeContext";
import { useOpeningShown } from "./openingShown";
import { TREE_FIRST_MS, markTreePainted, treePainted } from "./treePainted";
import { focusTreeIfLost } from "./focusHold";
import { holdingTyping } from "../editor/properties/typedAhead";
import {
  channelSortKey,
  folderSortOf,
  loadFolderSorts,
  rekeyFolderSorts,
  saveFolderSorts,
  withFolderSort,
  type FolderSorts,
} from "./folderSorts";
import { channelIdOnScreen } from "../store/serverScope";
import { isNetworkError } from "../server/serverClient";
import type { TreeRoot } from "../store/appState";
import { renameWithLinks } from "../store/keptLinks";
import { movedPath, onPathsMoved } from "../store/pathsMoved";
import {
  folderSyncTitle,
  lockOver,
  managesOnScreen,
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
import { bulkDelete, bulkDeleteWords } from "./treeSelection";
import { CalmTimes } from "./calmTimes";
import { useViewerProfiles } from "./viewerProfiles";
import { LooksContext, RowContent, carryField, typedInField, type FieldDraft, type RowLooks } from "./FileTreeRow";
import type { ShareTarget } from "./share/ShareDialog";

const ShareDialog = lazy(() => import("./share/ShareDialog"));

// A number for each value of the sort's inputs met (by identity), for the sorted lists' stamps.
let valuesMet = 0;
const numbers = new WeakMap<object, number>();
function turnOf(value: object): number {
  let turn = numbers.get(value);
  if (turn === undefined) numbers.set(value, (turn = ++valuesMet));
  return turn;
}

const ROW = 32;
/** How long a rename field whose row left the tree waits for a move that tells where the row went. */
const LATE_MOVE_MS = 3_000;
const GUESSED_SIZE = { width: 240, height: 400 };
const HEAD = 34;
const BAR = 36;
const LOCKED_TOP = "This channel's top level is locked. New notes and folders go inside a folder.";

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

/** Why a delete failed, in words: an unreachable server reads as offline, not as the browser's fetch text. */
const deleteFailure = (error: unknown) =>
  isNetworkError(error)
    ? "you are offline, so nothing was deleted. Try again when you are back online."
    : messageOf(error) || "nothing was deleted";

interface MenuState {
  anchor: MenuAnchor;
  node: TreeNode | null;
  opener: HTMLElement | null;
}

interface DragState {
  paths: string[];
  startX: number;
  startY: number;
  started: boolean;
}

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
  // The row that takes the keyboard once a deleted item's dialog has closed (the removed row had
  // it), while it is being handed on.
  const refocus = useRef<{ to: string; gone: string } | null>(null);
  const handingOn = useRef(false);
  // The paths whose rename runs now.
  const renaming = useRef(new Set<string>());
  // The rename field submitted last, until its rename's end has handed the keyboard on.
  const submitted = useRef<string | null>(null);
  // A rename field open on a row that moves with a rename of the row or its folder made elsewhere
  // (the person's own rename of the folder landing, a teammate's, a file followed on disk) follows
  // the row to its new path with what was typed. One whose row leaves the tree first waits a while
  // for such a move (the open note's follower of renames on disk may find where its folder went
  // after the tree has listed it), then closes with a line that its rename was not made.
  const followed = useRef<{ from: string; to: string } | null>(null);
  const waiting = useRef<{ at: string; typed: FieldDraft; line: string; timer: number } | null>(null);
  const fieldBusy = (at: string) => renaming.current.has(at) || submitted.current === at;
  /**
   * Once a field that closed with its row gone has told its line, the keyboard, left on the page's
   * body meanwhile, goes to the row at `path` (where the row went, if known) when the tree shows
   * it, else to the tree, for the arrows and Enter to go on working. Anywhere else the person put
   * it, it stays, as it does while keys are held for a note's editor.
   */
  const keysAfterLine = (path: string) => {
    const at = document.activeElement;
    if (holdingTyping() || (at !== null && at !== document.body)) return;
    if (api.current?.get(path) != null) api.current.focus(path);
    else focusTreeIfLost();
  };
  const followField = (at: string, typed: FieldDraft, from: string, to: string) => {
    const next = movedPath(at, from, to);
    carryField({ ...typed, path: next });
    followed.current = { from: at, to: next };
    const still = () => followed.current?.to === next;
    // A folder on the way that cannot be listed (moved on again, say) is a row that did not come.
    void openTheWayTo(api, store.getState().loadChildren, next, still)
      .catch(() => null)
      .then((node) => {
        if (!still()) return;
        if (node === null) {
          followed.current = null;
          carryField(null);
          if (api.current?.state.nodes.edit.id === at) api.current.reset();
          notify(notRenamed(typed.value, from !== at), "error");
          // After the tree's own hand-back of the keyboard, a task after the field closed.
          window.setTimeout(() => keysAfterLine(next));
          return;
        }
        api.current?.edit(next);
        // Once the field is drawn on the new row, the old row's field is gone for good.
        requestAnimationFrame(() => {
          if (still()) followed.current = null;
        });
      });
  };
  useEffect(
    () =>
      onPathsMoved((from, to) => {
        const left = waiting.current;
        if (left !== null && isAtOrBelow(left.at, from)) {
          window.clearTimeout(left.timer);
          waiting.current = null;
          return followField(left.at, left.typed, from, to);
        }
        const at = api.current?.state.nodes.edit.id ?? null;
        if (at === null || !isAtOrBelow(at, from) || fieldBusy(at)) return;
        const typed = typedInField(at);
        if (typed !== null) followField(at, typed, from, to);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store],
  );
  // The closing dialog hands the keyboard back to the deleted row, which the tree may still draw for
  // a frame or more; the tree's own focus mark gives no keyboard while the tree is blurred. So the
  // row that takes its place is focused itself once it is drawn and the deleted one gone, unless the
  // keyboard went somewhere of the person's meanwhile.
  useEffect(() => {
    const pending = refocus.current;
    if (deleting !== null || pending === null) return;
    refocus.current = null;
    const rowOf = (p: string) =>
      wrap.current?.querySelector<HTMLElement>(`.tree-row[data-tree-path="${CSS.escape(p)}"]`) ?? null;
    const onGone = (el: Element) =>
      el instanceof HTMLElement && el.matches(".tree-row") && isAtOrBelow(el.dataset.treePath ?? "", pending.gone);
    let id = 0;
    let frames = 60;
    const place = () => {
      handingOn.current = false;
      const at = document.activeElement;
      const lost = at === null || at === document.body || at.matches('[role="tree"]') || onGone(at) || !at.isConnected;
      if (!lost && !(at instanceof HTMLElement && at.dataset.treePath === pending.to)) return;
      const row = rowOf(pending.to);
      const goneStill = rowOf(pending.gone) !== null;
      if (row !== null && !goneStill) {
        if (api.current?.focusedNode?.id !== pending.to) api.current?.focus(pending.to, { scroll: false });
        if (document.activeElement !== row) row.focus({ preventScroll: true });
        return;
      }
      if (--frames <= 0) return;
      handingOn.current = true;
      id = requestAnimationFrame(place);
    };
    place();
    return () => {
      handingOn.current = false;
      cancelAnimationFrame(id);
    };
  }, [deleting]);
  const [sharing, setSharing] = useState<ShareTarget | null>(null);
  const [anyOpen, setAnyOpen] = useState(false);
  const [drop, setDrop] = useState<DropTarget>(null);
  const drag = useRef<DragState | null>(null);
  const dropRef = useRef<DropTarget>(null);
  const swallowClick = useRef(new ClickSwallow());
  // The last click on a row, with the count of the person's presses then (see `personInputs`).
  const lastClick = useRef<{ path: string; at: number; inputs: number } | null>(null);
  const [dragging, setDragging] = useState<string[]>([]);
  const [selecting, setSelecting] = useState(false);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [armed, setArmed] = useState(false);
  const [bulk, setBulk] = useState<{ done: number; total: number } | null>(null);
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
  // With no note open or opening, the keyboard fallen to the page's body comes to the tree: when
  // the channel shows (the start screen's tile that held it went away) and when the last note
  // closes (its tab or its editor went away). Not while keys are held for a note's editor (the
  // page reloaded itself, its note not open yet): the tree took those typed after it.
  useEffect(() => {
    if (!treeShown) return;
    let id = 0;
    // The editor may leave the page some frames after its note closed: looked at for 30 frames.
    const rescue = (frames = 30) => {
      cancelAnimationFrame(id);
      id = requestAnimationFrame(() => {
        const now = store.getState();
        if (now.openNote !== null || holdingTyping()) return;
        const moved = now.openingNotePath === null && focusTreeIfLost();
        if (!moved && frames > 1) rescue(frames - 1);
      });
    };
    // Looked for once the rows have been painted: focusing the tree lays the page out and draws
    // its rows again for the focused one, which held up the frame that first showed them.
    let live = true;
    void treePainted(TREE_FIRST_MS).then(() => live && rescue());
    const stop = store.subscribe((now, before) => {
      if (before.openNote !== null && now.openNote === null) rescue();
    });
    return () => {
      live = false;
      stop();
      cancelAnimationFrame(id);
    };
  }, [treeShown, store]);
  // A row that leaves the tree with the keyboard on it (the tree listed anew after a folder was
  // renamed on disk) drops the keyboard to the page's body: it comes to the tree instead, for the
  // arrows and Enter to go on working. Keys held for a note's editor leave it where it fell.
  useEffect(() => {
    const el = wrap.current;
    if (!treeShown || el === null) return;
    let id = 0;
    const left = (event: FocusEvent) => {
      const row = event.target;
      if (event.relatedTarget !== null || !(row instanceof HTMLElement) || !row.matches(".tree-row")) return;
      cancelAnimationFrame(id);
      id = requestAnimationFrame(() => {
        const at = document.activeElement;
        if (row.isConnected || !el.isConnected || holdingTyping() || handingOn.current) return;
        if (at !== null && at !== document.body) return;
        focusTreeIfLost();
      });
    };
    el.addEventListener("focusout", left);
    return () => {
      el.removeEventListener("focusout", left);
      cancelAnimationFrame(id);
    };
  }, [treeShown]);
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
  const calmNow =
    byTimes && (looking || runPhase === "registering" || runPhase === "uploading" || runPhase === "downloading");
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

  // A tree that took the keyboard while it had no rows has no row for the arrows to move from: once
  // rows show, the keyboard goes to the first, as when the tree takes the keyboard with rows. Keys
  // held for a note's editor leave it where it is.
  useEffect(() => {
    const tree = api.current;
    const box = wrap.current?.querySelector('[role="tree"]');
    if (tree === undefined || box == null || document.activeElement !== box || tree.focusedNode != null) return;
    if (!holdingTyping()) tree.onFocus();
  }, [data]);

  const guard = vault?.epoch ?? null;

  /** The rename field of the row at `at` closes with the row gone (see `followed`). */
  const fieldLeft = (at: string, value: string) => {
    if (followed.current?.from === at) return void skipHandBack(api.current);
    const shown = [...(api.current?.props.data ?? [])];
    if (fieldBusy(at) || findFolder(shown, at) !== undefined) return;
    const folder = parentOf(at);
    const line = notRenamed(value, folder !== "" && findFolder(shown, folder) === undefined);
    const before = waiting.current;
    if (before !== null) {
      window.clearTimeout(before.timer);
      notify(before.line, "error");
    }
    const typed = typedInField(at) ?? { path: at, value, start: value.length, end: value.length };
    const timer = window.setTimeout(() => {
      waiting.current = null;
      notify(line, "error");
      keysAfterLine(at);
    }, LATE_MOVE_MS);
    waiting.current = { at, typed, line, timer };
    // The keyboard waits where it fell for the field to come back.
    skipHandBack(api.current);
  };
  // A field whose row left the tree with no blur of its own to tell it closes all the same.
  useEffect(() => {
    const tree = api.current;
    const at = tree?.state.nodes.edit.id ?? null;
    if (tree === undefined || at === null || fieldBusy(at) || followed.current?.from === at) return;
    if (findFolder(data, at) !== undefined) return;
    const typed = typedInField(at);
    tree.reset();
    if (typed !== null) fieldLeft(at, typed.value);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data]);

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
  const locks = (Array.isArray(locksValue) ? locksValue : []) as LockShare[];
  const idOfPath = (path: string) => docIds.get(path) ?? folderIdOf(path);
  const looksRef = useRef<RowLooks>(null!);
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
    toggle: (path) => {
      setArmed(false);
      setChecked((now) => {
        const next = new Set(now);
        if (!next.delete(path)) next.add(path);
        return next;
      });
    },
    more: (node, button) => openMenu(anchorBelow(button), node, button),
    latest: looksRef,
  };
  looksRef.current = looks;
  const fail = (what: string, toast: string) => (error: unknown) => {
    console.warn(what, error);
    notify(toast, "error");
  };

  const newNote = (folder: string) => {
    void makeNoteTakingKeys(store, folder).catch(fail("new note failed", "Couldn't make the note"));
  };

  const newFolder = async (folder: string) => {
    if (folder === "" && frozen) {
      notify("This channel's top level is locked. Create this inside a folder instead.", "error");
      return;
    }
    const problem = pathProblem(folder);
    if (problem !== undefined) return void notify(problem, "error");
    const path = await makeNewFolder(folder, guard);
    if (path === null) return;
    const keyboardAt = document.activeElement;
    const sync = await registryForChange();
    await sync?.registerFolder?.(path).catch((e) => console.warn("[sync] registerFolder failed", e));
    await store.getState().refreshTree([folder]);
    // The wait for a synced channel's start can be long: a person who went on to type elsewhere
    // meanwhile keeps the keyboard, and the folder is shown without its name field.
    store.getState().requestReveal(path, { edit: !wentElsewhere(keyboardAt) });
  };

  /** Imports into `folder`; answers what was imported, or null when it failed. */
  const importInto = async (folder: string, sources: string[] | null, what: string) => {
    if (sources === null || sources.length === 0) return null;
    try {
      const { imported, words } = await importDropped(folder, sources, guard);
      await store.getState().refreshTree([folder]);
      const sync = await registryForChange();
      for (const path of imported.filter((p) => /\.md$/i.test(p))) {
        await sync
          ?.registerNote(path, baseName(path).replace(/\.md$/i, ""), null)
          .catch((e) => console.warn("[import] registerNote failed", e));
      }
      notify(words, "neutral");
      return imported;
    } catch (error) {
      fail(what, "Import failed")(error);
      return null;
    }
  };

  /**
   * Makes the tabs and the open note follow the items moved, as soon as they have: a tab left at a
   * path with no file is dropped by the tabs' follower of files gone from disk.
   */
  const followMoves = (landed: readonly { from: string; to: string }[]) => {
    for (const move of landed) store.getState().remapTabs(move.from, move.to);
    keepFoldersOpen(api.current, landed);
  };

  /** Once items were renamed or moved and their tabs followed them, reopens the open note moved and shows them. */
  const afterMoves = async (landed: { from: string; to: string }[], folders: string[]) => {
    for (const move of landed) {
      const { openNote, openingNotePath } = store.getState();
      const open = openNote?.path;
      // A note the person asked for meanwhile is theirs: reopening the moved one would overtake it.
      if (openingNotePath !== null && openingNotePath !== open) continue;
      if (open !== undefined && isAtOrBelow(open, move.to)) void store.getState().openNoteByPath(open);
    }
    await store.getState().refreshTree([...new Set(folders)]);
    await store.getState().refreshTitles();
  };

  /**
   * Renames an item; answers its new path once it landed, else nothing. While it runs its path is
   * marked, for the field's second submit to be taken as the same rename.
   */
  const rename = async (node: TreeNode, typed: string): Promise<string | undefined> => {
    renaming.current.add(node.path);
    try {
      return await renameOnce(node, typed);
    } finally {
      renaming.current.delete(node.path);
    }
  };
  const renameOnce = async (node: TreeNode, typed: string): Promise<string | undefined> => {
    const name = renamedName(node, typed);
    if (name === null) return;
    const problem = pathProblem(name);
    if (problem !== undefined) return void notify(problem, "error");
    const to = joinPath(parentOf(node.path), name);
    const sync = await registryForChange();
    let outcome: MoveOutcome = { landed: [], refused: [] };
    const move = async () => {
      outcome = await runMoves([{ from: node.path, to }], sync, guard);
      // Before the rewrite of the links, which may take a while: a note opened meanwhile would
      // leave the renamed note's tab at a path with no file.
      followMoves(outcome.landed);
      return outcome.landed.length > 0;
    };
    // In a channel kept on this computer the links to a renamed note are rewritten with it.
    const kept = sync === null && !node.isDir && store.getState().openFolderIsSynced === false;
    await (kept ? renameWithLinks(node.path, to, guard, move, store.getState().vault?.path) : move());
    if (outcome.notice !== undefined) notify(outcome.notice, "error");
    if (outcome.landed.length === 0) {
      console.warn("rename failed", outcome.notice);
      return;
    }
    const state = store.getState();
    state.setItemOrder(renameInOrder(state.itemOrder, node.path, to));
    await afterMoves(outcome.landed, [parentOf(node.path)]);
    return to;
  };

  const moveTo = async (paths: string[], target: DropTarget) => {
    if (target === null) return;
    const folder = target.folder;
    if (folder === "" && frozen && paths.some((p) => parentOf(p) !== "")) {
      notify("This channel's top level is locked. Drop this inside a folder.", "error");
      return;
    }
    const moves = paths.map((from) => ({ from, to: joinPath(folder, baseName(from)) }));
    for (const move of moves) {
      const problem = pathProblem(move.to);
      if (problem !== undefined) return void notify(problem, "error");
    }
    // The manual order first: the destination's visible children with the moved items at the drop index.
    const state = store.getState();
    const before = state.itemOrder;
    let next = before;
    for (const move of moves) if (move.from !== move.to) next = moveInOrder(next, move.from, move.to);
    const visible = visibleChildren(api.current, folder).map((n) => n.path);
    const index =
      target.kind === "into"
        ? visible.length
        : target.before !== null
          ? visible.indexOf(target.before)
          : visible.indexOf(target.after!) + 1;
    const isFolder = (path: string) => api.current?.get(path)?.data.isDir ?? moves.some((m) => m.to === path);
    const placed = foldersOnlyOrder(
      placeInOrder(
        visible,
        paths,
        moves.map((m) => m.to),
        index,
      ),
      isFolder,
      moves.map((m) => m.to),
      before[folder],
    );
    state.setItemOrder({ ...next, [folder]: placed });
    const real = moves.filter((m) => m.from !== m.to);
    if (real.length === 0) return;
    const outcome = await runMoves(real, await registryForChange(), guard);
    followMoves(outcome.landed);
    if (outcome.notice !== undefined) notify(outcome.notice, "error");
    if (outcome.refused.length > 0 && outcome.landed.length === 0) store.getState().setItemOrder(before);
    await afterMoves(outcome.landed, [folder, ...real.map((m) => parentOf(m.from))]);
  };

  const confirmDelete = async (node: TreeNode, onCopied?: (copied: number, total: number) => void) => {
    const state = store.getState();
    const after = rowAfterRemoving(api.current, node.path);
    await deleteItem(node, await registryForChange(), guard, undefined, onCopied);
    refocus.current = after === null ? null : { to: after, gone: node.path };
    state.setItemOrder(removeFromOrder(store.getState().itemOrder, node.path));
    state.pruneTabs([node.path]);
    const open = store.getState().openNote?.path;
    if (open !== undefined && isAtOrBelow(open, node.path)) store.getState().closeNote();
    await store.getState().refreshTree([parentOf(node.path)]);
    await store.getState().refreshTitles();
  };

  const allPaths = () => {
    const paths: string[] = [];
    const walk = (nodes: readonly TreeNode[]) => {
      for (const n of nodes) {
        paths.push(n.path);
        if (n.isDir && n.children) walk(n.children);
      }
    };
    walk(tree?.children ?? []);
    return paths;
  };
  const leaveSelection = () => {
    setSelecting(false);
    setChecked(new Set());
    setArmed(false);
  };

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

  // A rename field whose row left the tree (its rename landed and the tree was read again, or the
  // item went away on disk) is closed: the tree counts a field as open until it is submitted, and
  // while it does it takes no key on its rows (Delete, F2 and Enter were dropped).
  useEffect(() => {
    const tree = api.current;
    const editing = tree?.state.nodes.edit.id ?? null;
    if (tree !== undefined && editing !== null && tree.get(editing) === null) tree.dispatch({ type: "EDIT", id: null });
  }, [data]);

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

  // The pointer drag of rows.
  const rowBoxes = (): RowBox[] =>
    [...(wrap.current?.querySelectorAll<HTMLElement>(".tree-row") ?? [])]
      .map((el) => {
        const box = el.getBoundingClientRect();
        return { path: el.dataset.treePath!, isDir: el.dataset.treeIsdir === "1", top: box.top, height: box.height };
      })
      .sort((a, b) => a.top - b.top);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const d = drag.current;
      if (d === null) return;
      if (!d.started) {
        if (Math.hypot(event.clientX - d.startX, event.clientY - d.startY) < 4) return;
        if (d.paths.some((p) => api.current?.get(p) == null)) return void (drag.current = null);
        d.started = true;
        setDragging(d.paths);
      }
      const box = wrap.current!.getBoundingClientRect();
      const target = dropTargetAt(
        event.clientX,
        event.clientY,
        rowBoxes(),
        { left: box.left, right: box.right, top: box.top + HEAD },
        d.paths,
        dropRef.current,
      );
      dropRef.current = target;
      setDrop(target);
    };
    const end = (event: PointerEvent) => {
      const d = drag.current;
      drag.current = null;
      if (d === null || !d.started) return;
      const target = dropRef.current;
      dropRef.current = null;
      setDrop(null);
      setDragging([]);
      swallowClick.current.dragEnded();
      if (event.type === "pointerup") void moveTo(d.paths, target).catch(fail("move failed", "Couldn't move it"));
    };
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || drag.current === null) return;
      drag.current = null;
      dropRef.current = null;
      setDrop(null);
      setDragging([]);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("keydown", key);
    };
  });

  // Files dragged from the desktop: imported onto the tree, attached to the open note elsewhere.
  const [dropActive, setDropActive] = useState(false);
  const dropLogic = useRef<(event: import("../native/events").DragDropEvent) => void>(() => {});
  dropLogic.current = (event) => {
    if (drag.current?.started) return;
    const scale = window.devicePixelRatio || 1;
    const x = event.position.x / scale;
    const y = event.position.y / scale;
    const box = wrap.current?.getBoundingClientRect();
    const overTree = box !== undefined && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    if (event.type !== "drop") return setDropActive(event.type === "over" && overTree);
    setDropActive(false);
    const target = attachTarget();
    if (!overTree && target !== null && target.editable()) {
      void attachDropped(event.paths, target, guard)
        .then(() => store.getState().refreshTree())
        .catch(fail("attach (drop) failed", "Couldn't attach file"));
      return;
    }
    const under = overTree ? document.elementFromPoint(x, y)?.closest<HTMLElement>(".tree-row") : null;
    const folder = under?.dataset.treeDir ?? "";
    void importInto(folder, event.paths, "import (drop) failed").then((imported) => {
      const only = imported?.length === 1 ? imported[0] : null;
      if (!overTree && only !== null && /\.(png|jpe?g|gif|webp|svg|avif|bmp|pdf)$/i.test(only))
        void store.getState().openNoteByPath(only);
    });
  };
  useEffect(() => {
    const stop = onDragDrop((event) => dropLogic.current(event));
    return () => void stop.then((end) => end());
  }, []);

  const armDrag = (event: ReactPointerEvent, node: TreeNode) => {
    if (event.button !== 0 || selecting || (event.target as Element).closest("button, input")) return;
    // A plain press on a note's row most likely ends in the click that opens it.
    if (!node.isDir && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey) notePressed(node.path);
    drag.current = { paths: [node.path], startX: event.clientX, startY: event.clientY, started: false };
  };

  const openMenu = (anchor: MenuAnchor, node: TreeNode | null, opener: HTMLElement | null) =>
    setMenu({ anchor, node, opener });

  /** Acts on a row as a click or Enter does; answers whether it opened the row's note. */
  const activate = (node: NodeApi<TreeNode>): boolean => {
    if (selecting && !node.data.isDir) {
      looks.toggle(node.data.path);
      return false;
    }
    if (node.data.isDir) {
      node.toggle();
      return false;
    }
    if (node.data.isLink === true || !opensFromTree(node.data.path, fileTypesOf(vault?.key))) return false;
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

  // Ctrl+Tab is the window's (the next tab), but the tree's own Tab, which moves the keyboard out of
  // the tree, acts on it first, Ctrl held or not: the keyboard goes back where Ctrl+Tab was pressed
  // before the key reaches the window, where it was left on the next button, which a space then pressed.
  const tabbedFrom = useRef<HTMLElement | null>(null);
  const onKeyDown = () => {
    const from = tabbedFrom.current;
    tabbedFrom.current = null;
    if (from !== null && from.isConnected && document.activeElement !== from) from.focus({ preventScroll: true });
  };

  const onKeyDownCapture = (event: React.KeyboardEvent) => {
    // Menus and dialogs drawn in portals pass their keys up through the tree's React parents: only
    // keys pressed in the tree itself are the tree's.
    if (!wrap.current?.contains(event.target as Node)) return;
    // The tree's own dialogs are drawn inside it; their keys are theirs.
    if ((event.target as Element).closest('[role="dialog"], [role="alertdialog"]')) return;
    if (api.current?.isEditing || (event.target as Element).closest("input")) return;
    if (event.key === "Tab" && event.ctrlKey && document.activeElement instanceof HTMLElement)
      tabbedFrom.current = document.activeElement;
    const targetRow = (event.target as Element).closest<HTMLElement>(".tree-row");
    const focused = targetRow ? api.current?.get(targetRow.dataset.treePath!) : api.current?.focusedNode;
    if (isContextMenuKey(event)) {
      event.preventDefault();
      event.stopPropagation();
      const row = focused
        ? wrap.current?.querySelector<HTMLElement>(`[data-tree-path="${CSS.escape(focused.id)}"]`)
        : null;
      const box = row?.getBoundingClientRect();
      openMenu(box ? { x: box.left + 24, y: box.bottom } : { x: 0, y: 0 }, focused?.data ?? null, row ?? null);
      return;
    }
    if (focused === null || focused === undefined) return;
    if (selecting && event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      looks.toggle(focused.data.path);
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      activate(focused);
    } else if (event.key === "F2") {
      event.preventDefault();
      void focused.edit();
    } else if (event.key === "Delete") {
      event.preventDefault();
      setDeleting(focused.data);
    }
  };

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

  const Row = useCallback(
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

  const manages = () => managesOnScreen(store.getState());

  const exportNode = (node: TreeNode) =>
    void exportItem(node, guard).then(
      (done) => done && notify(`Exported ${node.name}`, "neutral"),
      fail("export failed", "Export failed"),
    );

  /** "Share…" for a node the registry knows while sync is on. */
  const shareEntries = (node: TreeNode): MenuEntry[] => {
    const sync = registry();
    const resourceId = node.isDir ? sync?.folderIdOf?.(node.path) : sync?.docIdOf(node.path);
    if (sync === null || resourceId === undefined) return [];
    const target: ShareTarget = { title: shownName(node), resourceType: node.isDir ? "folder" : "file", resourceId };
    return [{ label: "Share…", run: () => setSharing(target) }];
  };

  if (tree === null) return null;
  const folderOf = (node: TreeNode | null) => (node === null ? "" : node.isDir ? node.path : parentOf(node.path));

  /** Lock items for a node the registry knows, while sync is on, for users who may manage. */
  const lockEntries = (node: TreeNode): MenuEntry[] => {
    const sync = registry();
    const resourceId = node.isDir ? sync?.folderIdOf?.(node.path) : sync?.docIdOf(node.path);
    const state = store.getState();
    if (sync === null || resourceId === undefined || !manages()) return [];
    const locks = (Array.isArray(state.locks) ? state.locks : []) as {
      id: string;
      resourceType: string;
      resourceId: string;
    }[];
    const own = locks.find((l) => l.resourceId === resourceId);
    const byChannel = locks.some((l) => l.resourceType === "vault");
    const type = node.isDir ? "folder" : "file";
    if (own !== undefined)
      return [
        {
          label: "Unlock",
          run: () => void state.removeLock(own.id).catch((e) => console.warn("unlock failed", e)),
        },
      ];
    if (byChannel)
      return [
        {
          label: "Locked by the channel",
          disabled: true,
          title: "You can view this channel, not edit it. Who can edit is set in Channel settings, Who can open it.",
        },
      ];
    return [
      {
        label: "Lock for everyone",
        title: "Everyone can view it, not edit it. Changes here will not sync.",
        run: () => void state.createLock(type, resourceId, null).catch((e) => console.warn("lock failed", e)),
      },
    ];
  };

  const sortEntries = (): MenuEntry[] => [
    { kind: "heading", label: "Sort notes by" },
    ...treeSortModes.map((m) => ({
      label: m.label,
      hint: m.hint,
      radio: true,
      checked: m.id === mode,
      run: () => store.getState().setTreeSort(m.id),
    })),
    { kind: "note", label: "A–Z is the default. Your choice applies on this computer." },
  ];

  const entries = (target: MenuState): MenuEntry[] => {
    const node = target.node;
    const folder = folderOf(node);
    const lockedHere = folder === "" && frozen;
    const list: MenuEntry[] = [
      {
        label: "New note",
        disabled: lockedHere,
        title: lockedHere ? LOCKED_TOP : undefined,
        run: () => newNote(folder),
      },
      {
        label: "New folder",
        disabled: lockedHere,
        title: lockedHere ? LOCKED_TOP : undefined,
        run: () => void newFolder(folder).catch(fail("new folder failed", "Couldn't make the folder")),
      },
      {
        label: "Import files…",
        disabled: lockedHere,
        run: () => void pickFiles().then((files) => importInto(folder, files, "import files failed")),
      },
      {
        label: "Import folder…",
        disabled: lockedHere,
        run: () =>
          void pickFolder().then((picked) =>
            importInto(folder, picked ? [String(picked)] : null, "import folder failed"),
          ),
      },
    ];
    if (node === null) {
      list.push({
        label: openChannelLabel(),
        run: () =>
          void revealPath(vault?.path ?? "").catch(() => notify("Couldn't open that in the file manager", "error")),
      });
      list.push({ kind: "separator", label: "" }, ...sortEntries());
    } else {
      list.push(
        { kind: "separator", label: "" },
        { label: "Export…", run: () => exportNode(node) },
        {
          label: fileManagerLabel(),
          run: () =>
            void revealPath(`${vault?.path ?? ""}/${node.path}`).catch(() =>
              notify("Couldn't open that in the file manager", "error"),
            ),
        },
        { label: "Rename", run: () => editRow(api.current, node.path) },
      );
    }
    if (node?.isDir) {
      const own = folderSortOf(folderSorts, node.path, folderIdOf);
      const channelLabel = treeSortModes.find((m) => m.id === mode)!.label;
      list.push(
        { kind: "separator", label: "" },
        { kind: "heading", label: "Sort this folder by…" },
        {
          label: `Same as the channel (${channelLabel})`,
          radio: true,
          checked: own === undefined,
          run: () => setFolderSort(node.path, null),
        },
        ...treeSortModes.map((m) => ({
          label: m.label,
          hint: m.hint,
          radio: true,
          checked: own === m.id,
          run: () => setFolderSort(node.path, m.id),
        })),
        { kind: "note", label: "Only this folder. A small label beside its name shows it is sorted differently." },
      );
    }
    if ((order[folder]?.length ?? 0) > 0) {
      list.push({
        label: "Reset manual order",
        title:
          node !== null && !node.isDir
            ? "Forget the drag-and-drop arrangement in this folder"
            : "Forget the drag-and-drop arrangement inside this folder",
        run: () => {
          const next = { ...store.getState().itemOrder };
          delete next[folder];
          store.getState().setItemOrder(next);
        },
      });
    }
    if (node !== null) list.push(...shareEntries(node), ...lockEntries(node));
    if (node !== null) {
      list.push({ kind: "separator", label: "" });
      list.push({
        label: "Default color",
        swatch: "none",
        radio: true,
        checked: colours[node.path] === undefined,
        run: () => store.getState().setItemColor(node.path, null),
      });
      for (const c of itemColourPalette)
        list.push({
          label: c.label,
          swatch: c.value,
          radio: true,
          checked: colours[node.path] === c.id,
          run: () => store.getState().setItemColor(node.path, c.id),
        });
      list.push({ kind: "separator", label: "" }, { label: "Delete…", danger: true, run: () => setDeleting(node) });
    }
    return list;
  };

  const listHeight = size === null ? 0 : Math.max(ROW, size.height - HEAD - (selecting ? BAR : 0));
  const everything = selecting ? allPaths() : [];
  const allChecked = everything.length > 0 && everything.every((p) => checked.has(p));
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
      <div className="filetree-head">
        <span className="filetree-label">Notes</span>
        <Tool label="New note" title={frozen ? LOCKED_TOP : "New note"} disabled={frozen} onClick={() => newNote("")}>
          +
        </Tool>
        <Tool
          label="New folder"
          title={frozen ? LOCKED_TOP : "New folder"}
          disabled={frozen}
          onClick={() => void newFolder("").catch(fail("new folder failed", "Couldn't make the folder"))}
        >
          ▣
        </Tool>
        <Tool
          label={anyOpen ? "Collapse all folders" : "Expand all folders"}
          title={anyOpen ? "Collapse all folders" : "Expand all folders"}
          onClick={() => {
            if (anyOpen) api.current?.closeAll();
            else api.current?.openAll();
            setAnyOpen(!anyOpen);
          }}
        >
          {anyOpen ? "⊟" : "⊞"}
        </Tool>
        <button
          type="button"
          className="filetree-tool"
          aria-label="Sort notes"
          aria-haspopup="menu"
          title={`Sort: ${treeSortModes.find((m) => m.id === mode)!.label}`}
          onClick={(e) => setSortMenu(sortMenu ? null : e.currentTarget)}
        >
          ⇅
        </button>
        <Tool
          label={selecting ? "Exit selection" : "Select items"}
          title={selecting ? "Exit selection" : "Select items"}
          onClick={() => (selecting ? leaveSelection() : setSelecting(true))}
        >
          {selecting ? "✕" : "☑"}
        </Tool>
      </div>
      {selecting ? (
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
                  armed
                    ? void deleteSelected().catch(fail("bulk delete failed", "Couldn't delete them"))
                    : setArmed(true)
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
      ) : null}
      {tree.children.length === 0 ? <p className="filetree-empty">No notes yet</p> : null}
      <LooksContext.Provider value={looks}>
        {size === null ? null : (
          <Tree<TreeNode>
            ref={(tree) => {
              api.current = tree ?? undefined;
              if (tree) {
                handBackOnlyToTree(tree, wrap);
                closeOnlyOwnField(tree, fieldLeft);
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
            // The tree waits for the rename before it puts focus back, so the row keeps it under its new
            // name; a name that moved it into a folder opens the folders down to it first, so it is drawn.
            // The row takes the keyboard back only if the person has pressed nothing since: one who went
            // on to another row, a dialog or a note keeps the keyboard there, and F2 renames their row.
            onRename={({ node, name }) => {
              const from = node.data.path;
              // The field left this row for the row's new path (see `followed`): nothing is renamed here.
              if (followed.current?.from === from) return void skipHandBack(api.current);
              // The field's blur while its rename runs submits it again: the running rename decides.
              if (renaming.current.has(from)) return void skipHandBack(api.current);
              submitted.current = from;
              const inputs = personInputs();
              return rename(node.data, name)
                .then(async (to) => {
                  // The rename is done: a folder on the way that can't be listed only leaves the row unshown.
                  if (to !== undefined)
                    await openTheWayTo(api, store.getState().loadChildren, to, () => true).catch((e) =>
                      console.warn("[tree] could not open the way to the renamed row", e),
                    );
                  return to;
                })
                .catch((e: unknown) => void fail("rename failed", "Couldn't rename it")(e))
                .then((to) => {
                  if (submitted.current === from) submitted.current = null;
                  // Without a press since, the keyboard moved only by the page's own doing (the renamed
                  // open note shown again); a dialog that came up meanwhile keeps it for its answer.
                  const at = document.activeElement;
                  const inDialog = at?.closest('[role="dialog"], [role="alertdialog"]') != null;
                  const tree = api.current;
                  // Another row's field opened meanwhile stays open with the keyboard: nothing is
                  // handed back when this rename ends.
                  if (otherFieldOpen(tree, from)) return;
                  if (personInputs() !== inputs || inDialog) skipHandBack(tree);
                  else if (to !== undefined) tree?.focus(to);
                });
            }}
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
          entries={entries(menu)}
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
        />
      ) : null}
      {sortMenu ? (
        <ShellMenu
          label="Sort notes by"
          entries={[
            ...sortEntries(),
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
          onConfirm={(onCopied) => confirmDelete(deleting, onCopied)}
        />
      ) : null}
    </div>
  );
}

function Tool(props: { label: string; title: string; disabled?: boolean; onClick(): void; children: string }) {
  return (
    <button
      type="button"
      className="filetree-tool"
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function DeleteConfirm(props: {
  node: TreeNode;
  guard: number | null;
  onClose(): void;
  onConfirm(onCopied: (copied: number, total: number) => void): Promise<void>;
}) {
  const { node } = props;
  const [count, setCount] = useState<FolderCount | "counting" | "failed">("counting");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState<{ copied: number; total: number } | null>(null);
  // The tree can go (another channel opening) while a delete runs: its failure is then a toast.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  useEffect(() => {
    if (!node.isDir) return;
    let live = true;
    countFolder(node.path, props.guard).then(
      (c) => live && setCount(c),
      () => live && setCount("failed"),
    );
    return () => {
      live = false;
    };
  }, [node, props.guard]);
  const name = shownName(node);
  return (
    <ConfirmDialog
      title={
        node.isLink === true
          ? `Delete the link "${name}"?`
          : node.isDir
            ? `Delete folder "${name}" and everything in it?`
            : `Delete "${name}" for everyone?`
      }
      confirm={node.isLink === true ? "Delete link" : node.isDir ? "Delete folder" : "Delete"}
      tone="danger"
      busy={busy}
      onCancel={props.onClose}
      onConfirm={() => {
        setBusy(true);
        setError(null);
        setCopied(null);
        props
          .onConfirm((n, total) => setCopied({ copied: n, total }))
          .then(props.onClose, (e: unknown) => {
            const words = `Couldn't delete it: ${deleteFailure(e)}`;
            if (!shown.current) return void notify(words, "error");
            setBusy(false);
            setCopied(null);
            setError(words);
          });
      }}
    >
      {node.isDir ? (
        <p>
          {count === "counting"
            ? "Counting what is in it…"
            : count === "failed"
              ? "We could not count what is in it."
              : holdsText(count)}
        </p>
      ) : null}
      <p>
        {node.isLink === true
          ? "Only the link is removed from this channel. What it points to stays where it is."
          : node.isDir
            ? "Everything in it is removed from this channel on every computer. Its notes are kept in the channel's trash; pictures and other files can be recovered from the channel's checkpoints."
            : "It is removed from this channel on every computer. A copy of its text is kept in the channel's trash."}
      </p>
      {busy && node.isDir ? (
        <p role="status">
          {copied === null
            ? "Keeping a copy of each note in the trash…"
            : copied.copied < copied.total
              ? `Keeping a copy of each note in the trash… ${copied.copied} of ${copied.total}`
              : "Deleting it on every computer…"}
        </p>
      ) : null}
      {error !== null ? <p role="alert">{error}</p> : null}
    </ConfirmDialog>
  );
}

const ancestorsOf = (path: string) => {
  const parts = path.split("/");
  return parts.slice(0, -1).map((_, i) => parts.slice(0, i + 1).join("/"));
};

/**
 * Opens the folders down to `path`, listing those not listed yet, and answers its node once the
 * tree has it among its rows; null when it does not come within 30 frames or `live()` turns false.
 */
async function openTheWayTo(
  api: { current: TreeApi<TreeNode> | undefined },
  loadChildren: (folder: string) => Promise<unknown>,
  path: string,
  live: () => boolean,
): Promise<NodeApi<TreeNode> | null> {
  const parents = ancestorsOf(path);
  for (const folder of parents) {
    const node = api.current?.get(folder);
    if (node === undefined || node === null || !node.data.childrenLoaded) await loadChildren(folder);
  }
  for (let frame = 0; frame < 30 && live(); frame++) {
    // Closed folders hide their children from the list: open the way down as it appears.
    for (const folder of parents) api.current?.open(folder);
    const node = api.current?.get(path);
    if (node !== undefined && node !== null) return node;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  return null;
}

/**
 * A folder that was open when it was renamed or moved shows open at its new path, with the folders
 * in it that were open. Drawn closed, it would open by itself a moment later, as the open note inside
 * it is shown again, and a click on it meanwhile would shut it.
 */
function keepFoldersOpen(tree: TreeApi<TreeNode> | undefined, landed: readonly { from: string; to: string }[]) {
  if (tree === undefined) return;
  const open = Object.entries(tree.state.nodes.open.unfiltered).flatMap(([id, isOpen]) => (isOpen ? [id] : []));
  for (const { from, to } of landed)
    for (const id of open) if (isAtOrBelow(id, from)) tree.open(movedPath(id, from, to));
}

const anchorBelow = (el: HTMLElement): MenuAnchor => {
  const box = el.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4, flipY: box.top - 4 };
};

const guarded = new WeakSet<TreeApi<TreeNode>>();

/**
 * The tree hands the keyboard back to its focused row a task after a rename field closes: by then
 * a person who clicked into the note's text (or anywhere outside the tree) keeps it there. Only a
 * keyboard still in the tree, or fallen to the page, is taken back.
 */
function handBackOnlyToTree(tree: TreeApi<TreeNode>, wrap: { current: HTMLElement | null }) {
  if (guarded.has(tree)) return;
  guarded.add(tree);
  const handBack = tree.onFocus.bind(tree);
  tree.onFocus = () => {
    const at = document.activeElement;
    if (at === null || at === document.body || (wrap.current?.contains(at) ?? false)) handBack();
  };
}

/** The keyboard has left `before` for a place outside the tree (the note's text, another field). */
function wentElsewhere(before: Element | null): boolean {
  const now = document.activeElement;
  return now !== before && now !== null && now !== document.body && now.closest('[role="tree"]') === null;
}

/**
 * Opens the rename field of the row at `path`, the row taking the tree's keyboard with it: the
 * field closing without a rename (Escape, a name refused) hands the keyboard back to that row, not
 * to the row the tree had focused before (the open note's, for a field opened from the menu).
 */
function editRow(tree: TreeApi<TreeNode> | undefined, path: string): void {
  tree?.focus(path, { scroll: false });
  void tree?.get(path)?.edit();
}

/** Whether a rename field other than `id`'s is open in the tree. */
function otherFieldOpen(tree: TreeApi<TreeNode> | undefined, id: string): boolean {
  const open = tree?.state.nodes.edit.id ?? null;
  return open !== null && open !== id;
}

const ownFieldOnly = new WeakSet<TreeApi<TreeNode>>();

/**
 * A rename's end closes its own field only: the tree closes whichever field is open once a rename's
 * handler returns, so a field opened on another row with F2 while a rename ran closed under the
 * person's keys, and the name they typed was never submitted.
 */
function closeOnlyOwnField(tree: TreeApi<TreeNode>, rowLeft: (id: string, typed: string) => void) {
  if (ownFieldOnly.has(tree)) return;
  ownFieldOnly.add(tree);
  tree.submit = async (identity, value) => {
    const id = tree.identifyNull(identity);
    if (id === null) return;
    const node = tree.get(id);
    // A field whose row is no longer drawn submits as it goes (its blur): there is no row to rename.
    if (node !== null) await tree.props.onRename?.({ id, name: value, node });
    else rowLeft(id, value);
    if (!otherFieldOpen(tree, id)) tree.reset();
  };
}

/** The line for a rename field closed as its row left the tree (`folderLeft`: with its folder). */
const notRenamed = (typed: string, folderLeft: boolean) =>
  `Not renamed to "${typed}": ${folderLeft ? "its folder was renamed or moved" : "it was renamed, moved or deleted"} meanwhile`;

/**
 * Lets the tree's next hand-back of the keyboard (a closing rename field gives it to the focused
 * row) pass without moving it, for a person who has gone on elsewhere.
 */
function skipHandBack(tree: TreeApi<TreeNode> | undefined) {
  if (tree === undefined) return;
  const handBack = tree.onFocus;
  tree.onFocus = () => void (tree.onFocus = handBack);
}

/** The shown row after `path` and what it holds (else the one before it), or null when none is left. */
function rowAfterRemoving(api: TreeApi<TreeNode> | undefined, path: string): string | null {
  const rows = api?.visibleNodes.map((n) => n.data.path) ?? [];
  const at = rows.indexOf(path);
  if (at < 0) return null;
  return rows.slice(at + 1).find((p) => !isAtOrBelow(p, path)) ?? rows[at - 1] ?? null;
}

function visibleChildren(api: TreeApi<TreeNode> | undefined, folder: string): TreeNode[] {
  if (api === undefined) return [];
  const parent = folder === "" ? api.root : api.get(folder);
  return (parent?.children ?? []).map((n) => n.data);
}
