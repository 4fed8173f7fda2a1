/**
 * One opening of a note in the pane: joins the note's bridge, its live session and the editor,
 * decides whether the note may be edited, and takes it all down again on `close`. Every wait is
 * followed by a check that the opening is still the current one, so a torn-down opening mounts
 * nothing.
 */
import { Compartment, EditorSelection, type EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";
import type { OpenNoteHost } from "../../bridge/openNoteHost";
import type { NoteBridge } from "../../bridge/noteBridge";
import {
  getNoteMeta,
  getNoteUiState,
  listPropertyKeys,
  listPropertyValues,
  noteExists,
  setNoteUiState,
  writeTrashCopy,
} from "../../native/commands";
import { onFilesChanged } from "../../native/events";
import { isolateName } from "../../native/isolate";
import { notify } from "../../bridge/notices";
import { pictureReach } from "../../server/endpoints";
import { createPictureReader } from "../../editor/clipboard/pictureReader";
import { createEditorState, readOnlyExtension, switchLineNumbers } from "../../editor/editorSetup";
import { activityListener } from "../../editor/activityListener";
import { editorInputSignal } from "../../editor/editorInputSignal";
import { flushFoldMemory, foldMemoryListener, restoreFoldsInView } from "../../editor/foldMemory";
import { frontmatterBlock } from "../../editor/frontmatterBlock";
import { focusTitle, handOnTitle } from "../../editor/properties/headerFocus";
import {
  dropTyping,
  holdForNote,
  holdTyping,
  holdTypingForTitle,
  holdingTyping,
  leaveTypingToNextEditor,
  setTypingAside,
  typeHeldOnFocus,
  typingHeldForAnother,
  typingHeldForAnotherTitle,
} from "../../editor/properties/typedAhead";
import { titleKeySort } from "../keys/keysAhead";
import { propertyTypes } from "../../editor/properties/propertyTypes";
import { refreshLivePreview } from "../../editor/decorationPlugin";
import { refreshBlockWidgets } from "../../editor/blockWidgets";
import { regenerateBases } from "../../bases/baseEmbedExtension";
import { watchEmbedRefresh } from "../../editor/links/fileEmbeds";
import { hasAttachmentExtension } from "../../editor/links/wikiLinkSyntax";
import { refreshLinkList } from "../../editor/links/linkCompletion";
import type { TitleIndex } from "../../editor/links/titleIndex";
import { propertiesMode, type PropertiesMode } from "../../editor/properties/propertiesMode";
import type { AppStoreApi } from "../../store/appStore";
import { paneOpening } from "../../store/paneDrawing";
import { followPaths } from "../../store/pathsMoved";
import { registerInsertionHook, viewInsertionHook } from "./insertionHook";
import { askPastePicture, attachmentSaver, pictureMayJoin, type AttachParts } from "./pictureAttach";
import { setAttachTarget } from "../tree/attachTarget";
import { noteAssetResolver, type LocalFileUrls } from "./localFiles";
import { paneBaseSource } from "./paneBases";
import { remoteCaretLayer } from "./remoteCarets";
import { paneEmbedResolver, paneLinkFollower, type PaneLinkParts } from "./paneLinks";
import { controlKept, focusKeptControl, keepControl } from "./keptControl";
import { forgetTab, leaveTab, takeTabPlace } from "./tabPlaces";
import { caretIn, keepCaret, type KeptCaret } from "./keptCaret";
import { leftTextKeeper } from "./leftTextKeeper";
import { typeIntoNote } from "./keysIntoNote";
import { waitForLeftFile } from "./leftFileWait";
import { showingForReload, takeReloadCaret } from "./reloadCaret";
import type { PaneSync } from "./paneSync";

/** The pane's flags of one opening. */
export interface PaneFlags {
  mounted: boolean;
  readOnly: boolean;
  viewOnly: boolean;
  awaitingFirstSync: boolean;
  unreachable: boolean;
  refused: boolean;
  /** The note's file was not on disk when it was opened: nothing is mounted for it. */
  gone: boolean;
}

export const NO_FLAGS: PaneFlags = {
  mounted: false,
  readOnly: false,
  viewOnly: false,
  awaitingFirstSync: false,
  unreachable: false,
  refused: false,
  gone: false,
};

/** What an opening is given. */
export interface OpeningParts {
  store: AppStoreApi;
  sync: PaneSync;
  notes: OpenNoteHost;
  links: PaneLinkParts;
  titleIndex: TitleIndex;
  /** The channel's file addresses. */
  files: LocalFileUrls;
  parent: HTMLElement;
  /** Called with the flags whenever they change. */
  flags(flags: PaneFlags): void;
  /** Called with the note's awareness once the live session is joined (null on close). */
  awareness(awareness: Awareness | null): void;
  /** Whether a folder lock applies to a path of the channel. */
  folderLocked(path: string): boolean;
  /** The store's channel entry access for the open channel, when it syncs. */
  channelAccess(): string | null;
  /**
   * Focuses the view, at once or as soon as the pane shows it (it is hidden until mounted); answers
   * false when it will not, the person having moved the keyboard elsewhere (or a dialog keeping it).
   */
  focus(view: EditorView): boolean;
}

let propertyKeys: Promise<string[]> | null = null;

/**
 * What the pane asks of a note about to open, asked at the click beside the `readAhead` of its
 * stored state: its folds, and whether its file is there (rejecting when the question failed);
 * the channel's property types are asked then too.
 */
interface PaneAhead {
  docId: string;
  path: string;
  epoch: number;
  folds: Promise<unknown>;
  there: Promise<boolean>;
  at: number;
}
let paneAhead: PaneAhead | null = null;
/** How long answers asked ahead stay fit for the opening. */
const AHEAD_MS = 2_000;

/** Whether `ahead` was asked for this opening and is still fresh. */
const fitsOpening = (ahead: PaneAhead | null, docId: string, path: string, epoch: number): ahead is PaneAhead =>
  ahead?.docId === docId && ahead.path === path && ahead.epoch === epoch && Date.now() - ahead.at < AHEAD_MS;

/** Asks what the pane's opening of `path` (document `docId`) needs (once); that opening takes the answers. */
export function askAhead(docId: string, path: string, epoch: number): void {
  if (fitsOpening(paneAhead, docId, path, epoch)) return;
  const folds = getNoteUiState(docId, epoch).catch(() => null);
  const there = noteExists(path, epoch);
  there.catch(() => undefined);
  // The channel's property types, read once per channel, which the opening waits for.
  void propertyTypes.loadPropertyTypes(epoch);
  paneAhead = { docId, path, epoch, folds, there, at: Date.now() };
}

/** The answers asked for ahead of this opening, while fresh (else null); taken once. */
function takeAhead(docId: string, path: string, epoch: number): PaneAhead | null {
  const ahead = paneAhead;
  paneAhead = null;
  return fitsOpening(ahead, docId, path, epoch) ? ahead : null;
}

/**
 * Focuses the note's title with its name selected for the store's pending title focus, retried on
 * up to 30 animation frames until the title is in the page, then clears the request; answers the
 * stop. A newer request takes over.
 */
function focusPendingTitle(store: AppStoreApi, view: EditorView): () => void {
  const request = store.getState().pendingTitleFocus;
  let frames = 0;
  let frame = 0;
  const attempt = () => {
    if (store.getState().pendingTitleFocus !== request) return;
    // The pane stays hidden until it is mounted, and a hidden title does not take focus.
    const focused = focusTitle(view, true) && view.dom.contains(document.activeElement);
    if (focused || ++frames >= 30) store.getState().setPendingTitleFocus(null);
    else frame = requestAnimationFrame(attempt);
  };
  attempt();
  return () => cancelAnimationFrame(frame);
}

/**
 * Keeps the editor's text in the store while the version history panel is open, for its
 * "Current" badge; answers the stop, which clears it.
 */
function keepTextForHistory(
  store: OpeningParts["store"],
  ytext: { toString(): string; observe(f: () => void): void; unobserve(f: () => void): void },
) {
  const publish = () => {
    if (store.getState().versionPanelDocId !== null) store.setState({ openNoteText: ytext.toString() });
  };
  publish();
  ytext.observe(publish);
  const unsubscribe = store.subscribe((now, before) => {
    if (now.versionPanelDocId !== null && before.versionPanelDocId === null) publish();
    else if (now.versionPanelDocId === null && now.openNoteText !== null) store.setState({ openNoteText: null });
  });
  return () => {
    ytext.unobserve(publish);
    unsubscribe();
    if (store.getState().openNoteText !== null) store.setState({ openNoteText: null });
  };
}

/**
 * Whether the note at `path` is narrower in access than its folder, as the server answers for a
 * registered note of a synced channel; never for a note kept only here.
 */
async function narrowerThanFolder(store: AppStoreApi, path: string): Promise<boolean> {
  if (!store.getState().syncEnabled) return false;
  const docId = store.parts.screenSync.registry()?.docIdOf(path);
  const client = store.parts.accounts.activeAccount()?.client;
  if (docId === undefined || !client) return false;
  const reach = (await pictureReach(client, docId)) as { narrower?: unknown } | null;
  return reach?.narrower === true;
}

/**
 * A new editor in `parent`. With the page's fonts all loaded, the editor is built without its wait
 * for them: asking for `document.fonts.ready` lays the whole page out there and then, and its answer
 * made the editor measure all its text once more after its first measure, for fonts it already had.
 */
function newView(state: EditorState, parent: HTMLElement): EditorView {
  const fonts = (document as { fonts?: FontFaceSet }).fonts;
  if (fonts?.status !== "loaded") return new EditorView({ state, parent });
  Object.defineProperty(document, "fonts", { value: undefined, configurable: true });
  try {
    return new EditorView({ state, parent });
  } finally {
    // The own property hid the document's own getter; without it the getter shows again.
    delete (document as { fonts?: FontFaceSet }).fonts;
  }
}

/**
 * Takes a closed note's editor off the page at once and destroys it once the page is idle: its
 * teardown (its plugins, its widgets' React roots, its observers) then no longer holds up the
 * note opening in its place, nor the frame after the one that first draws that note.
 */
function retireView(view: EditorView): void {
  // As the editor's own teardown does: its blur handlers run before it leaves the page.
  if (view.hasFocus) view.contentDOM.blur();
  flushFoldMemory(view);
  view.dom.remove();
  // Off the page, the editor takes no more updates: the one its blur schedules 10 ms on (the
  // click on the tree took the focus) redrew the whole note it no longer shows, while the note
  // in its place waited for its answers.
  Object.defineProperty(view, "update", { value: () => undefined, configurable: true });
  // Nor does it measure: a measure asked for before it left (a key's caret, a scroll) ran on the
  // next frame over its detached text, and the editor library keeps the last text it measured in
  // a range of its own, which then held the destroyed editor and its note's documents for good
  // once no other editor measured after it.
  Object.defineProperty(view, "measure", { value: () => undefined, configurable: true });
  let destroyed = false;
  const destroy = () => {
    if (destroyed) return;
    destroyed = true;
    view.destroy();
  };
  if (typeof requestIdleCallback === "function") requestIdleCallback(destroy, { timeout: 1_000 });
  else requestAnimationFrame(() => setTimeout(destroy, 0));
  // A hidden page draws no frames.
  setTimeout(destroy, 1_000);
}

/**
 * The cursor of a note whose editor closed while it had the focus because the note moved to
 * another path (renamed on disk or from the tree) or opens anew at its own (sync started or
 * stopped): its next editor puts the cursor back and takes the keys typed meanwhile, which are
 * held from the close on.
 */
let moving: { docId: string; caret: KeptCaret; hold: number } | null = null;

/** Whether the keys held since a note moved are for another note than `docId`. */
function movingHeldForAnother(docId: string): boolean {
  return moving !== null && moving.docId !== docId && holdingTyping(moving.hold);
}

/** The cursor `moving` keeps for `docId`, once, for as long as its keys are held. */
function takeMoving(docId: string): KeptCaret | null {
  const kept = moving;
  if (kept?.docId !== docId) return null;
  moving = null;
  return holdingTyping(kept.hold) ? kept.caret : null;
}

/** How long keys held for a note wait at most for its first sync to let its editor take them. */
const FIRST_SYNC_HOLD_MS = 30_000;

/** Opens `path` (document `docId`) in the pane; answers the closer. */
export function openInPane(parts: OpeningParts, path: string, startId: string): () => void {
  const { store, sync, notes } = parts;
  const state = () => store.getState();
  const vault = state().vault!;
  // Until the note shows (or the opening ends), what waits for it on screen waits.
  const onScreen = paneOpening(path);
  let closed = false;
  let view: EditorView | null = null;
  // The note's text the editor shows, which a cursor kept for its next editor is tied to.
  let shownText: Y.Text | null = null;
  const stops: (() => void)[] = [];
  let flags: PaneFlags = { ...NO_FLAGS };
  const setFlags = (changes: Partial<PaneFlags>) => {
    flags = { ...flags, ...changes };
    if (closed) return;
    parts.flags(flags);
    // The view-only flag is the page's read-only flag too.
    if (state().noteReadOnly !== flags.viewOnly) store.setState({ noteReadOnly: flags.viewOnly });
  };
  const readOnly = new Compartment();
  // A synced note whose file was not on disk as it opened takes no keys until its file is there.
  let fileLeft = false;
  // What holds the editor read-only besides its first sync, which ends on its own.
  const lockedBesidesFirstSync = () => fileLeft || flags.readOnly || flags.viewOnly || flags.refused;
  const locked = () => lockedBesidesFirstSync() || flags.awaitingFirstSync;
  const applyReadOnly = () => {
    if (view === null) return;
    const wasLocked = view.state.readOnly;
    view.dispatch({ effects: readOnly.reconfigure(readOnlyExtension(locked())) });
    if (wasLocked && !locked()) parts.focus(view);
  };
  let reachedSynced = false;
  let openedDocId: string | null = null;

  const { files } = parts;
  const redraw = () => view?.dispatch({ effects: refreshLivePreview.of(null) });
  const resolveAsset = noteAssetResolver(files, path, () => state().vault !== null, redraw);
  const follow = paneLinkFollower(store, parts.links);
  const attachParts: AttachParts = {
    notePath: path,
    mayTake: () => !closed && view !== null && !locked() && /\.md$/i.test(path),
    noteThere: () => noteExists(path, vault.epoch),
    narrower: () => narrowerThanFolder(store, path),
    ask: askPastePicture,
    notify,
    saved: () =>
      void state()
        .refreshTree()
        .catch(() => undefined),
    store: vault.epoch,
  };
  const saveAttachment = attachmentSaver(attachParts);

  async function run(): Promise<void> {
    // Opened by its title entry: nothing is read for the note before the host confirms it is
    // there under that id (else the store opens the host's note, or none).
    const checked = state().openingChecked(path, startId);
    let docId = startId;
    const mapped = store.parts.screenSync.isSyncable() ? store.parts.screenSync.registry()?.docIdOf(path) : undefined;
    if (mapped !== undefined && mapped !== docId) {
      docId = mapped;
      const note = state().openNote;
      if (note?.path === path) store.setState({ openNote: { ...note, id: mapped } });
    }
    const willSync = sync.willSync(path);
    // A note that does not sync is its file: one deleted on disk before the index saw it go is
    // not opened, so that typing in it cannot make the file again with only the typed text. A
    // failed question counts as there. A file there at the opening is never made again at this
    // path: renamed or deleted on disk, the note's text waits in its history for where it went.
    const ahead = takeAhead(docId, path, vault.epoch);
    const there = (ahead?.there ?? noteExists(path, vault.epoch)).catch(() => null);
    const present = willSync ? null : there.then((found) => found !== false);
    // Asked at once, side by side with the note: its folds, the channel's property types (read once
    // per channel) and the property keys, which only the properties' completion needs, so the
    // editor does not wait for them.
    const uiState = ahead?.folds ?? getNoteUiState(docId, vault.epoch).catch(() => null);
    const types = propertyTypes.loadPropertyTypes(vault.epoch);
    // The host answers {key, count} rows.
    propertyKeys ??= listPropertyKeys().then(
      (rows) => rows.map((row) => String((row as { key?: unknown } | null)?.key ?? row)),
      () => ((propertyKeys = null), []),
    );
    let keys: string[] = [];
    void propertyKeys.then((known) => (keys = known));
    if (willSync) await sync.prepareOpen(path);
    if (checked !== null && !(await checked)) return;
    if (closed) return;
    if (present !== null && !(await present)) {
      if (closed) return;
      console.warn(`[pane] ${isolateName(path)} is not on disk; not opened`);
      setFlags({ gone: true });
      state().setNoteRemoved(true);
      return;
    }
    openedDocId = docId;
    // A synced note whose file is gone while the index still holds it left the disk just now
    // (renamed or deleted by another program, the host's report on its way): it is not made again
    // here either, and the sync's judgement of the removal takes the note where its file went.
    const found = await there;
    const fileMustStay =
      found === true ||
      (willSync &&
        found === false &&
        (sync.leftDisk?.(path) === true || (await getNoteMeta(path, vault.epoch).catch(() => null)) !== null));
    if (closed) return;
    // A synced note whose file is not on disk takes no keys until it is: typed text would reach
    // only a note the sync may remove for everyone (see `waitForLeftFile`). The index may have
    // forgotten a file deleted a moment ago before the host's report of it reached the sync.
    fileLeft = willSync && found === false;
    const [opened, memory] = await Promise.all([
      notes.openNote(path, docId, {
        seedFromFile: !willSync,
        holdUntilFirstSync: willSync,
        fileMustStay,
        // Typed text that finds the file gone is kept in the trash, unless the note followed it: a
        // synced note's delete keeps the text it had then, not the keys typed after.
        ...(fileMustStay
          ? { keepLeftText: leftTextKeeper(store, path, docId, vault.epoch, (at) => sync.leftDisk?.(at) === true) }
          : {}),
      }),
      uiState,
      types,
    ]);
    if (closed) return;
    const doc = await sync.openDoc(opened, path);
    if (closed) return;
    const syncing = state().syncEnabled;
    const folderLocked = syncing && parts.folderLocked(path);
    setFlags({
      readOnly: doc.readOnly || doc.status === "no-access" || folderLocked,
      viewOnly: syncing && parts.channelAccess() === "view",
    });
    const markdown = /\.md$/i.test(path);
    if (opened.awaitingFirstSync) {
      setFlags({ awaitingFirstSync: true, unreachable: opened.vaultUnreachable });
      stops.push(opened.onVaultUnreachable(() => setFlags({ unreachable: true })));
      stops.push(
        opened.onFirstSyncSettled(() => {
          setFlags({ awaitingFirstSync: false, unreachable: false, refused: opened.refusedDuringFirstSync });
          queueMicrotask(() => {
            if (view === null || closed) return;
            const block = markdown ? view.state.facet(frontmatterBlock)(view.state) : null;
            const cursor = view.state.selection.main;
            if (block && cursor.empty && (cursor.head === 0 || cursor.head === view.state.doc.length))
              view.dispatch({ selection: EditorSelection.cursor(Math.min(block.to + 1, view.state.doc.length)) });
            applyReadOnly();
          });
        }),
      );
    }
    const values = new Map<string, string[]>();
    const getPropertyValues = (key: string) => {
      if (!values.has(key)) {
        values.set(key, []);
        void listPropertyValues(key, vault.epoch).then(
          (list) => values.set(key, list.map(String)),
          () => undefined,
        );
      }
      return values.get(key)!;
    };
    const ytext = opened.doc.getText("content");
    const embeds = paneEmbedResolver(vault.epoch, files, parts.links);
    const modeCompartment = new Compartment();
    const lineNumbers = new Compartment();
    const editorState = createEditorState({
      doc: ytext.toString(),
      collab: true,
      plainText: !markdown,
      header: markdown
        ? {
            path,
            mode: state().propertiesMode as PropertiesMode,
            modeCompartment,
            setPropertiesMode: (mode) => state().setPropertiesMode(mode),
            renameTo: async (to) => {
              try {
                return (await state().renameNoteFileExact(path, to)).why ?? null;
              } catch (error) {
                console.warn("rename from inline title failed", error);
                return "That name couldn't be saved.";
              }
            },
            noteExists: (at) => noteExists(at, vault.epoch),
            typeInto: (paths, text) => typeIntoNote(notes, paths, text, vault.epoch),
            follow: followPaths,
            getPropertyKeys: () => keys,
            getPropertyValues,
            onNavigate: (target) => follow(target),
          }
        : undefined,
      getTitles: () => state().titles,
      titleIndex: parts.titleIndex,
      getTags: () =>
        (state().tags as { name?: string; tag?: string; count: number }[]).map((t) => ({
          name: String(t.name ?? t.tag),
          count: t.count,
        })),
      lineNumbers: { on: state().lineNumbers, compartment: lineNumbers },
      onNavigate: (target) => follow(target),
      resolveAsset,
      embedFiles: embeds,
      readPicture: createPictureReader(path, vault.path, vault.epoch),
      saveAttachment,
      baseEmbeds: {
        source: paneBaseSource(store, vault.epoch, files, path, () =>
          view?.dispatch({ effects: [regenerateBases.of(null), refreshBlockWidgets.of(null)] }),
        ),
        follow: (target) => void follow(target),
      },
      extraExtensions: [
        // The text area's name for screen readers.
        EditorView.contentAttributes.of({ "aria-label": "Note text" }),
        yCollab(ytext, doc.awareness, { undoManager: opened.undoManager }),
        doc.awareness ? remoteCaretLayer(ytext, doc.awareness) : [],
        editorInputSignal(opened),
        keymap.of(yUndoManagerKeymap),
        // Where this editor works (its line and when), for the others in the note.
        doc.awareness ? activityListener(doc.awareness) : [],
        readOnly.of(readOnlyExtension(locked())),
        foldMemoryListener((text) => void setNoteUiState(docId, text, vault.epoch).catch(() => undefined)),
      ],
    });
    view = newView(editorState, parts.parent);
    shownText = ytext;
    if (typeof memory === "string") restoreFoldsInView(view, memory);
    const shown = view;
    // A changed file's kept address is dropped first, so that the refreshed embed loads it anew
    // rather than the picture the page already holds for that address.
    stops.push(
      watchEmbedRefresh(shown, (listener) =>
        onFilesChanged((changes) => {
          files.forget(changes);
          listener(changes);
          // A picture linked before its file arrived (or whose file changed) loads from its new
          // address: the live preview asks for the addresses again.
          if (changes.some((c) => hasAttachmentExtension(c.path))) redraw();
        }),
      ),
    );
    const hook = viewInsertionHook(shown);
    stops.push(registerInsertionHook(hook));
    // Files dropped on the window outside the tree join this note as pictures; a note that takes
    // no pictures (not markdown) leaves them to be imported into the channel.
    const takesPictures = /\.md$/i.test(path);
    stops.push(
      setAttachTarget({
        notePath: path,
        ...hook,
        editable: () => takesPictures && hook.editable(),
        mayAttach: pictureMayJoin(attachParts),
      }),
    );
    stops.push(
      store.subscribe((now, before) => {
        if (now.mapsMode !== before.mapsMode)
          shown.dispatch({ effects: [regenerateBases.of(null), refreshBlockWidgets.of(null)] });
        // A `[[` list being typed offers the titles as they are now (a note made meanwhile).
        if (now.titles !== before.titles) refreshLinkList(shown);
        // Folding or showing the properties (the bar, App settings) redraws the open note at once.
        if (markdown && now.propertiesMode !== before.propertiesMode)
          shown.dispatch({
            effects: modeCompartment.reconfigure(propertiesMode.of(now.propertiesMode as PropertiesMode)),
          });
        // Line numbers switched in App settings show or go in the open note at once.
        if (now.lineNumbers !== before.lineNumbers)
          shown.dispatch({ effects: switchLineNumbers(lineNumbers, now.lineNumbers) });
      }),
    );
    stops.push(() => retireView(shown));
    stops.push(keepTextForHistory(store, ytext));
    setFlags({ mounted: true });
    onScreen.drawn();
    parts.awareness(doc.awareness);
    const waitingTitle = state().pendingTitleFocus?.path === path;
    const kept = takeMoving(docId);
    const moved = kept !== null ? caretIn(kept, ytext, shown.state.doc.length) : takeReloadCaret(docId, path);
    // Back on its tab: the cursor and the scroll where the person left them.
    const tabPlace = takeTabPlace(docId, path);
    const end = shown.state.doc.length;
    if (moved !== null) {
      shown.dispatch({
        selection: EditorSelection.single(Math.min(moved.anchor, end), Math.min(moved.head, end)),
        scrollIntoView: true,
      });
    } else if (tabPlace !== null) {
      const at = caretIn(tabPlace.caret, ytext, end);
      shown.dispatch({ selection: EditorSelection.single(at.anchor, at.head), effects: tabPlace.scroll });
    }
    stops.push(showingForReload(docId, path, shown));
    // Keys held for another note (renamed from its title or on disk, the person opening this one
    // meanwhile) are not typed here: a line shows them. Those for the title of a note still being
    // made wait for it, as do those for the note opening next (Ctrl+Tab pressed as this one opened
    // again for its channel), which this opening dropped.
    const opening = state().openingNotePath;
    const forNext = opening !== null && typingHeldForAnother(path) && !typingHeldForAnother(opening);
    const forTitle = typingHeldForAnotherTitle(path) || forNext;
    if (!forTitle && (typingHeldForAnother(path) || movingHeldForAnother(docId))) dropTyping();
    if (fileLeft)
      stops.push(
        waitForLeftFile({
          store,
          path,
          docId,
          epoch: vault.epoch,
          left: fileMustStay,
          view: shown,
          back: () => {
            fileLeft = false;
            applyReadOnly();
          },
        }),
      );
    // The keyboard goes back on the header's control that had it in the note's last editor.
    const onControl = controlKept(docId);
    if (onControl) stops.push(focusKeptControl(shown, docId, () => void parts.focus(shown)));
    // A note held read-only until its first sync takes the keys held for it once that ends and its
    // editor takes the keyboard (see `applyReadOnly`): they wait for it rather than run out.
    const firstSyncOnly = flags.awaitingFirstSync && !lockedBesidesFirstSync();
    const takesKeys = (!locked() || firstSyncOnly) && !waitingTitle && !onControl;
    if (takesKeys && (firstSyncOnly || parts.focus(shown))) {
      // Keys typed after the title's Enter, when the rename reopened the note here; or while the
      // note moved or the page reloaded itself, where its cursor was.
      if (!forTitle) {
        if (firstSyncOnly) leaveTypingToNextEditor(FIRST_SYNC_HOLD_MS);
        const placed = moved !== null || tabPlace !== null;
        stops.push(typeHeldOnFocus(shown, placed ? shown.state.selection.main.head : undefined));
      }
    } else if (!forTitle && !fileLeft && (moved !== null || takesKeys)) {
      // Held keys are not typed into a note whose editor does not take the keyboard (the person
      // moved it elsewhere meanwhile): a line shows them, unless a rename from the note's title
      // holds them, which types them into the note once it settles, as when the person goes on to
      // another note.
      setTypingAside();
    }
    // A note just made has its title focused, also when the request comes after the opening.
    if (waitingTitle) stops.push(focusPendingTitle(store, shown));
    stops.push(
      store.subscribe((now, before) => {
        if (now.pendingTitleFocus !== before.pendingTitleFocus && now.pendingTitleFocus?.path === path)
          stops.push(focusPendingTitle(store, shown));
      }),
    );

    // Sync status while the note is open: a refusal before the first `synced` rolls back the
    // edits made so far, keeping a copy of the text in the trash first.
    stops.push(
      store.subscribe((now, before) => {
        if (now.syncStatus === before.syncStatus) return;
        const status = now.syncStatus;
        if (status === "read-only" || status === "no-access") {
          setFlags({ readOnly: true });
          if (status === "read-only") void (now as { refreshLocks?: () => unknown }).refreshLocks?.();
          if (!reachedSynced) void rollBack(opened);
          applyReadOnly();
        } else if (status === "synced" && !sync.openNoteReadOnly?.()) {
          reachedSynced = true;
          setFlags(doc.sync ? { readOnly: false, viewOnly: false } : { readOnly: false });
          applyReadOnly();
        }
      }),
    );
  }

  async function rollBack(opened: NoteBridge): Promise<void> {
    const steps = opened.undoManager.undoStack.length;
    if (steps === 0) return;
    const text = opened.doc.getText("content").toString();
    const stamp = new Date().toISOString().replace(/[:.]/g, "-");
    await writeTrashCopy(path, stamp, text, vault.epoch).catch((error) =>
      console.warn("[pane] keeping the unsynced text failed", error),
    );
    while (opened.undoManager.undoStack.length > 0) opened.undoManager.undo();
  }

  void run()
    .catch((error) => console.warn("[pane] opening the note failed", error))
    .then(() => {
      onScreen.drawn();
      // Keys held for this note's editor, which did not come (gone from the new path, failed):
      // a line says they were not typed.
      if (!closed && view === null && takeMoving(openedDocId ?? startId) !== null) dropTyping();
    });

  return () => {
    if (closed) return;
    closed = true;
    onScreen.closed();
    const now = state().openNote;
    // The note stays open (moved to another path, or opened anew at this one as sync starts or
    // stops under it, or as the channel takes it in): its next editor takes the cursor and the
    // keys typed until it shows. (A rename from the title holds its keys itself, for the body's
    // first line.)
    const staying =
      view !== null && !holdingTyping() && openedDocId !== null && now?.id === openedDocId
        ? { view, docId: openedDocId, path: now.path }
        : null;
    if (staying?.view.hasFocus) {
      const { anchor, head } = staying.view.state.selection.main;
      moving = { docId: staying.docId, caret: keepCaret(shownText, anchor, head), hold: holdTyping() };
    }
    keepControl(now?.id === openedDocId ? view : null, openedDocId);
    // Another note takes the pane while this one keeps its tab: back on it, its place comes back.
    if (openedDocId !== null && staying === null) {
      if (view !== null && now?.id !== openedDocId && state().openTabs.includes(path))
        leaveTab(openedDocId, path, view, shownText);
      else if (!state().openTabs.includes(path)) forgetTab(openedDocId);
    }
    // With the keyboard in its title, the next editor's title takes it, with the name being typed,
    // its selection and the keys typed until it shows; this title commits nothing as it goes.
    const draft = staying === null ? null : handOnTitle(staying.view);
    for (const stop of stops.splice(0).reverse()) stop();
    view = null;
    parts.awareness(null);
    parts.flags({ ...NO_FLAGS });
    if (state().noteReadOnly) store.setState({ noteReadOnly: false });
    sync.closeCurrent(notes.closeCurrent());
    // Asked once this editor's own wait for its title's focus has stopped.
    if (staying !== null && draft !== null) {
      const id = holdTypingForTitle(titleKeySort, draft, "while the note opened again");
      holdForNote(id, staying.path);
      state().setPendingTitleFocus(staying.path);
    }
  };
}
