import { useApp } from "./storeContext";

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "");

/** The tab strip's slot: one tab per open path, the open note's marked; each has a close button. */
export function TabStrip() {
  const tabs = useApp((s) => s.openTabs);
  const open = useApp((s) => s.openNote?.path ?? null);
  const openNoteByPath = useApp((s) => s.openNoteByPath);
  const closeTab = useApp((s) => s.closeTab);
  return (
    <div className="tab-strip" role="tablist" aria-label="Open notes">
      {tabs.map((path) => (
        <div key={path} className="tab" data-path={path}>
          <button type="button" role="tab" aria-selected={path === open} onClick={() => void openNoteByPath(path)}>
            {nameOf(path)}
          </button>
          <button
            type="button"
            className="tab-close"
            aria-label={`Close ${nameOf(path)}`}
            onClick={() => closeTab(path)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
