/**
 * One row of the file tree: the tree's renderer reads what the row shows (glyph, name, sort tag,
 * lock, sync and viewer badges) into plain values and hands them to a memoised view, so an update
 * of the tree redraws only the rows whose values changed.
 */
import { createContext, memo, useContext } from "react";
import type { NodeRendererProps } from "react-arborist";
import { colourValue } from "../../rules/itemColours";
import type { TreeNode } from "../../rules/treeOrder";
import { shownName } from "./fileTreeOps";
import { lockWords, type LockLevel, type viewersOf } from "./treeBadges";

/** What a row shows beside its name, from the tree's state. */
export interface RowLooks {
  colours: Record<string, string>;
  /** The note being opened, which shows a spinner for its glyph. */
  opening: string | null;
  sortTag(path: string): string | undefined;
  lock(path: string): LockLevel | undefined;
  badge(node: TreeNode): { state: string; title: string; progress?: string } | undefined;
  viewers(node: TreeNode, open: boolean): ReturnType<typeof viewersOf>;
  selecting: boolean;
  checked: ReadonlySet<string>;
  toggle(path: string): void;
  more(node: TreeNode, button: HTMLElement): void;
  /** Holds the tree's latest looks, for the rows' actions; the same object across updates. */
  latest: { current: RowLooks };
}

/** The looks of the tree's rows, given by the tree. */
export const LooksContext = createContext<RowLooks | null>(null);

type Viewers = ReturnType<typeof viewersOf>;

interface RowViewProps {
  data: TreeNode;
  open: boolean;
  empty: boolean;
  opening: boolean;
  tint: string | undefined;
  tag: string | undefined;
  lock: LockLevel | undefined;
  badgeState: string | undefined;
  badgeTitle: string | undefined;
  progress: string | undefined;
  viewers: Viewers;
  selecting: boolean;
  checked: boolean;
  paddingLeft: number;
  looks: RowLooks["latest"];
}

const viewersKey = (v: Viewers) =>
  v === undefined ? "" : `${v.label}|${v.more}|${v.shown.map((p) => `${p.id}:${p.status}:${p.color}`).join(",")}`;

const sameRow = (a: RowViewProps, b: RowViewProps) => {
  for (const key of Object.keys(a) as (keyof RowViewProps)[]) if (key !== "viewers" && a[key] !== b[key]) return false;
  return viewersKey(a.viewers) === viewersKey(b.viewers);
};

/** What was typed in a rename field whose row moved, and its selection, for the field on the row's new path. */
export interface FieldDraft {
  path: string;
  value: string;
  start: number;
  end: number;
}

let carried: FieldDraft | null = null;

/** Has the next rename field opened on `draft.path` start from `draft` (null: none does). */
export function carryField(draft: FieldDraft | null): void {
  carried = draft;
}

// The last rename field drawn: what was typed in it stays readable once its row has gone.
let lastField: { path: string; input: HTMLInputElement } | null = null;

/** What is typed in the rename field of the row at `path`, if it was the last one drawn and not submitted. */
export function typedInField(path: string): FieldDraft | null {
  if (lastField?.path !== path || lastField.input.readOnly) return null;
  const { value, selectionStart, selectionEnd } = lastField.input;
  return { path, value, start: selectionStart ?? value.length, end: selectionEnd ?? value.length };
}

/** The tree's node renderer: the row's values, then the memoised view (or the rename field). */
export function RowContent({ node, style }: NodeRendererProps<TreeNode>) {
  const looks = useContext(LooksContext)!;
  const data = node.data;
  const empty = data.isDir && data.childrenLoaded === true && (data.children?.length ?? 0) === 0;
  const paddingLeft = Number(style.paddingLeft ?? 0) + 20;
  const tint = looks.colours[data.path] ? colourValue(looks.colours[data.path]) : undefined;
  const lock = looks.lock(data.path);
  const badge = looks.badge(data);
  const props: Omit<RowViewProps, "looks"> = {
    data,
    open: node.isOpen,
    empty,
    opening: looks.opening === data.path,
    tint,
    tag: data.isDir ? looks.sortTag(data.path) : undefined,
    lock,
    badgeState: badge?.state,
    badgeTitle: badge?.title,
    progress: badge?.progress,
    viewers: looks.viewers(data, node.isOpen),
    selecting: looks.selecting,
    checked: looks.checked.has(data.path),
    paddingLeft,
  };
  if (!node.isEditing) return <RowView {...props} looks={looks.latest} />;
  const name = shownName(data);
  const draft = carried?.path === data.path ? carried : null;
  return (
    <div className="tree-row-inner" style={{ paddingLeft }}>
      <span className="tree-disclosure" aria-hidden="true" />
      <TreeGlyph node={data} open={node.isOpen} empty={empty} tint={tint} />
      <input
        className="tree-rename"
        aria-label={`Rename ${name}`}
        defaultValue={draft?.value ?? name}
        autoFocus
        ref={(input) => {
          if (input !== null) lastField = { path: data.path, input };
        }}
        onFocus={(e) => {
          if (draft === null) return e.currentTarget.select();
          // The field followed its row to a new path: the person goes on where they were.
          carried = null;
          e.currentTarget.setSelectionRange(draft.start, draft.end);
        }}
        onBlur={(e) => node.submit(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            node.reset();
          }
          // Submitted, the field takes no more typing while its rename runs: what is typed then
          // (after Ctrl+Tab, say) is not the name and goes where the keyboard goes next.
          if (e.key === "Enter") {
            e.currentTarget.readOnly = true;
            node.submit(e.currentTarget.value);
          }
        }}
      />
    </div>
  );
}

const RowView = memo(function RowView(props: RowViewProps) {
  const { data, lock, viewers } = props;
  const name = shownName(data);
  return (
    <div className="tree-row-inner" style={{ paddingLeft: props.paddingLeft }}>
      {props.selecting ? (
        <input
          type="checkbox"
          className="tree-check"
          aria-label={props.checked ? "Deselect" : "Select"}
          checked={props.checked}
          onClick={(e) => e.stopPropagation()}
          onChange={() => props.looks.current.toggle(data.path)}
        />
      ) : null}
      <span className="tree-disclosure" aria-hidden="true">
        {!data.isDir || props.empty ? "" : props.open ? "▾" : "▸"}
      </span>
      {props.opening ? (
        <span className="tree-glyph spinner" aria-hidden="true" />
      ) : (
        <TreeGlyph node={data} open={props.open} empty={props.empty} tint={props.tint} />
      )}
      <span className="tree-label">{name}</span>
      {props.tag !== undefined ? (
        <span className="tree-sort-tag" title={`Sorted ${props.tag} (this folder only)`}>
          {props.tag}
        </span>
      ) : null}
      {props.empty && (lock === undefined || lock === "vault") ? <span className="tree-empty">empty</span> : null}
      {lock !== undefined ? (
        <span className={`tree-lock lock-${lock}`} title={lockWords[lock]} role="img" aria-label={lockWords[lock]}>
          🔒
        </span>
      ) : null}
      {props.badgeState !== undefined ? (
        <span
          className={`tree-sync sync-${props.badgeState}`}
          title={props.badgeTitle}
          role="img"
          aria-label={props.badgeTitle}
        >
          {props.progress ?? ""}
        </span>
      ) : null}
      {viewers !== undefined ? (
        <span className="tree-viewers" title={viewers.label} role="img" aria-label={viewers.label}>
          {viewers.shown.map((p) => (
            <span
              key={p.id}
              className={`tree-viewer${p.status === "offline" ? " offline" : ""}`}
              style={{ background: p.color }}
            >
              {(p.name[0] ?? "?").toUpperCase()}
            </span>
          ))}
          {viewers.more > 0 ? <span className="tree-viewers-more">+{viewers.more}</span> : null}
        </span>
      ) : null}
      <button
        type="button"
        className="tree-more"
        aria-label={`Actions for ${name}`}
        title="More actions"
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          props.looks.current.more(data, e.currentTarget);
        }}
      >
        ⋯
      </button>
    </div>
  );
}, sameRow);

/** The row's picture: a folder, an HTML page or a note, drawn as lines so every font shows it. */
function TreeGlyph(props: { node: TreeNode; open: boolean; empty: boolean; tint?: string }) {
  const { node } = props;
  const kind = node.isDir ? (props.open ? "folder-open" : "folder") : /\.html?$/i.test(node.name) ? "page" : "note";
  const paths: Record<string, string> = {
    folder: "M1.5 4.5h4l1.5 1.5h7.5v7.5h-13z",
    "folder-open": "M1.5 4.5h4l1.5 1.5h6v2M1.5 13.5l2-5.5h11l-2 5.5h-11zM1.5 4.5v9",
    page: "M3.5 1.5h6l3 3v10h-9zM9.5 1.5v3h3M6 8l-1.5 1.5L6 11M10 8l1.5 1.5L10 11",
    note: "M3.5 1.5h6l3 3v10h-9zM9.5 1.5v3h3M5.5 8h5M5.5 10.5h5",
  };
  return (
    <svg
      className={`tree-glyph ${kind}${props.empty ? " is-empty" : ""}`}
      viewBox="0 0 16 16"
      width="16"
      height="16"
      aria-hidden="true"
      style={props.tint ? { color: props.tint } : undefined}
    >
      <path d={paths[kind]} fill="none" stroke="currentColor" strokeWidth="1.2" strokeLinejoin="round" />
    </svg>
  );
}
