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
import type { OpenVault } from "../src/store/appState";
import { currentNotices, dismissNotice, onNotices } from "../src/bridge/notices";
import { wireHostEvents } from "../src/shell/hostEvents";
import { StoreContext } from "../src/shell/storeContext";
import { NotePane } from "../src/shell/pane/NotePane";
import { insertionHook } from "../src/shell/pane/insertionHook";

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
        <NotePane />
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
  Object.assign(window, { panePage: { store, view, timeCompletions, insertionHook } });
  root.dataset.ready = "true";
}

start().catch((error: unknown) => (root.dataset.failed = String(error)));
