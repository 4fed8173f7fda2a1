/**
 * The file chooser the page draws for the serve door's file dialogs (see fileChooser.ts): a folder,
 * files to open, or a place to save, among the folders the host may show. Keyboard first: the list
 * takes the arrows, Home, End and the first letters of a name; Enter opens a folder (or, for files,
 * chooses them), Space marks a file, Backspace goes up a folder, Ctrl+Enter chooses (a folder
 * highlighted in the list, else the folder on show), Escape cancels, and Tab stays inside the dialog. A path typed into the folder field is opened on Enter;
 * a place the host refuses shows why, and the dialog stays.
 */
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { listChooserFolder, type ChooserListing } from "../../native/commands";
import { pushLayer } from "../keys/dismissStack";
import { answerChooser, childPath, openingFolder, useChooserRequest, type ChooserRequest } from "./fileChooser";
import { keepTabIn } from "../keys/focusTrap";

const TITLES = { folder: "Choose a folder", files: "Choose files", save: "Save as" } as const;

/**
 * Focuses `element` once the chooser is gone, unless something else took focus meanwhile; a button
 * that waited disabled for the answer is waited for, a second at most, until it is enabled again.
 */
function giveFocusBack(element: HTMLElement, frames = 60): void {
  const lost = document.activeElement === null || document.activeElement === document.body;
  if (!element.isConnected || (!lost && document.activeElement !== element)) return;
  if ((element as HTMLButtonElement).disabled && frames > 0) {
    requestAnimationFrame(() => giveFocusBack(element, frames - 1));
    return;
  }
  element.focus({ preventScroll: true });
}

/** The chooser on screen while a file dialog waits for the page. */
export function FileChooserHost() {
  const request = useChooserRequest();
  return request === null ? null : <FileChooser key={request.id} request={request} />;
}

function FileChooser({ request }: { request: ChooserRequest }) {
  const titleId = useId();
  const optionId = useId();
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const [listing, setListing] = useState<ChooserListing | null>(null);
  const [location, setLocation] = useState("");
  const [active, setActive] = useState(-1);
  const [marked, setMarked] = useState<Set<string>>(new Set());
  const [name, setName] = useState(request.name ?? "");
  const [replacing, setReplacing] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  // Where focus goes once the next folder is on show; a folder shown in place of an empty one (or
  // the other way round) changes the list's element, so the list takes focus back whenever it is
  // lost from the dialog. It moves as the folder is drawn, before the page takes another key, so a
  // key pressed once the folder shows never lands behind the dialog.
  // A person who moved on inside the dialog while the folder came (to the file name, say) keeps
  // the keyboard where they took it: `askedFrom` is where it was when the folder was asked for.
  const focusNext = useRef<"list" | "name" | null>(null);
  const askedFrom = useRef<Element | null>(null);
  useLayoutEffect(() => {
    if (listing === null) return;
    const want = focusNext.current;
    const from = askedFrom.current;
    focusNext.current = null;
    askedFrom.current = null;
    const inside = box.current?.contains(document.activeElement) ?? false;
    const movedOn = from !== null && inside && document.activeElement !== from;
    if (want === "name") nameField.current?.select();
    else if ((want === "list" && !movedOn) || !inside) list.current?.focus();
  }, [listing]);

  const entries = (listing?.entries ?? []).filter((e) => hidden || !e.name.startsWith("."));
  // What the person has on show, for a listing of the same folder that answers later (a path
  // typed again, say): their highlight and marks stay where they are in it.
  const onShow = useRef({ path: "", highlighted: null as string | null, hidden });
  onShow.current = { path: listing?.path ?? "", highlighted: entries[active]?.name ?? null, hidden };

  // Only the folder asked for last is shown: a listing that answers after a later one (the folder
  // the chooser opened in, answering once a typed path is already on show) is dropped.
  const asked = useRef(0);
  const open = useCallback(async (path?: string, fallBack = false): Promise<void> => {
    const ticket = ++asked.current;
    try {
      const next = await listChooserFolder(path);
      if (ticket !== asked.current) return;
      const was = onShow.current;
      setListing(next);
      setLocation(next.path);
      setError("");
      if (was.path === next.path) {
        // The same folder again: the highlighted entry stays highlighted (and the marked ones
        // marked) where it is still there, so a choice made meanwhile is not undone.
        const names = next.entries.filter((e) => was.hidden || !e.name.startsWith(".")).map((e) => e.name);
        setActive(was.highlighted === null ? -1 : names.indexOf(was.highlighted));
        setMarked((marked) => new Set([...marked].filter((at) => names.some((n) => childPath(next.path, n) === at))));
        return;
      }
      // Nothing is highlighted in a folder just shown: choosing then takes the folder itself.
      setActive(-1);
      setMarked(new Set());
      // A replace agreed to in one folder is not agreed to for a file of that name in the next.
      setReplacing(false);
    } catch (e) {
      if (ticket !== asked.current) return;
      if (fallBack) return open(undefined);
      setError(String(e));
    }
  }, []);

  const answer = useCallback(
    async (paths: string[] | null) => {
      if (busy) return;
      setBusy(true);
      try {
        await answerChooser(request.id, paths, paths === null ? undefined : listing?.path);
      } catch (e) {
        setError(String(e));
        setBusy(false);
      }
    },
    [busy, listing, request.id],
  );
  const cancel = useRef(() => {});
  cancel.current = () => void answer(null);

  // What had focus before the chooser drew (read at its first render, before the list takes it)
  // has it back once the chooser goes.
  const [before] = useState(() => document.activeElement as HTMLElement | null);
  useEffect(() => {
    const start = openingFolder(request);
    focusNext.current = request.kind === "save" ? "name" : "list";
    void open(start, start !== undefined);
    const pop = pushLayer({ dismiss: () => cancel.current(), inside: () => [box.current], outside: "none" });
    return () => {
      pop();
      if (before !== null) giveFocusBack(before);
    };
  }, [open, request, before]);

  const folder = listing?.path ?? "";
  const current = entries[Math.min(active, entries.length - 1)];
  const markedPaths = [...marked];

  const choose = () => {
    if (listing === null) return;
    // A highlighted folder is the one chosen, as in the system's own folder dialogs.
    if (request.kind === "folder") return void answer([current?.folder ? childPath(folder, current.name) : folder]);
    if (request.kind === "files") {
      const paths =
        markedPaths.length > 0 ? markedPaths : current && !current.folder ? [childPath(folder, current.name)] : [];
      if (paths.length === 0) return setError("Mark one or more files with Space, or cancel.");
      return void answer(paths);
    }
    const file = name.trim();
    if (file === "") return setError("Type a name for the file.");
    // The question before a replace knows only the folder on show: a name reaching into another
    // folder would replace a file there unasked.
    if (file.includes("/")) return setError("A file name can’t hold a /. Open the folder first, then type the name.");
    // These name the folder itself or the one above it, never a file.
    if (file === "." || file === "..") return setError(`“${file}” names a folder, not a file. Type another name.`);
    const there = listing.entries.find((e) => e.name === file);
    if (there?.folder) return setError(`“${file}” is a folder here. Type another name.`);
    if (there !== undefined && !replacing) {
      setReplacing(true);
      return setError(`A file named “${file}” is already here. Choose Save again to replace it.`);
    }
    void answer([childPath(folder, file)]);
  };

  const toggle = (path: string) =>
    setMarked((was) => {
      const next = new Set(was);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const enter = (index: number) => {
    const entry = entries[index];
    if (entry === undefined) return;
    const path = childPath(folder, entry.name);
    if (entry.folder) return void open(path);
    if (request.kind === "files") return marked.size > 0 ? choose() : void answer([path]);
    if (request.kind === "save") {
      setName(entry.name);
      setReplacing(false);
      nameField.current?.focus();
    }
  };

  // Letters typed in the list within a moment of each other move to the first entry they begin.
  const typed = useRef({ text: "", at: 0 });
  const typeAhead = (key: string) => {
    const now = Date.now();
    const text = (now - typed.current.at < 800 ? typed.current.text : "") + key.toLowerCase();
    typed.current = { text, at: now };
    const found = entries.findIndex((e) => e.name.toLowerCase().startsWith(text));
    if (found >= 0) setActive(found);
  };

  const onListKey = (event: KeyboardEvent) => {
    const last = entries.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: active + 1,
      ArrowUp: active < 0 ? 0 : active - 1,
      Home: 0,
      End: last,
    };
    if (event.key in moves && !(event.key === "ArrowUp" && event.altKey)) {
      setActive(Math.max(0, Math.min(last, moves[event.key])));
    } else if (event.key === "Enter") {
      enter(active);
    } else if (event.key === " " && request.kind === "files" && current && !current.folder) {
      toggle(childPath(folder, current.name));
    } else if ((event.key === "Backspace" || (event.key === "ArrowUp" && event.altKey)) && listing?.parent) {
      void open(listing.parent);
    } else if (event.key.length === 1 && event.key !== " " && !event.ctrlKey && !event.metaKey && !event.altKey) {
      typeAhead(event.key);
    } else {
      return;
    }
    event.preventDefault();
  };

  useEffect(() => {
    document.getElementById(`${optionId}-${active}`)?.scrollIntoView({ block: "nearest" });
  }, [active, optionId]);

  const onDialogKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      return choose();
    }
    keepTabIn(event, box.current);
  };

  const folderName = folder.split("/").filter(Boolean).pop() ?? folder;
  const primary = request.kind === "folder" ? "Choose this folder" : request.kind === "files" ? "Open" : "Save";

  return createPortal(
    <div className="modal-backdrop confirm-layer">
      <div
        ref={box}
        className="modal file-chooser"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onDialogKey}
      >
        <h2 id={titleId}>{TITLES[request.kind]}</h2>
        <div className="file-chooser-body">
          <nav className="file-chooser-places" aria-label="Places">
            <ul>
              {(listing?.places ?? []).map((place) => (
                <li key={place.path}>
                  <button
                    type="button"
                    title={place.path}
                    aria-current={folder === place.path ? "location" : undefined}
                    onClick={() => void open(place.path)}
                  >
                    {place.label}
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <div className="file-chooser-main">
            <form
              className="file-chooser-location"
              onSubmit={(event) => {
                event.preventDefault();
                focusNext.current = "list";
                askedFrom.current = document.activeElement;
                void open(location.trim());
              }}
            >
              <button
                type="button"
                aria-label="Up one folder"
                title="Up one folder (Backspace)"
                disabled={!listing?.parent}
                onClick={() => listing?.parent && void open(listing.parent)}
              >
                ↑
              </button>
              <input
                aria-label="Folder path"
                value={location}
                spellCheck={false}
                onChange={(event) => setLocation(event.target.value)}
              />
              <button type="submit">Go</button>
            </form>
            {entries.length === 0 ? (
              <p ref={list} className="file-chooser-empty" tabIndex={0} onKeyDown={onListKey}>
                {listing === null ? "Loading…" : "This folder is empty."}
              </p>
            ) : (
              <div
                ref={list}
                className="file-chooser-list"
                role="listbox"
                tabIndex={0}
                aria-label={`In ${folderName}`}
                aria-multiselectable={request.kind === "files" ? true : undefined}
                aria-activedescendant={current ? `${optionId}-${Math.min(active, entries.length - 1)}` : undefined}
                onKeyDown={onListKey}
              >
                {entries.map((entry, index) => {
                  const path = childPath(folder, entry.name);
                  const selected = request.kind === "files" ? marked.has(path) : index === active;
                  return (
                    <div
                      key={entry.name}
                      id={`${optionId}-${index}`}
                      role="option"
                      aria-selected={selected}
                      className={`file-chooser-entry${index === active ? " is-active" : ""}${entry.folder ? " is-folder" : ""}`}
                      onClick={() => {
                        setActive(index);
                        if (request.kind === "files" && !entry.folder) toggle(path);
                        if (request.kind === "save" && !entry.folder) enter(index);
                      }}
                      onDoubleClick={() => enter(index)}
                    >
                      <span aria-hidden="true" className="file-chooser-icon">
                        {entry.folder ? "▸" : "·"}
                      </span>
                      {entry.name}
                      {entry.folder ? <span className="visually-hidden"> (folder)</span> : null}
                    </div>
                  );
                })}
              </div>
            )}
            {request.kind === "save" ? (
              <label className="file-chooser-name">
                File name
                <input
                  ref={nameField}
                  value={name}
                  spellCheck={false}
                  onChange={(event) => {
                    setName(event.target.value);
                    setReplacing(false);
                  }}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter") return;
                    event.preventDefault();
                    choose();
                  }}
                />
              </label>
            ) : null}
            <label className="file-chooser-hidden">
              <input type="checkbox" checked={hidden} onChange={(event) => setHidden(event.target.checked)} />
              Show hidden items
            </label>
          </div>
        </div>
        <p className="file-chooser-error" role="alert">
          {error}
        </p>
        <div className="confirm-actions">
          {request.kind === "files" ? (
            <span className="file-chooser-count" aria-live="polite">
              {marked.size === 0 ? "" : `${marked.size} marked`}
            </span>
          ) : null}
          <button type="button" onClick={() => cancel.current()}>
            Cancel
          </button>
          <button
            type="button"
            className="confirm-button tone-accent"
            aria-disabled={busy || listing === null ? true : undefined}
            onClick={choose}
          >
            {primary}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
