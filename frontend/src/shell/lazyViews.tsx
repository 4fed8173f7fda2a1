/**
 * The views the page loads on first use, each from a chunk of its own: the note pane with the
 * editor, the channel's file tree, the knowledge atlas, the sign-in dialog and the settings window
 * (whose channel pages are a chunk again). The start screen needs none of them.
 * Once the page is up and the browser idle, the editor's, the tree's and the channel settings'
 * chunks are fetched ahead, so that they open without a wait; a start that reopens a channel
 * fetches the tree's (and, for a note kept on screen, the editor's) at once.
 */
import { lazy, useEffect, useState, type ComponentType } from "react";
// The chunks' styles stay in the page's one stylesheet, so that where their rules stand in the
// cascade does not change with when a chunk arrives.
import "../atlas/atlas.css";
import "../bases/bases.css";
import "../styles/htmlFileView.css";
import "./backlinks/backlinks.css";
import "./pane/presence.css";
import "./settings/settings.css";

/**
 * A view from a chunk that is drawn at once where its chunk has come already, as when it was
 * fetched ahead: React's lazy view always suspends on its first draw, and shows what it held back
 * only after React's pause between fallbacks (300 ms), which a start that fetched the chunk early
 * would wait for. A view drawn before the chunk came is the lazy one for as long as it stays.
 */
function chunkView<P extends object>(load: () => Promise<ComponentType<P>>) {
  let ready: ComponentType<P> | null = null;
  const fetch = () => load().then((view) => (ready = view));
  const Lazy = lazy(() => fetch().then((view) => ({ default: view })));
  const View = (props: P) => {
    const [Shown] = useState<ComponentType<P>>(() => ready ?? Lazy);
    return <Shown {...props} />;
  };
  return { View, fetch };
}

/**
 * A view from a chunk for a place that stays empty until its chunk has come: drawn at once where
 * the chunk is in, else as soon as it comes. It never suspends, so a chunk that comes after the
 * first draw does not wait out React's pause before a held-back view shows (300 ms). A chunk that
 * fails to load fails the draw, as a lazy view's does.
 */
function emptyUntilLoaded<P extends object>(load: () => Promise<ComponentType<P>>) {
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
    return Shown === null ? null : <Shown {...props} />;
  };
  return { View, fetch };
}

const editor = chunkView(() => import("./pane/NotePane").then((m) => m.NotePane));
const tree = emptyUntilLoaded(() => import("./FileTree").then((m) => m.FileTree));
const loadChannelSettings = () => import("./settings/VaultSettingsDialog");

export const NotePane = editor.View;
export const FileTree = tree.View;
export const AtlasLiveHost = lazy(() => import("./AtlasLiveHost").then((m) => ({ default: m.AtlasLiveHost })));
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
