import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { notify } from "../../bridge/notices";
import { profileNameOf } from "../../store/orgProfiles";
import { ErrorBoundary } from "../common/ErrorBoundary";
import { wrapStep } from "../search/searchRun";
import { useApp, useAppStore } from "../common/storeContext";
import { ageOf, authorOf, causeOf, sha256Hex, sizeOf, type NoteVersion } from "./versionWords";
import "./history.css";

const LEAVE_MS = 140;
const AGE_REFRESH_MS = 30_000;
const HASH_DELAY_MS = 250;
/** The note keeps at least this width beside the panel; in a narrower pane the panel goes under it. */
const BESIDE_MIN_PX = 360 + 320;

interface Props {
  /** The editor's text now, for the "Current" badge; null when the editor is not there (default: the store's). */
  editorText?: string | null;
}

/** The header's history button: toggles the panel of the open synced note. */
export function VersionHistoryButton() {
  const store = useAppStore();
  const docId = useApp((s) => (s.openNote === null ? null : (s.docIdByPath.get(s.openNote.path) ?? null)));
  const shown = useApp((s) => s.versionPanelDocId !== null);
  if (docId === null) return null;
  return (
    <button
      type="button"
      className="history-button"
      title="Version history"
      aria-label="Version history"
      aria-pressed={shown}
      onClick={() => {
        const state = store.getState();
        if (shown) state.closeVersionPanel();
        else void state.openVersionPanel(docId);
      }}
    >
      History
    </button>
  );
}

/** The version history side panel, inside a boundary that closes it on an error. */
export function VersionHistoryPanel(props: Props) {
  const store = useAppStore();
  const docId = useApp((s) => s.versionPanelDocId);
  if (docId === null) return null;
  return (
    <ErrorBoundary label="Version history" onError={() => store.getState().closeVersionPanel()}>
      <PanelBody {...props} />
    </ErrorBoundary>
  );
}

function PanelBody(props: Props) {
  const store = useAppStore();
  const kept = useApp((s) => s.openNoteText);
  const editorText = props.editorText === undefined ? kept : props.editorText;
  const versions = useApp((s) => s.noteVersions) as NoteVersion[] | null;
  const title = useApp((s) => s.openNote?.title || "This note");
  const path = useApp((s) => s.openNote?.path ?? null);
  const profiles = useApp((s) => s.orgProfiles);
  const [now, setNow] = useState(() => Date.now());
  const [hash, setHash] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const panel = useRef<HTMLDivElement>(null);
  const openedAt = useRef(path);
  const actions = store.getState();

  // The panel closes by itself when the open note changes; closing clears the preview.
  useEffect(() => {
    if (path !== openedAt.current) actions.closeVersionPanel();
  }, [path, actions]);
  useEffect(() => () => actions.clearVersionPreview(), [actions]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const firstHash = useRef(true);
  useEffect(() => {
    if (editorText === null) return setHash(null);
    let current = true;
    const run = () => void sha256Hex(editorText).then((h) => current && setHash(h));
    const timer = firstHash.current ? (run(), undefined) : setTimeout(run, HASH_DELAY_MS);
    firstHash.current = false;
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [editorText]);

  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (panel.current?.contains(target) || target?.closest?.(".history-button")) return;
      actions.closeVersionPanel();
    };
    window.addEventListener("pointerdown", onPress);
    return () => window.removeEventListener("pointerdown", onPress);
  }, [actions]);

  // Beside the note while the pane is wide enough for both, else under it.
  const [place, setPlace] = useState<"beside" | "under">("beside");
  useEffect(() => {
    const pane = panel.current?.parentElement;
    if (!pane || typeof ResizeObserver === "undefined") return;
    const measure = () => setPlace(pane.clientWidth >= BESIDE_MIN_PX ? "beside" : "under");
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(pane);
    return () => watch.disconnect();
  }, []);
  // The pane lays the panel out by this mark: a rule that looked for the panel inside the pane
  // (`:has`) restyled the whole note on every key typed.
  useLayoutEffect(() => {
    const pane = panel.current?.parentElement;
    pane?.setAttribute("data-version-panel", place);
    return () => pane?.removeAttribute("data-version-panel");
  }, [place]);

  // The panel takes the keyboard's focus; once it closes, a focus left on nothing goes back to
  // where it was before (the history button), not to the page.
  useEffect(() => {
    const before = document.activeElement;
    panel.current?.focus();
    return () => {
      const now = document.activeElement;
      if ((now === null || now === document.body) && before instanceof HTMLElement && before.isConnected)
        before.focus();
    };
  }, []);

  const list = versions ?? [];
  const profileName = (id: string) => profileNameOf(profiles, id);
  const isCurrent = (v: NoteVersion) => hash !== null && v.sha256 === hash;

  const preview = (index: number) => {
    clearTimeout(leaveTimer.current);
    const version = list[index - 1];
    if (version === undefined || version.unreadable) actions.clearVersionPreview();
    else void actions.previewVersion(version.id);
  };
  const select = (index: number) => {
    setSelected(index);
    preview(index);
  };

  const revert = async (version: NoteVersion) => {
    if (version.unreadable || isCurrent(version)) return;
    actions.clearVersionPreview();
    try {
      await actions.revertToVersion(version.id);
      notify(`Reverted to the version from ${ageOf(version.createdAt, Date.now())}`, "success");
    } catch (error) {
      notify(error instanceof Error ? error.message : String(error), "error");
    }
  };

  const onKey = (e: KeyboardEvent) => {
    const rows = list.length + 1;
    const moves: Record<string, () => number> = {
      ArrowDown: () => wrapStep(selected, 1, rows),
      ArrowUp: () => wrapStep(selected, -1, rows),
      Home: () => 0,
      End: () => rows - 1,
    };
    if (e.key in moves) {
      e.preventDefault();
      const index = moves[e.key]();
      select(index);
      // A short panel scrolls the row the keys reached into view.
      panel.current?.querySelectorAll(".history-row")[index]?.scrollIntoView({ block: "nearest" });
    } else if (e.key === "Enter") {
      const version = list[selected - 1];
      if (version !== undefined) void revert(version);
    } else if (e.key === "Escape") {
      e.preventDefault();
      actions.closeVersionPanel();
    }
  };

  return (
    <div
      className="version-panel history-panel"
      data-place={place}
      role="dialog"
      aria-label="Version history"
      tabIndex={-1}
      ref={panel}
      onKeyDown={onKey}
    >
      <div className="history-head">
        <div>
          <h2>Version history</h2>
          <p className="history-note-title">{title}</p>
        </div>
        <button
          type="button"
          aria-label="Close version history"
          title="Close (Esc)"
          onClick={() => actions.closeVersionPanel()}
        >
          ×
        </button>
      </div>
      <p className="history-hint">
        Hover a version to preview it here. Reverting keeps a copy of the current text first, so you can always come
        back.
      </p>
      {versions === null ? (
        <p className="history-loading">Loading…</p>
      ) : (
        <ul
          className="history-list"
          aria-label="Versions"
          onMouseLeave={() => {
            clearTimeout(leaveTimer.current);
            leaveTimer.current = setTimeout(() => actions.clearVersionPreview(), LEAVE_MS);
          }}
        >
          <li
            aria-current={selected === 0 ? "true" : undefined}
            className="history-row current"
            onMouseEnter={() => preview(0)}
            onClick={() => select(0)}
          >
            <span className="history-row-title">Current</span>
            <span className="history-row-sub">What’s in the editor right now</span>
          </li>
          {list.map((version, i) => {
            const age = ageOf(version.createdAt, now);
            const current = isCurrent(version);
            const sub = [authorOf(version, profileName), causeOf(version.cause), sizeOf(version.size)]
              .filter((part) => part !== "")
              .join(" · ");
            return (
              <li
                key={version.id}
                aria-current={selected === i + 1 ? "true" : undefined}
                className="history-row"
                data-version={version.id}
                onMouseEnter={() => preview(i + 1)}
                onClick={() => select(i + 1)}
              >
                <span className="history-face" aria-hidden="true">
                  {authorOf(version, profileName).slice(0, 1)}
                </span>
                <span className="history-row-title">
                  {version.unreadable ? "This version can't be read" : age}
                  {current ? <span className="history-badge">Current</span> : null}
                </span>
                <span className="history-row-sub">{version.unreadable ? `${age} · ${sub}` : sub}</span>
                {version.unreadable ? null : (
                  <button
                    type="button"
                    className="history-revert"
                    aria-disabled={current}
                    title={current ? "This is already what the note says" : "Replace the note with this version"}
                    onClick={(e) => {
                      e.stopPropagation();
                      void revert(version);
                    }}
                  >
                    Revert
                  </button>
                )}
              </li>
            );
          })}
          {list.length === 0 ? (
            <li className="history-empty">
              No versions yet. One is captured automatically a few minutes after you stop editing, and always just
              before a revert.
            </li>
          ) : null}
        </ul>
      )}
    </div>
  );
}
