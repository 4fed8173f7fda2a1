import { memo, useEffect, useMemo, useRef, useState } from "react";
import { backlinksAcross } from "../../native/commands";
import { crossChannelContextText, type CrossChannelContext } from "../../store/crossChannel";
import { noteFileLabel } from "../search/searchRun";
import { useApp, useAppStore } from "../common/storeContext";
import { acrossRows, localRows, type AcrossBacklink, type LocalBacklink } from "./backlinkRows";
import "./backlinks.css";

const HTML = /\.html?$/i;
/**
 * Rows drawn at first, and added each time the list is scrolled near its end: a note linked from
 * thousands of others opens its list in one short task, not one that draws every row.
 */
const PAGE = 100;

/** Below the editor: the notes that link to the open note, here and in this account's other channels. */
export const BacklinksPanel = memo(function BacklinksPanel() {
  const store = useAppStore();
  const note = useApp((s) => s.openNote);
  const listed = useApp((s) => s.backlinks) as LocalBacklink[];
  const local = useMemo(() => localRows(listed), [listed]);
  // Held as text, so that only a change of the context itself asks again.
  const contextText = useApp(crossChannelContextText);
  const context = useMemo(() => JSON.parse(contextText) as CrossChannelContext | null, [contextText]);
  const [across, setAcross] = useState<AcrossBacklink[]>([]);
  const [open, setOpen] = useState(false);
  const [drawn, setDrawn] = useState(PAGE);
  const panel = useRef<HTMLElement>(null);
  const end = useRef<HTMLLIElement>(null);

  const noteId = note?.id ?? null;
  useEffect(() => setDrawn(PAGE), [noteId]);
  const count = local.length + across.length;
  const more = open && drawn < count;
  // The next rows once the list's end comes within a screen of view, the panel being its scroller.
  useEffect(() => {
    if (!more || end.current === null) return;
    const watch = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setDrawn((n) => n + PAGE);
      },
      { root: panel.current, rootMargin: "100% 0px" },
    );
    watch.observe(end.current);
    return () => watch.disconnect();
  }, [more, drawn]);

  useEffect(() => {
    // Already empty, it is left as it is: a new empty list drew the panel once more for nothing.
    setAcross((was) => (was.length === 0 ? was : []));
    if (context === null || noteId === null) return;
    let current = true;
    backlinksAcross(context.accountId, context.vaultId, noteId).then(
      (answer) => current && setAcross(acrossRows(answer, context)),
      (error) => console.warn("[backlinks] across channels", error),
    );
    return () => void (current = false);
  }, [context, noteId, local]);

  if (note === null || HTML.test(note.path)) return null;
  const state = store.getState();
  const localShown = local.slice(0, drawn);
  const acrossShown = across.slice(0, Math.max(0, drawn - local.length));
  return (
    <section ref={panel} className={open ? "backlinks-panel open" : "backlinks-panel"} aria-label="Backlinks">
      <button type="button" className="backlinks-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="backlinks-chevron" aria-hidden="true">
          ›
        </span>
        Backlinks
        {count > 0 ? <span className="backlinks-count">{count}</span> : null}
      </button>
      {open ? (
        count === 0 ? (
          <p className="backlinks-empty">No backlinks</p>
        ) : (
          <ul className="backlinks-list">
            {localShown.map((row, i) => (
              // A note that links here twice is listed twice.
              <li key={`here:${i}:${row.path}`}>
                <button type="button" className="backlink-row" onClick={() => void state.openNoteByPath(row.path)}>
                  <span className="backlink-name">{noteFileLabel(row.path)}</span>
                  {row.linkText ? <span className="backlink-text">{row.linkText}</span> : null}
                </button>
              </li>
            ))}
            {acrossShown.map((row) => (
              <li key={`${row.vaultId}:${row.path}`}>
                <button
                  type="button"
                  className="backlink-row across"
                  onClick={() => void state.openNoteInChannel({ vaultId: row.vaultId, path: row.path })}
                >
                  <span className="backlink-name">In {row.from}</span>
                  {row.linkText ? <span className="backlink-text">{row.linkText}</span> : null}
                </button>
              </li>
            ))}
            {more ? <li ref={end} aria-hidden="true" /> : null}
          </ul>
        )
      ) : null}
    </section>
  );
});
