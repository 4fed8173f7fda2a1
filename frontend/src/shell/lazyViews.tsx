/**
 * The views the page loads on first use, each from a chunk of its own: the note pane with the
 * editor, the channel's file tree, the knowledge atlas, the sign-in dialog and the settings window
 * (whose channel pages are a chunk again). The start screen needs none of them.
 * Once the page is up and the browser idle, the editor's, the tree's and the channel settings'
 * chunks are fetched ahead, so that they open without a wait; a start that reopens a channel
 * fetches the tree's (and, for a note kept on screen, the editor's) at once.
 */
import { lazy } from "react";
// The chunks' styles stay in the page's one stylesheet, so that where their rules stand in the
// cascade does not change with when a chunk arrives.
import "../atlas/atlas.css";
import "../bases/bases.css";
import "../styles/htmlFileView.css";
import "./backlinks/backlinks.css";
import "./pane/presence.css";
import "./settings/settings.css";

const loadEditor = () => import("./pane/NotePane");
const loadChannelSettings = () => import("./settings/VaultSettingsDialog");
const loadFileTree = () => import("./FileTree");

export const NotePane = lazy(() => loadEditor().then((m) => ({ default: m.NotePane })));
export const FileTree = lazy(() => loadFileTree().then((m) => ({ default: m.FileTree })));
export const AtlasLiveHost = lazy(() => import("./AtlasLiveHost").then((m) => ({ default: m.AtlasLiveHost })));
export const AuthDialog = lazy(() => import("./start/AuthDialog").then((m) => ({ default: m.AuthDialog })));
export const SettingsWindow = lazy(() =>
  import("./settings/SettingsWindow").then((m) => ({ default: m.SettingsWindow })),
);

const fetchAhead = (load: () => Promise<unknown>) =>
  load().catch((error) => console.warn("[chunks] could not fetch a chunk ahead", error));

/** Fetches the editor's chunk now, for a note about to open at the start. */
export const fetchEditorAhead = () => void fetchAhead(loadEditor);

/** Fetches the file tree's chunk now, for a channel about to open at the start. */
export const fetchTreeAhead = () => void fetchAhead(loadFileTree);

const IDLE_TIMEOUT_MS = 2000;
const WITHOUT_IDLE_MS = 300;

/** Fetches the editor and channel settings chunks when the browser is next idle; answers a cancel. */
export function fetchAheadWhenIdle(): () => void {
  const fetch = () => {
    for (const load of [loadEditor, loadFileTree, loadChannelSettings]) void fetchAhead(load);
  };
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(fetch, { timeout: IDLE_TIMEOUT_MS });
    return () => window.cancelIdleCallback(id);
  }
  const timer = setTimeout(fetch, WITHOUT_IDLE_MS);
  return () => clearTimeout(timer);
}
