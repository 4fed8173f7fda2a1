/**
 * Deleting one item from the file tree: the confirmation (with a folder's count and the copies kept
 * in the trash as it runs), and the keyboard handed on afterwards to the row that takes the deleted
 * one's place. Calls the tree's operations on disk and the notices; the tree hands it the delete.
 */
import { useEffect, useRef, useState } from "react";
import type { TreeApi } from "react-arborist";
import { notify } from "../../bridge/notices";
import type { TreeNode } from "../../rules/treeOrder";
import { isNetworkError } from "../../server/serverClient";
import { ConfirmDialog } from "../dialogs/ConsequenceConfirm";
import { countFolder, holdsText, isAtOrBelow, shownName, type FolderCount } from "./fileTreeOps";
import type { TreeHandle } from "./fileTreeWidget";

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

/** Why a delete failed, in words: an unreachable server reads as offline, not as the browser's fetch text. */
const deleteFailure = (error: unknown) =>
  isNetworkError(error)
    ? "you are offline, so nothing was deleted. Try again when you are back online."
    : messageOf(error) || "nothing was deleted";

/** The shown row after `path` and what it holds (else the one before it), or null when none is left. */
export function rowAfterRemoving(api: TreeApi<TreeNode> | undefined, path: string): string | null {
  const rows = api?.visibleNodes.map((n) => n.data.path) ?? [];
  const at = rows.indexOf(path);
  if (at < 0) return null;
  return rows.slice(at + 1).find((p) => !isAtOrBelow(p, path)) ?? rows[at - 1] ?? null;
}

/**
 * The row that takes the keyboard once a deleted item's dialog has closed (`deleting` back to
 * null): `refocus` is set by the delete to where it goes and what went; `handingOn` is true while
 * it is being handed on, for the tree's own rescue of a lost keyboard to stand aside.
 */
export function useRefocusAfterDelete(
  deleting: TreeNode | null,
  wrap: { current: HTMLElement | null },
  api: TreeHandle,
) {
  const refocus = useRef<{ to: string; gone: string } | null>(null);
  const handingOn = useRef(false);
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [deleting]);
  return { refocus, handingOn };
}

/** The confirmation of deleting `node`; `onConfirm` runs the delete, told of the copies as they are kept. */
export function DeleteConfirm(props: {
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
