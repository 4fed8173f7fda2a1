import { useEffect, useRef, useState } from "react";
import { shownName } from "../tree/fileTreeOps";
import type { MenuAnchor } from "../menus/menuPlacement";
import { ShellMenu } from "../menus/ShellMenu";
import { useApp, useAppStore } from "../common/storeContext";
import { makeNoteTakingKeys } from "../keys/keysAhead";
import { useOpeningShown } from "../pane/openingShown";
import { notePressed } from "../pane/pressedAhead";

const nameOf = (path: string) => shownName({ name: path.slice(path.lastIndexOf("/") + 1), isDir: false });

/** The tab a roving key moves the keyboard to from the tab at `at` of `count`; none for other keys. */
function rovedTab(key: string, at: number, count: number): number | undefined {
  if (key === "ArrowRight") return (at + 1) % count;
  if (key === "ArrowLeft") return (at - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return undefined;
}

/**
 * Keys on a focused tab: Delete closes it, with any modifier held too; ArrowLeft and ArrowRight
 * (wrapping), Home and End, with none held, move the keyboard to another tab, which Enter or Space
 * then opens. The open note's tab stays the strip's one tab stop (the first tab when none is open).
 */
function onTabKey(e: React.KeyboardEvent, state: () => { closeTab(path: string): void }) {
  const tab = (e.target as HTMLElement).closest<HTMLElement>("[data-path]");
  if (tab === null) return;
  if (e.key === "Delete") {
    e.preventDefault();
    // The keyboard stays in the strip, on the tab that takes the closed one's place, for the next
    // Delete or arrow: the note opened in its stead does not take it.
    const all = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
    const at = all.findIndex((t) => t.closest("[data-path]") === tab);
    const after = all[at + 1] ?? all[at - 1];
    state().closeTab(tab.dataset.path!);
    after?.focus();
    return;
  }
  if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const all = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
  const at = all.findIndex((t) => t.closest("[data-path]") === tab);
  const next = at < 0 ? undefined : rovedTab(e.key, at, all.length);
  if (next === undefined) return;
  e.preventDefault();
  all[next].focus();
}

/**
 * The tab strip: one tab per open path (and the open note's when it is not among them), the active
 * one the only tab stop (the first when no note is open) and the arrow keys moving among them; the middle button or the close button closes a tab, and a tab's context
 * menu closes it, the others, those to its right or all.
 */
export function TabStrip() {
  const store = useAppStore();
  const openTabs = useApp((s) => s.openTabs);
  const open = useApp((s) => s.openNote?.path ?? null);
  const opening = useOpeningShown();
  const [menu, setMenu] = useState<{ path: string; anchor: MenuAnchor; opener: HTMLElement } | null>(null);
  const tabs = open !== null && !openTabs.includes(open) ? [...openTabs, open] : openTabs;
  // With no note open (tabs kept from before a channel switch) the first tab is the stop.
  const tabStop = open ?? tabs[0];
  const state = () => store.getState();
  const list = useRef<HTMLDivElement>(null);
  // The open note's tab is scrolled into sight when another note opens, at the next frame: done on
  // every render, it laid the page out again before each frame of an opening, and done in the
  // opening's own task, before its editor was built, it laid the page out once more.
  useEffect(() => {
    const frame = requestAnimationFrame(() =>
      // The whole tab, its close button too.
      list.current
        ?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')
        ?.closest(".tab")
        ?.scrollIntoView?.({
          block: "nearest",
          inline: "nearest",
        }),
    );
    return () => cancelAnimationFrame(frame);
  }, [open]);
  return (
    <div className="tab-strip">
      <div ref={list} className="tab-list" role="tablist" aria-label="Open files" onKeyDown={(e) => onTabKey(e, state)}>
        {tabs.map((path) => (
          <div key={path} role="none" className={`tab${path === opening ? " opening" : ""}`} data-path={path}>
            <button
              type="button"
              role="tab"
              title={path}
              aria-selected={path === open}
              tabIndex={path === tabStop ? 0 : -1}
              // A press on another note's tab most likely ends in the click that opens it.
              onPointerDown={(e) => e.button === 0 && path !== open && notePressed(path)}
              onClick={() => path !== open && void state().openNoteByPath(path)}
              onAuxClick={(e) => e.button === 1 && state().closeTab(path)}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ path, anchor: { x: e.clientX, y: e.clientY }, opener: e.currentTarget });
              }}
            >
              {nameOf(path)}
            </button>
            {/* A pointer's way to close; from the keyboard, Delete on the tab closes it. */}
            <button
              type="button"
              className="tab-close"
              aria-label={`Close ${nameOf(path)}`}
              aria-hidden="true"
              tabIndex={-1}
              title="Close tab"
              onClick={() => state().closeTab(path)}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <button
        type="button"
        className="tab-new"
        aria-label="New note (Ctrl+N)"
        title="New note (Ctrl+N)"
        onClick={() => void makeNoteTakingKeys(store, "")}
      >
        +
      </button>
      {menu ? (
        <ShellMenu
          label={`${nameOf(menu.path)} tab`}
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
          entries={[
            { label: "Close", run: () => state().closeTab(menu.path) },
            { label: "Close others", disabled: tabs.length < 2, run: () => state().closeOtherTabs(menu.path) },
            {
              label: "Close tabs to the right",
              disabled: tabs.indexOf(menu.path) === tabs.length - 1,
              run: () => state().closeTabsToRight(menu.path),
            },
            { label: "Close all", run: () => state().closeAllTabs() },
          ]}
        />
      ) : null}
    </div>
  );
}
