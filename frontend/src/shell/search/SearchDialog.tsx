import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { searchNotes } from "../../native/commands";
import { useAppStore } from "../storeContext";
import { noteFileLabel, searchRun, snippetParts, wrapStep, type SearchHit } from "./searchRun";
import "./search.css";

interface Props {
  onClose(): void;
  /** Milliseconds after the last change before the search runs. */
  delayMs?: number;
}

/** The "Search notes" dialog over the channel on screen: hits as the user types, keys to move and open. */
export function SearchDialog({ onClose, delayMs }: Props) {
  const store = useAppStore();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [shownQuery, setShownQuery] = useState("");
  const [active, setActive] = useState(0);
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
        delayMs,
      }),
    [delayMs],
  );
  useEffect(() => () => run.stop(), [run]);

  useEffect(() => {
    list.current?.children[active]?.scrollIntoView({ block: "nearest" });
  }, [active, hits]);

  const open = (hit: SearchHit | undefined) => {
    if (hit === undefined) return;
    onClose();
    void store
      .getState()
      .openNoteByPath(hit.path)
      .catch((error) => console.warn("[search] open failed", error));
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setActive((index) => wrapStep(index, event.key === "ArrowDown" ? 1 : -1, hits.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      open(hits[active]);
    }
  };

  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="modal search-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Search notes"
        data-query={shownQuery}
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
          <ul className="search-hits" role="listbox" ref={list}>
            {hits.map((hit, index) => (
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
                    part.marked ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>,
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
