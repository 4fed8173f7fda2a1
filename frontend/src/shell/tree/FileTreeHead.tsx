/**
 * The file tree's header: its label and tools (new note, new folder, expand or collapse all, the
 * sort menu's button, selection on and off). Each tool runs what the tree hands in.
 */
import { treeSortModes, type TreeSortMode } from "../../rules/treeSort";
import type { treeChanges } from "./fileTreeChanges";
import { LOCKED_TOP } from "./fileTreeMenus";
import type { useTreeSelection } from "./FileTreeSelection";
import type { TreeHandle } from "./fileTreeWidget";

interface HeadProps {
  api: TreeHandle;
  frozen: boolean;
  mode: TreeSortMode;
  /** Whether any folder shows open. */
  anyOpen: boolean;
  setAnyOpen(open: boolean): void;
  /** The sort button while its menu is open, else null. */
  sortMenu: HTMLElement | null;
  setSortMenu(button: HTMLElement | null): void;
  selection: ReturnType<typeof useTreeSelection>;
  changes: Pick<ReturnType<typeof treeChanges>, "newNote" | "newFolder">;
  fail(what: string, toast: string): (error: unknown) => void;
}

/** The header above the tree's rows. */
export function FileTreeHead(props: HeadProps) {
  const { api, frozen, mode, anyOpen, setAnyOpen, sortMenu, setSortMenu, selection, changes, fail } = props;
  const { selecting, setSelecting, leaveSelection } = selection;
  return (
    <div className="filetree-head">
      <span className="filetree-label">Notes</span>
      <Tool
        label="New note"
        title={frozen ? LOCKED_TOP : "New note"}
        disabled={frozen}
        onClick={() => changes.newNote("")}
      >
        +
      </Tool>
      <Tool
        label="New folder"
        title={frozen ? LOCKED_TOP : "New folder"}
        disabled={frozen}
        onClick={() => void changes.newFolder("").catch(fail("new folder failed", "Couldn't make the folder"))}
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
