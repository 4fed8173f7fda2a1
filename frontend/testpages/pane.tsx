// The note pane on a real channel: the page's store opens the channel folder `folder` (host events
// wired as on the page) and the note `note`, and the pane shows it. The page's notices are listed
// with their actions. `window.panePage` gives the tests the store and the editor view.
import "../src/styles/index.css";
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { EditorView } from "@codemirror/view";
import { StateEffect } from "@codemirror/state";
import { completionStatus } from "@codemirror/autocomplete";
import { openVault } from "../src/native/commands";
import { createAppStore } from "../src/store/appStore";
import type { OpenVault } from "../src/store/appStateTypes";
import { currentNotices, dismissNotice, onNotices } from "../src/bridge/notices";
import { wireHostEvents } from "../src/shell/host/hostEvents";
import { StoreContext } from "../src/shell/common/storeContext";
import { NotePane } from "../src/shell/pane/NotePane";
import { insertionHook } from "../src/shell/pane/insertionHook";
import { localPaneSync, type PaneSync } from "../src/store/syncParts";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from "y-protocols/awareness";
import * as Y from "yjs";

const params = new URLSearchParams(location.search);
const root = document.getElementById("root")!;

function Notices() {
  const [notices, setNotices] = useState(currentNotices());
  useEffect(() => onNotices(setNotices), []);
  return (
    <ul className="test-notices">
      {notices.map((n) => (
        <li key={n.id} className="test-notice">
          <span className="test-notice-text">{n.text}</span>
          {n.action ? (
            <button type="button" onClick={() => (dismissNotice(n.id), n.action!.run())}>
              {n.action.label}
            </button>
          ) : null}
        </li>
      ))}
    </ul>
  );
}

// The pane's sync is the local one, keeping the note's awareness so tests can add other people.
const local = localPaneSync();
let noteAwareness: Awareness | null = null;
let openings = 0;
const sync: PaneSync = {
  ...local,
  openDoc: async (bridge, at) => {
    const doc = await local.openDoc(bridge, at);
    noteAwareness = doc.awareness;
    openings++;
    return doc;
  },
};
const others: Awareness[] = [];

/** Another client on the note with `state`, its cursor at `cursorAt` when given; answers its id. */
function addPeer(state: Record<string, unknown>, cursorAt?: number): number {
  const own = noteAwareness!;
  const other = new Awareness(new Y.Doc());
  const position = (at: number) =>
    Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(own.doc.getText("content"), at));
  other.setLocalState(
    cursorAt === undefined ? state : { ...state, cursor: { anchor: position(cursorAt), head: position(cursorAt) } },
  );
  applyAwarenessUpdate(own, encodeAwarenessUpdate(other, [other.clientID]), "remote");
  others.push(other);
  return other.clientID;
}

async function start() {
  const store = createAppStore();
  wireHostEvents(store);
  store.setState({ authStatus: "signed-out", openFolderIsSynced: false });
  const vault = (await openVault(params.get("folder")!)) as unknown as OpenVault;
  const state = store.getState();
  state.setVault(vault);
  await state.refreshTree();
  await state.refreshTitles();
  await store.getState().openNoteByPath(params.get("note")!);
  createRoot(root).render(
    <StoreContext.Provider value={store}>
      <div style={{ height: "70vh", display: "flex" }}>
        <NotePane sync={sync} />
      </div>
      <Notices />
    </StoreContext.Provider>,
  );
  const view = () => {
    const editor = document.querySelector(".cm-editor");
    return editor ? EditorView.findFromDOM(editor as HTMLElement) : null;
  };
  // For the benchmarks: from each keydown to the frame after the completion list for it shows.
  const timeCompletions = (times: number[]) => {
    const shown = view()!;
    let start: number | null = null;
    shown.contentDOM.addEventListener("keydown", () => void (start = performance.now()), true);
    const listener = EditorView.updateListener.of((update) => {
      if (start === null || completionStatus(update.state) !== "active") return;
      const from = start;
      start = null;
      requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - from), 0));
    });
    shown.dispatch({ effects: StateEffect.appendConfig.of(listener) });
  };
  const presence = {
    addPeer,
    openings: () => openings,
    localState: () => noteAwareness?.getLocalState() ?? null,
  };
  Object.assign(window, { panePage: { store, view, timeCompletions, insertionHook, presence } });
  root.dataset.ready = "true";
}

start().catch((error: unknown) => (root.dataset.failed = String(error)));
