// First: the start's host reads leave before the other modules are evaluated.
import "./askStartReads";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { bootMark } from "./sync/bootMarks";
import { PRODUCT_NAME } from "./shell/common/product";
import { markPlatform, platformOf } from "./shell/common/platform";
import { followTheme } from "./shell/looks/theme";
import { forgetOldAtlasSettings } from "./shell/boot/oldAtlasSettings";
import { StoreContext } from "./shell/common/storeContext";
import { inWindowDoor, transport } from "./native/transport";
import { startConsoleForwarding } from "./shell/host/consoleForwarding";
import { createAppStore } from "./store/appStore";
import { liveSyncParts } from "./store/liveSync";
import { AccountManager } from "./server/accounts";
import { wireHostEvents } from "./shell/host/hostEvents";
import { startBoot } from "./shell/boot/bootRun";
import { followFileDialogs } from "./shell/dialogs/fileChooser";
import { watchDeepLinks } from "./shell/host/deepLinks";
import { followWorkspaceLooks } from "./shell/looks/workspaceLooks";
import { shortcutLabel } from "./shell/keys/shortcuts";
import { createChannelSeeder, nativeSeedHost } from "./sync/channelSeed";
import { starterNotes } from "./sync/starterNotes";
import { followFirstChannel } from "./store/firstChannel";
import { fetchAheadToo } from "./shell/lazyViews";
import { pageRejoinDocs } from "./store/rejoinDocs";
import { paneNotes } from "./shell/pane/paneNotes";
import { resumeAfterReload } from "./shell/pane/reloadCaret";
import {
  keysReachedOpenNote,
  reloadAfterSave,
  saveOnLeavingPage,
  saveOpenNoteOnQuit,
  watchInputMark,
} from "./shell/pane/noteSaves";
import "./styles/index.css";

// The transport first: in serve mode it takes the token out of the address bar before anything else
// can read or keep the address.
transport();
document.title = PRODUCT_NAME;
bootMark("script");
followTheme();
markPlatform();
forgetOldAtlasSettings();
startConsoleForwarding();

const platform = platformOf(navigator.userAgent);
const seeder = createChannelSeeder(
  nativeSeedHost(() => starterNotes(PRODUCT_NAME, (key, o) => shortcutLabel(platform, key, o), platform === "macos")),
);
const accounts = new AccountManager();
// The channel on screen and every other synced channel here, over one budget; they read the store
// once it is made.
const sync = liveSyncParts({
  accounts,
  state: () => store.getState(),
  gone: () => store.getState(),
  syncDots: () => store.getState(),
});
// The sync engine's code comes ahead with the views' once the page is idle, where a channel here syncs.
fetchAheadToo(sync.fetchEngineAhead);
const store = createAppStore({
  accounts,
  screenSync: sync.screenSync,
  fleet: sync.fleet,
  seedStarterNotes: (epoch) => seeder.seedChannel(epoch, { path: store.getState().vault?.path }),
  seeder,
  firstChannelFollowUps: () => followFirstChannel(store),
  // A rejoin folds the folder's files into the notes' stored documents, the open note through the editor.
  rejoinDocs: pageRejoinDocs({ openBridge: () => paneNotes.currentBridge() }),
});
// Subscribed before the first render, so that a quit asked for at once still finds its listener.
wireHostEvents(store, {
  noteBridge: {
    keysArrived: keysReachedOpenNote,
    flushFinal: saveOpenNoteOnQuit,
    changedOnDisk: (path) => paneNotes.handleFileChanged(path),
    fileTexts: (path, docId) => paneNotes.fileTexts(path, docId),
  },
  // The page missed host events: it saves the open note and loads afresh.
  readAgain: () => void reloadAfterSave(),
});
// The serve door's file dialogs wait for the page's own chooser; the window shows the system's.
if (!inWindowDoor()) followFileDialogs();
// A tab that reloads or closes sends the open note's unsaved text on its way out.
saveOnLeavingPage();
// Keys typed while the page reloaded itself go to the note's editor, at the cursor it had.
resumeAfterReload();
// Deep links reach the program through its window, and so does the mark behind the keys on their
// way when it asks to quit; the serve door has neither.
if (inWindowDoor()) {
  void watchDeepLinks(() => store.getState());
  watchInputMark();
}
followWorkspaceLooks(store);
// Before the first render, so that the boot's asks leave at once.
startBoot(store);
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StoreContext.Provider value={store}>
      <AppShell />
    </StoreContext.Provider>
  </StrictMode>,
);
bootMark("react-mount");
