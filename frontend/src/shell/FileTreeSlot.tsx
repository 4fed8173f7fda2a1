import type { TreeNode } from "../rules/treeOrder";
import { useApp } from "./storeContext";

/**
 * The file tree's slot: a plain nested list of the store's tree, where a folder opens on click and
 * a note opens in the editor. The file tree view takes this slot over.
 */
export function FileTreeSlot() {
  const tree = useApp((s) => s.tree);
  const openPath = useApp((s) => s.openNote?.path ?? null);
  if (tree === null) return null;
  return (
    <ul className="file-tree" role="tree" aria-label="Files">
      <Level nodes={tree.children} openPath={openPath} />
    </ul>
  );
}

function Level({ nodes, openPath }: { nodes: TreeNode[]; openPath: string | null }) {
  const loadChildren = useApp((s) => s.loadChildren);
  const openNoteByPath = useApp((s) => s.openNoteByPath);
  return (
    <>
      {nodes.map((node) => (
        <li
          key={node.path}
          role="treeitem"
          data-path={node.path}
          aria-selected={node.path === openPath}
          aria-expanded={node.isDir ? node.childrenLoaded === true : undefined}
        >
          <button
            type="button"
            className="tree-row"
            onClick={() => void (node.isDir ? loadChildren(node.path) : openNoteByPath(node.path))}
          >
            {node.name}
          </button>
          {node.isDir && node.childrenLoaded && node.children && node.children.length > 0 ? (
            <ul role="group">
              <Level nodes={node.children} openPath={openPath} />
            </ul>
          ) : null}
        </li>
      ))}
    </>
  );
}
