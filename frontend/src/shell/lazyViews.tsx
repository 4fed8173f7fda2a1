/**
 * The views the page loads on first use, each from a chunk of its own: the note pane with the
 * editor, the channel's file tree, the knowledge atlas, the sign-in dialog and the settings window
 * (whose channel pages are a chunk again). The start screen needs none of them.
 * Once the page is up and the browser idle, the editor's, the tree's and the channel settings'
 * chunks are fetched ahead, so that they open without a wait; a start that reopens a channel
 * fetches the tree's at once and the editor's once the tree is in (for a note kept on screen, at once).
 */
import { lazy, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { EditorSkeleton } from "./pane/EditorSkeleton";
// The chunks' styles stay in the page's one stylesheet, so that where their rules stand in the
// cascade does not change with when a chunk arrives.
import "../atlas/atlas.css";
import "../bases/bases.css";
import "../styles/htmlFileView.css";
import "./backlinks/backlinks.css";
import "./pane/presence.css";
import "./settings/settings.css";

/**
 * A view from a chunk, drawn at once where its chunk has come already (fetched ahead), else
 * `placeholder` until the chunk comes and the view as soon as it has. It never suspends: a
 * suspended view shows what it held back only after React's pause between fallbacks (300 ms),
 * which a note clicked before the editor's chunk came waited out after the chunk was in. A chunk
 * that fails to load fails the draw, as a lazy view's does.
 */
function shownWhenLoaded<P extends object>(load: () => Promise<ComponentType<P>>, placeholder: ReactNode = null) {
  let ready: ComponentType<P> | null = null;
  const fetch = () => load().then((view) => (ready = view));
  const View = (props: P) => {
    const [Shown, setShown] = useState<ComponentType<P> | null>(() => ready);
    useEffect(() => {
      if (Shown !== null) return;
      let live = true;
      fetch().then(
        (view) => live && setShown(() => view),
        (error: unknown) =>
          live &&
          setShown(() => () => {
            throw error;
          }),
      );
      return () => {
        live = false;
      };
    }, [Shown]);
    return Shown === null ? placeholder : <Shown {...props} />;
  };
  return { View, fetch };
}

// The pane's reads ahead come from the editor's chunk once it is in, by whichever fetch.
let ReadsAhead: ComponentType | null = null;
const readsAheadCame = new Set<() => void>();
const editor = shownWhenLoaded(
  () =>
    import("./pane/NotePane").then((m) => {
      ReadsAhead = m.NoteReadsAhead;
      for (const heard of readsAheadCame) heard();
      return m.NotePane;
    }),
  <EditorSkeleton />,
);
const tree = shownWhenLoaded(() => import("./tree/FileTree").then((m) => m.FileTree));
const loadChannelSettings = () => import("./settings/VaultSettingsDialog");

export const NotePane = editor.View;

/**
 * The pane's reads ahead for the first note, while no pane is on screen: drawn once the editor's
 * chunk has come, which it does not fetch itself (the start and the idle page fetch it ahead).
 */
export function NoteReadsAhead() {
  const [Shown, setShown] = useState<ComponentType | null>(() => ReadsAhead);
  useEffect(() => {
    if (Shown !== null) return;
    const heard = () => setShown(() => ReadsAhead);
    // Come between the draw and now.
    if (ReadsAhead !== null) return heard();
    readsAheadCame.add(heard);
    return () => void readsAheadCame.delete(heard);
  }, [Shown]);
  return Shown === null ? null : <Shown />;
}

export const FileTree = tree.View;
export const AtlasLiveHost = lazy(() => import("./atlas/AtlasLiveHost").then((m) => ({ default: m.AtlasLiveHost })));
export const AuthDialog = lazy(() => import("./start/AuthDialog").then((m) => ({ default: m.AuthDialog })));
export const SettingsWindow = lazy(() =>
  import("./settings/SettingsWindow").then((m) => ({ default: m.SettingsWindow })),
);

const fetchAhead = (load: () => Promise<unknown>) =>
  load().catch((error) => console.warn("[chunks] could not fetch a chunk ahead", error));

/** Fetches the editor's chunk now, for a note about to open at the start. */
export const fetchEditorAhead = () => void fetchAhead(editor.fetch);

/** Fetches the file tree's chunk now, for a channel about to open at the start. */
export const fetchTreeAhead = () => void fetchAhead(tree.fetch);

const IDLE_TIMEOUT_MS = 2000;
const WITHOUT_IDLE_MS = 300;
const fetchedToo: (() => Promise<unknown>)[] = [];

/** Adds a fetch of the page's own (another chunk's code) to those made when the browser is idle. */
export const fetchAheadToo = (load: () => Promise<unknown>) => void fetchedToo.push(load);

/**
 * Fetches the editor and channel settings chunks, and those added, when the browser is next idle;
 * answers a cancel.
 */
export function fetchAheadWhenIdle(): () => void {
  const fetch = () => {
    for (const load of [editor.fetch, tree.fetch, loadChannelSettings, ...fetchedToo]) void fetchAhead(load);
  };
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(fetch, { timeout: IDLE_TIMEOUT_MS });
    return () => window.cancelIdleCallback(id);
  }
  const timer = setTimeout(fetch, WITHOUT_IDLE_MS);
  return () => clearTimeout(timer);
}
