/**
 * The file tree's menus: the context menu of a row or of the tree's empty space (new notes and
 * folders, imports, export, the file manager, rename, a folder's own sort, the manual order, share,
 * locks, colours, delete), and the sort menu of the tree's header. Each entry runs what the tree
 * hands in; the menus only say what is offered and when. Calls the store's setters and the native
 * file pickers and file manager.
 */
import { notify } from "../../bridge/notices";
import { pickFiles, pickFolder } from "../../native/commands";
import { fileManagerLabel, openChannelLabel, openPath, revealPath } from "../../native/shellHelpers";
import { itemColourPalette } from "../../rules/itemColours";
import type { TreeNode } from "../../rules/treeOrder";
import { treeSortModes, type TreeSortMode } from "../../rules/treeSort";
import type { ChannelRegistry } from "../../store/syncParts";
import { parentOf, shownName } from "./fileTreeOps";
import { folderSortOf, type FolderSorts } from "./folderSorts";
import type { MenuAnchor } from "../menus/menuPlacement";
import type { ShareTarget } from "../share/ShareDialog";
import type { MenuEntry } from "../menus/ShellMenu";
import type { useAppStore } from "../common/storeContext";
import type { treeChanges } from "./fileTreeChanges";

/** The tip of what the channel's locked top level refuses. */
export const LOCKED_TOP = "This channel's top level is locked. New notes and folders go inside a folder.";

/** A context menu open on a row (`node`) or the tree's empty space (null). */
export interface MenuState {
  anchor: MenuAnchor;
  node: TreeNode | null;
  opener: HTMLElement | null;
}

/** Where a menu opened from `el` stands: below it, or above when there is no room. */
export const anchorBelow = (el: HTMLElement): MenuAnchor => {
  const box = el.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4, flipY: box.top - 4 };
};

interface MenusInputs {
  store: ReturnType<typeof useAppStore>;
  vaultPath: string | undefined;
  frozen: boolean;
  order: Record<string, string[]>;
  colours: Record<string, string>;
  folderSorts: FolderSorts;
  mode: TreeSortMode;
  folderIdOf(path: string): string | undefined;
  setFolderSort(path: string, mode: TreeSortMode | null): void;
  registry(): ChannelRegistry | null;
  /** Whether the person may manage the channel (lock and unlock). */
  manages(): boolean;
  changes: Pick<ReturnType<typeof treeChanges>, "newNote" | "newFolder" | "importInto" | "exportNode">;
  fail(what: string, toast: string): (error: unknown) => void;
  rename(path: string): void;
  share(target: ShareTarget): void;
  startDelete(node: TreeNode): void;
}

/** The tree's menus at this render: `entries` of a context menu, `sortEntries` of the sort menu. */
export function treeMenus(inputs: MenusInputs) {
  const { store, vaultPath, frozen, order, colours, folderSorts, mode, folderIdOf, setFolderSort } = inputs;
  const { registry, manages, fail, rename, share, startDelete } = inputs;
  const { newNote, newFolder, importInto, exportNode } = inputs.changes;
  const folderOf = (node: TreeNode | null) => (node === null ? "" : node.isDir ? node.path : parentOf(node.path));

  /** "Share…" for a node the registry knows while sync is on. */
  const shareEntries = (node: TreeNode): MenuEntry[] => {
    const sync = registry();
    const resourceId = node.isDir ? sync?.folderIdOf?.(node.path) : sync?.docIdOf(node.path);
    if (sync === null || resourceId === undefined) return [];
    const target: ShareTarget = { title: shownName(node), resourceType: node.isDir ? "folder" : "file", resourceId };
    return [{ label: "Share…", run: () => share(target) }];
  };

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
          // The channel's own folder opens in the file manager; an item below is shown in its folder.
          void openPath(vaultPath ?? "").catch(() => notify("Couldn't open that in the file manager", "error")),
      });
      list.push({ kind: "separator", label: "" }, ...sortEntries());
    } else {
      list.push(
        { kind: "separator", label: "" },
        { label: "Export…", run: () => exportNode(node) },
        {
          label: fileManagerLabel(),
          run: () =>
            void revealPath(`${vaultPath ?? ""}/${node.path}`).catch(() =>
              notify("Couldn't open that in the file manager", "error"),
            ),
        },
        { label: "Rename", run: () => rename(node.path) },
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
      list.push({ kind: "separator", label: "" }, { label: "Delete…", danger: true, run: () => startDelete(node) });
    }
    return list;
  };

  return { entries, sortEntries };
}
