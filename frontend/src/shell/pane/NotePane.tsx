import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { runScopeHandlers, type EditorView } from "@codemirror/view";
import type { Awareness } from "y-protocols/awareness";
import { TitleIndex } from "../../editor/links/titleIndex";
import { keyboardHeldOffPage } from "../../editor/properties/typedAhead";
import { BacklinksPanel } from "../backlinks/BacklinksPanel";
import { noteExists } from "../../native/commands";
import { isolateName } from "../../native/isolate";
import { boundFolders } from "../../store/boundFolders";
import { EditorSkeleton } from "./EditorSkeleton";
import { focusKeptByDialog } from "../keys/focusHold";
import { MODIFIER_KEYS, OWN_KEYS } from "../keys/keysAhead";
import { useOpeningShown } from "./openingShown";
import { useApp, useAppStore } from "../common/storeContext";
import { HtmlFileView } from "../../editor/html/HtmlFileView";
import { BasePageView } from "./BasePageView";
import { FilePreview } from "./FilePreview";
import { LocalFileUrls } from "./localFiles";
import { LockBanner } from "./LockBanner";
import { lockOf, lockReason, wholeChannel } from "./lockBanner";
import { NO_FLAGS, openInPane, type PaneFlags } from "./noteOpening";
import { storeLinkParts, type PaneLinkParts } from "./paneLinks";
import { paneNotes } from "./paneNotes";
import { forgetClosedTabs } from "./tabPlaces";
import { useReadsAhead } from "./readsAhead";
import { editorMeasureValue, paneRoute } from "./paneRoute";
import type { PaneSync } from "./paneSync";
import { PresenceBar } from "./PresenceBar";
import { VersionPreview } from "./VersionPreview";
import { barOnline } from "./peers";

export interface NotePaneProps {
  /** The screen sync manager's part in opening notes (default: the store's manager). */
  sync?: PaneSync;
  /** In place of the store's own link resolution, other-channel opener and remote pictures. */
  links?: Pick<PaneLinkParts, "resolveOnServer" | "openInOtherChannel" | "remotePictures">;
}

/** Whether the editor's place shows its editor: not hidden, nor under the opening's cover. */
const hostShows = (host: HTMLElement | null) => host !== null && !host.hidden && !host.classList.contains("covered");

/**
 * Runs `focus` once `view` has measured itself (its first measure, for an editor just built) and
 * the frame of that measure is drawn: a focus before the measure lays out the page at once, then
 * the measure lays it out again for the lines it adds; one in that frame held up its drawing of the
 * text by the focus's own layout and the redraw of what the focus left (the tree's row). Never
 * inside the measure itself, where the focus's handlers may not update the view.
 */
function focusOnceMeasured(view: EditorView, focus: () => void): void {
  view.requestMeasure({ read: () => null, write: () => void setTimeout(focus, 0) });
}

/**
 * Where the keyboard was as an opening began: the element, the tab strip or tree holding it, and the
 * count of the person's key presses and clicks on the page then. The element is held weakly: it is
 * often the text of the editor the opening replaces, which it would keep alive with its note.
 */
interface KeyboardPlace {
  at: WeakRef<Element> | null;
  region: Element | null;
  inputs: number;
}

/** The note pane: the open note in the editor, a file preview, or the empty pane. */
export function NotePane({ sync: given, links = {} }: NotePaneProps) {
  const store = useAppStore();
  const sync = given ?? store.parts.screenSync;
  const note = useApp((s) => s.openNote);
  const opening = useOpeningShown();
  const vault = useApp((s) => s.vault);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const syncStatus = useApp((s) => s.syncStatus);
  const measure = useApp((s) => s.editorMeasure);
  const locks = useApp((s) => s.locks);
  const lifts = useApp((s) => s.lifts);
  const userId = useApp((s) => s.session?.user.id ?? null);
  const versionPreview = useApp((s) => s.versionPreview);
  const host = useRef<HTMLDivElement>(null);
  // A view that asked for focus while its host was still covered or hidden: it takes focus once shown.
  const wantsFocus = useRef<{ view: EditorView; mayTake: () => boolean } | null>(null);
  // An editor on screen whose focus waits for its first measure.
  const lateFocus = useRef<{ view: EditorView; mayTake: () => boolean } | null>(null);
  // Where the keyboard was when the latest opening began (the click that named the note), and
  // whether a key was pressed there since.
  const keysAtOpening = useRef<{ path: string; place: KeyboardPlace; keyed: boolean } | null>(null);
  // The person's key presses and clicks on the page so far.
  const inputs = useRef(0);
  const placeNow = (): KeyboardPlace => {
    const at = document.activeElement;
    return {
      at: at === null ? null : new WeakRef(at),
      region: at?.closest('[role="tablist"], [role="tree"]') ?? null,
      inputs: inputs.current,
    };
  };
  // The note the pane opened last, to tell a rename's reopening (same note, new path).
  const lastOpened = useRef<{ id: string; path: string } | null>(null);
  // The opening's editor takes the keyboard only when the person has not moved it since: it is
  // still where it was, on the body or in an editor's text, or what held it is gone (a dialog that
  // chose the note and closed, handing the keyboard back to where it was before) with no key pressed
  // or click since and the keyboard not gone on to another tab or row of the strip or tree that held
  // it (a tab closed by Delete hands it to the next tab). Never from the title or a property field in
  // the pane, nor from a row the person pressed a key on meanwhile. A rename's reopening takes it
  // only from nowhere or an editor's text: the tree hands it to the row.
  const keyboardUnmoved = (since: KeyboardPlace, renamed = false) => {
    const at = document.activeElement;
    // Held off the page for the title of a note being made, the keyboard is that title's.
    if (keyboardHeldOffPage(at)) return false;
    if (at === null || at === document.body) return true;
    if (host.current?.contains(at) === true) return at.classList.contains("cm-content");
    if (renamed) return false;
    const keys = keysAtOpening.current;
    if (keys !== null && keys.keyed && keys.place === since) return false;
    const sinceAt = since.at?.deref();
    if (at === sinceAt) return true;
    // An element no longer there to find has left the page.
    const left = since.at !== null && sinceAt?.isConnected !== true;
    return left && inputs.current === since.inputs && since.region?.contains(at) !== true;
  };
  const [flags, setFlags] = useState<PaneFlags>(NO_FLAGS);
  const [awareness, setAwareness] = useState<Awareness | null>(null);
  // Counts the openings again of a note the channel took in after it opened (see the opening's effect).
  const [mappedTurn, setMappedTurn] = useState(0);
  // The `.base` file whose text is shown in place of its page.
  const [sourceShown, setSourceShown] = useState<string | null>(null);
  const path = note?.path ?? null;
  const route = paneRoute(path);
  const vaultKey = vault?.key ?? null;
  const epoch = vault?.epoch ?? null;
  // One title index per channel.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const titleIndex = useMemo(() => new TitleIndex(), [vaultKey]);
  const files = useMemo(() => (epoch === null ? null : new LocalFileUrls(epoch)), [epoch]);

  useReadsAhead(store);

  useEffect(() => forgetClosedTabs(store), [store]);

  useEffect(
    () =>
      store.subscribe((now, before) => {
        const opening = now.openingNotePath;
        if (opening !== null && opening !== before.openingNotePath)
          keysAtOpening.current = { path: opening, place: placeNow(), keyed: false };
      }),
    [store],
  );

  useEffect(() => {
    // A key pressed while the opened note's text shows and its editor waits to take the keyboard,
    // where the opening left it: one for the text (a character, or a key the editor's keymap runs)
    // hands the keyboard to the editor at once and goes to it, where it went to the row (its letters
    // to the tree's type-ahead, Ctrl+End to the tree's last row). One the row acts on itself keeps
    // the keyboard there, as does any key pressed there before the editor showed. The key is
    // counted among the person's inputs only after: it is not a move of its own.
    const pressed = (event: KeyboardEvent) => {
      if (MODIFIER_KEYS.has(event.key)) return;
      const taken = takenByLateFocus(event);
      inputs.current++;
      if (taken) return;
      const keys = keysAtOpening.current;
      if (keys !== null && keys.place.at !== null && event.target === keys.place.at.deref()) keys.keyed = true;
    };
    const takenByLateFocus = (event: KeyboardEvent) => {
      const late = lateFocus.current;
      const view = late?.view;
      if (late === null || view === undefined || !view.dom.isConnected || view.hasFocus) return false;
      const plain = (!event.ctrlKey && !event.altKey && !event.metaKey) || event.getModifierState("AltGraph");
      if (plain && OWN_KEYS.has(event.key)) return false;
      if (event.target !== document.activeElement || !late.mayTake()) return false;
      const ran = runScopeHandlers(view, event, "editor");
      if (!ran && !(plain && event.key.length === 1)) return false;
      lateFocus.current = null;
      // A command that put the keyboard somewhere of its own (the find bar's field) keeps it there.
      if (!ran || document.activeElement === event.target) view.focus();
      if (ran) event.preventDefault();
      event.stopPropagation();
      return true;
    };
    const clicked = () => void inputs.current++;
    document.addEventListener("keydown", pressed, true);
    document.addEventListener("pointerdown", clicked, true);
    return () => {
      document.removeEventListener("keydown", pressed, true);
      document.removeEventListener("pointerdown", clicked, true);
    };
  }, []);

  useEffect(() => {
    if (path === null || note?.id == null || host.current === null || files === null) return;
    if (route !== "editor" && route !== "base") return;
    const since = keysAtOpening.current?.path === path ? keysAtOpening.current.place : placeNow();
    const renamed = lastOpened.current?.id === note.id && lastOpened.current.path !== path;
    lastOpened.current = { id: note.id, path };
    // A note just made waits for its title to take the keyboard.
    const titleWaits = () => state().pendingTitleFocus?.path === path;
    const mayTake = () => !focusKeptByDialog() && !titleWaits() && keyboardUnmoved(since, renamed);
    const state = () => store.getState();
    const boundChannelId = () => {
      const folder = state().vault?.path;
      const found = Object.entries(boundFolders(state().serverUrl)).find(([, at]) => at === folder);
      return found?.[0] ?? null;
    };
    const lockAt = (at: string) => lockOf(state().locks, state().lifts, state().session?.user.id ?? null, at);
    let readOnly = false;
    let mounted = false;
    // A note opened while its channel had it at no path (made, or renamed, as the channel took it
    // in) has no live session: its edits would reach neither the server nor the count of unsent
    // ones. It opens again once the channel has it at this path, and that opening binds one.
    const unmapped = syncEnabled && !sync.willSync(path);
    const stopWatch = unmapped
      ? store.subscribe((now, before) => {
          if (now.docIdByPath === before.docIdByPath || !now.syncEnabled || !sync.willSync(path)) return;
          stopWatch?.();
          setMappedTurn((turn) => turn + 1);
        })
      : null;
    const close = openInPane(
      {
        store,
        sync,
        notes: paneNotes,
        titleIndex,
        files,
        parent: host.current,
        flags: (next) => {
          readOnly = next.readOnly;
          // The editor just built shows in this task, so that the next frame draws its text.
          if (next.mounted && !mounted) flushSync(() => setFlags(next));
          else setFlags(next);
          mounted = next.mounted;
        },
        awareness: setAwareness,
        folderLocked: (at) => lockAt(at) !== null,
        channelAccess: () => state().vaults.find((v) => v.id === boundChannelId())?.access ?? null,
        focus: (view) => {
          // A dialog or the walkthrough's card up meanwhile keeps the keyboard.
          if (!mayTake()) return false;
          if (!hostShows(host.current)) wantsFocus.current = { view, mayTake };
          // After the editor's first measure, whose layout the focus then finds done. An editor the
          // person has clicked into meanwhile is left alone: a focus call while keys come in sets
          // the editor's selection again and dropped the keys it had not read yet.
          else {
            const late = { view, mayTake };
            lateFocus.current = late;
            focusOnceMeasured(view, () => {
              if (lateFocus.current !== late) return;
              lateFocus.current = null;
              if (view.dom.isConnected && !view.hasFocus && mayTake()) view.focus();
            });
          }
          return true;
        },
        links: {
          ...storeLinkParts(store),
          ...links,
          boundChannelId,
          canCreate: (folder, name) => {
            if (readOnly) return false;
            if (state().syncEnabled && lockAt(`${folder === "" ? "" : `${folder}/`}${name}.md`) !== null) return false;
            const bound = boundChannelId();
            if (bound === null) return true;
            const access = state().vaults.find((v) => v.id === bound)?.access;
            return access === "manage" || access === "edit";
          },
        },
      },
      path,
      note.id,
    );
    // A closed editor waits for no focus: the pane would keep it alive.
    return () => {
      stopWatch?.();
      close();
      lateFocus.current = null;
      wantsFocus.current = null;
    };
    // The opening follows the path, whether sync is on and whether the channel has the note; the
    // rest is read when needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, note?.id == null, syncEnabled, route, files, mappedTurn]);

  // A note with no index row, in a channel kept here, whose file is gone (its tab clicked before the
  // report of the file deleted on disk came): the pane says so, as for a note whose file went while
  // it opened.
  useEffect(() => {
    if (path === null || note?.id != null || route !== "editor" || syncEnabled || epoch === null) return;
    if (!/\.md$/i.test(path)) return;
    let live = true;
    void noteExists(path, epoch)
      .catch(() => true)
      .then((there) => {
        if (!live || there) return;
        console.warn(`[pane] ${isolateName(path)} is not on disk; not opened`);
        setFlags({ ...NO_FLAGS, gone: true });
        store.getState().setNoteRemoved(true);
      });
    return () => {
      live = false;
      setFlags(NO_FLAGS);
    };
  }, [store, path, note?.id, route, syncEnabled, epoch]);

  useLayoutEffect(() => {
    const wanted = wantsFocus.current;
    if (wanted === null || !hostShows(host.current)) return;
    wantsFocus.current = null;
    if (wanted.view.dom.isConnected && wanted.mayTake()) wanted.view.focus();
  });

  if (route === "empty") return <div className="empty-state">Select a note, or press Ctrl+N to create one.</div>;
  if (route === "preview") return <FilePreview path={path!} files={files} />;
  if (route === "html") return <HtmlFileView key={path} path={path!} guard={epoch ?? undefined} />;

  const lock = syncEnabled && path !== null ? lockOf(locks, lifts, userId, path) : null;
  const reason = lockReason({ ...flags, folderLocked: lock !== null && !wholeChannel(lock) });
  const previewing = typeof (versionPreview as { content?: unknown } | null)?.content === "string";
  const basePage = route === "base" && sourceShown !== path && files !== null;
  const covered = !basePage && !flags.gone && (!flags.mounted || (opening !== null && opening !== path));
  const style = { "--editor-measure": editorMeasureValue(measure) } as CSSProperties;
  return (
    <div className="editor-column" data-path={path!} style={style}>
      <div className="editor-topbar">
        <PresenceBar awareness={awareness} online={barOnline(syncEnabled, syncStatus)} />
      </div>
      {reason !== null ? <LockBanner reason={reason} /> : null}
      {route === "base" && !basePage ? (
        <div className="base-source-bar">
          <button type="button" className="base-page-back" onClick={() => setSourceShown(null)}>
            Show the view
          </button>
        </div>
      ) : null}
      {basePage ? <BasePageView path={path!} files={files} showSource={() => setSourceShown(path)} /> : null}
      {/* The editor's place keeps its size under the cover, so that an editor built there measures
          itself once, at its real size. */}
      <div className={covered ? "editor-host covered" : "editor-host"} ref={host} hidden={previewing || basePage}>
        {covered ? <EditorSkeleton /> : null}
      </div>
      {previewing && files !== null ? <VersionPreview path={path!} files={files} /> : null}
      <BacklinksPanel />
    </div>
  );
}

export { NoteReadsAhead } from "./readsAhead";
