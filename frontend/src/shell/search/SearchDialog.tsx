import { useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { searchNotes } from "../../native/commands";
import { useAppStore } from "../common/storeContext";
import { keepTabIn } from "../keys/focusTrap";
import { openChosenTakingKeys } from "../keys/keysAhead";
import { noteFileLabel, searchRun, snippetParts, wrapStep, type SearchHit } from "./searchRun";
import "./search.css";

const FIRST_ROWS = 20;

interface Props {
  onClose(): void;
}

/** The "Search notes" dialog over the channel on screen: hits as the user types, keys to move and open. */
export function SearchDialog({ onClose }: Props) {
  const store = useAppStore();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [shownQuery, setShownQuery] = useState("");
  const [active, setActive] = useState(0);
  // A new answer shows its first rows at once and the rest in the render that follows.
  const settled = useDeferredValue(hits);
  const rows = settled === hits ? hits : hits.slice(0, FIRST_ROWS);
  const list = useRef<HTMLUListElement>(null);
  const run = useMemo(
    () =>
      searchRun({
        search: (q) => searchNotes(q) as unknown as Promise<SearchHit[]>,
        onHits: (next, q) => {
          setHits(next);
          setShownQuery(q);
          setActive(0);
        },
      }),
    [],
  );
  useEffect(() => () => run.stop(), [run]);

  // Closed without opening another note, the dialog gives focus back to what had it before: focus
  // still in the dialog as it goes (closed by Escape or its backdrop) would fall to the page's body.
  // A note opened from it takes the keyboard itself.
  const [opener] = useState(() => document.activeElement);
  const box = useRef<HTMLDivElement>(null);
  const openedOther = useRef(false);
  useEffect(() => {
    const dialog = box.current;
    return () => {
      if (openedOther.current) return;
      const focused = document.activeElement;
      const lost = focused === null || focused === document.body || dialog?.contains(focused) === true;
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);

  // A new answer mounts a new list, scrolled to its first (active) row; only a move by the keys
  // scrolls, as asking the layout of every row at each answer costs more than the answer.
  const moved = useRef(false);
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    list.current?.children[active]?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const open = (hit: SearchHit | undefined) => {
    if (hit === undefined) return;
    openedOther.current = store.getState().openNote?.path !== hit.path;
    onClose();
    // The keys typed from the Enter on are for the note (the dialog's field is going).
    void openChosenTakingKeys(store, hit.path).catch((error) => console.warn("[search] open failed", error));
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      moved.current = true;
      setActive((index) => wrapStep(index, event.key === "ArrowDown" ? 1 : -1, hits.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      open(hits[active]);
    }
  };

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // The press would move focus to the body after the focus given back.
        e.preventDefault();
        onClose();
      }}
    >
      <div
        ref={box}
        className="modal search-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Search notes"
        data-query={shownQuery}
        onKeyDown={(e) => keepTabIn(e, box.current)}
      >
        <div className="search-field">
          <input
            autoFocus
            type="text"
            spellCheck={false}
            placeholder="Search notes…"
            aria-label="Search notes"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              run.type(e.target.value);
            }}
            onKeyDown={onKey}
          />
          <kbd className="search-key">esc</kbd>
        </div>
        {query.trim() === "" ? null : hits.length === 0 ? (
          <p className="search-empty">No matches</p>
        ) : (
          <ul className="search-hits" role="listbox" ref={list} key={shownQuery}>
            {rows.map((hit, index) => (
              <li
                key={`${hit.id}:${hit.path}`}
                role="option"
                aria-selected={index === active}
                className={index === active ? "search-hit active" : "search-hit"}
                data-path={hit.path}
                onMouseEnter={() => setActive(index)}
                onClick={() => open(hit)}
              >
                <span className="search-hit-name">{noteFileLabel(hit.path)}</span>
                <span className="search-hit-snippet">
                  {snippetParts(hit.snippet).map((part, i) =>
                    part.marked ? <mark key={i}>{part.text}</mark> : part.text,
                  )}
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
