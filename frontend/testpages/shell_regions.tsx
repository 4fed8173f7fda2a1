// The shell's regions over a real channel: the file tree in the sidebar, the tabs, the banners,
// the toasts and the live region, with the host's events wired as the page wires them. The channel
// is `?vault=<folder>`; the store is on `window.__store` so a test can set what the host cannot.
// With `editor`, the note pane shows the open note (its sync the local one).
// With `standin`, `email` and `password`, the store signs in to that server as the page's own
// sign-in does and reads the account's listing, the channel staying one kept here.
import { createRoot } from "react-dom/client";
import { openVault } from "../src/native/commands";
import { AccountManager } from "../src/server/accounts";
import { transport } from "../src/native/transport";
import { AccountMenu } from "../src/shell/frame/AccountMenu";
import { Banners, LiveRegion } from "../src/shell/frame/Banners";
import { ChannelColumn } from "../src/shell/rail/ChannelColumn";
import { FileTree } from "../src/shell/tree/FileTree";
import { NotePane } from "../src/shell/pane/NotePane";
import { localPaneSync } from "../src/store/syncParts";
import { wireHostEvents } from "../src/shell/host/hostEvents";
import { StoreContext } from "../src/shell/common/storeContext";
import { SidebarHeader } from "../src/shell/frame/SidebarHeader";
import { SyncPill } from "../src/shell/frame/SyncPill";
import { TabStrip } from "../src/shell/tabs/TabStrip";
import { Toasts } from "../src/shell/frame/Toasts";
import { WorkspaceRail } from "../src/shell/rail/WorkspaceRail";
import { createAppStore } from "../src/store/appStore";
import type { OpenVault } from "../src/store/appStateTypes";
import "../src/styles/index.css";

declare global {
  interface Window {
    __store?: unknown;
  }
}

transport();
const params = new URLSearchParams(location.search);
const standin = params.get("standin");
const paneSync = localPaneSync();
const store = createAppStore(standin === null ? {} : { accounts: new AccountManager() });
// Nobody is signed in on this computer: the channel is one kept here.
store.setState({ authStatus: "signed-out" });
window.__store = store;
wireHostEvents(store);
// Signing in (a server change closes the channel on screen) comes before the channel opens.
if (standin !== null) {
  await store.getState().setServerUrl(standin);
  await store.getState().signIn(params.get("email") ?? "", params.get("password") ?? "");
}
const opened = (await openVault(params.get("vault")!)) as OpenVault;
store.getState().setVault(opened);
await store.getState().refreshTree();
if (standin !== null) await store.getState().refreshVault();

createRoot(document.getElementById("root")!).render(
  <StoreContext.Provider value={store}>
    <div className="app-shell">
      <div className="app-frame">
        <WorkspaceRail />
        <ChannelColumn />
        <div className="app">
          <aside className="sidebar shell-column" aria-label="Channel">
            <SidebarHeader />
            <div className="sidebar-tree-wrap">
              <FileTree />
            </div>
            <AccountMenu />
          </aside>
          <main className="main">
            <header className="main-header">
              <TabStrip />
              <SyncPill />
            </header>
            <Banners />
            <div className="editor-wrap" data-open-path="">
              {params.has("editor") ? <NotePane sync={paneSync} /> : null}
            </div>
          </main>
        </div>
      </div>
      <Toasts />
      <LiveRegion />
    </div>
  </StoreContext.Provider>,
);
