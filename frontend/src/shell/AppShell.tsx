import { Suspense, useEffect, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { revealOnLaunch, setTrayStatus } from "../native/commands";
import { onSaveCountsChange, stuckSaveCount } from "../bridge/saveNotices";
import { bootMark } from "../sync/bootMarks";
import type { AppStoreApi } from "../store/appStore";
import { bootOver, bootRunning, useBooting } from "./boot/bootRun";
import { useKeptHereSettled } from "./common/keptChanges";
import { watchServer } from "./live/serverWatch";
import { CloseNotice } from "./dialogs/CloseNotice";
import { EditorSkeleton } from "./pane/EditorSkeleton";
import { paneRoute } from "./pane/paneRoute";
import { ErrorBoundary } from "./common/ErrorBoundary";
import { readSidebarWidth } from "./frame/sidebarWidth";
import { setRailCollapsed, toggleColumnOnScreen } from "./rail/railLayout";
import { DialogHost } from "./dialogs/DialogHost";
import { afterFirstFrame, shellCommitted } from "./boot/firstFrame";
import { dialogSlot } from "./dialogs/dialogSlot";
import { AtlasLiveHost, AuthDialog, fetchAheadWhenIdle, FileTree, NotePane, NoteReadsAhead } from "./lazyViews";
// In the first script: the start screen shows it at once.
import { VaultPicker } from "./start/VaultPicker";
import { trayText } from "./frame/trayText";
import { Banners, LiveRegion } from "./frame/Banners";
import { AccountMenu } from "./frame/AccountMenu";
import { ChannelColumn, useKeptChannels } from "./rail/ChannelColumn";
import { openChannelTile, openFailed } from "./rail/tileOpening";
import { Resizer } from "./frame/Resizer";
import { WorkspaceRail } from "./rail/WorkspaceRail";
import { leaveFromMenu, LeaveWorkspaceSlot } from "./dialogs/LeaveWorkspaceSlot";
import { SidebarHeader } from "./frame/SidebarHeader";
import { SyncPill } from "./frame/SyncPill";
import { platformOf } from "./common/platform";
import { SearchDialog } from "./search/SearchDialog";
import { ShareMenu } from "./share/ShareMenu";
import { VersionHistoryButton, VersionHistoryPanel } from "./history/VersionHistoryPanel";
import { cycledTab, handleShortcut } from "./keys/shortcuts";
import { closeTabTakingKeys, makeNoteTakingKeys, openTabTakingKeys } from "./keys/keysAhead";
import { reloadAfterSave, saveOpenNote } from "./pane/noteSaves";
import { useApp, useAppStore } from "./common/storeContext";
import { useOpeningShown } from "./pane/openingShown";
import { TabStrip } from "./tabs/TabStrip";
import { TalkControl } from "./frame/TalkControl";
import { Toasts } from "./frame/Toasts";
import { ChannelCreationSlot } from "./start/ChannelCreationSlot";
import { Walkthrough } from "./frame/Walkthrough";
import { ConnectAiDialog } from "./dialogs/ConnectAiDialog";
import { modalOpen } from "./keys/focusHold";
import { UpdateGate } from "./updates/UpdateGate";
import { WhatsNew } from "./updates/WhatsNew";

/** The dialog host's key in both layouts, so that opening or closing a channel keeps its dialogs and their state. */
const DIALOG_HOST = "dialog-host";
/** The sign-in dialog's key in both layouts: a channel opening or closing under it keeps what was typed. */
const SIGN_IN_HOST = "sign-in-host";
/** The new-channel dialog's key in both layouts: a bring-in that opens its channel keeps its run on screen. */
const CREATION_SLOT = "channel-creation";
/** The toasts' and the live region's keys in both layouts: what they say while a channel opens or closes stays. */
const TOASTS = "toasts";
const LIVE_REGION = "live-region";

/**
 * The root view: owns the keyboard shortcuts and lays out the regions (the host's events are wired
 * into the store and the boot started by the entry module, before the first render). Each region fills its slot in the layout; the store holds
 * all state and the shell only reads it and calls its actions.
 */
export function AppShell() {
  const store = useAppStore();
  const booting = useBooting();
  const keptSettled = useKeptHereSettled();
  // The atlas and search are modal dialogs of the shell's own: one of them at most, never over another dialog.
  const [overlay, setOverlay] = useState<"atlas" | "search" | null>(null);
  const overlayNow = useRef(overlay);
  overlayNow.current = overlay;
  const atlasOpen = overlay === "atlas";
  const searchOpen = overlay === "search";
  /**
   * Closes the one asked for when it is open; else takes the other's place (closed first, so that
   * it gives focus back before the new one remembers it), or opens unless another dialog is up.
   */
  const toggleOverlay = (kind: "atlas" | "search") => {
    if (overlayNow.current === kind) return setOverlay(null);
    if (overlayNow.current !== null) flushSync(() => setOverlay(null));
    else if (modalOpen()) return;
    setOverlay(kind);
  };
  const closeOverlay = () => setOverlay(null);
  /** App settings take the place of the atlas or search. */
  const openAppSettings = () => {
    if (overlayNow.current !== null) flushSync(() => setOverlay(null));
    dialogSlot.open({ kind: "app-settings" });
  };
  const vault = useApp((s) => s.vault);
  const switching = useApp((s) => s.switchingVault);
  const [sidebarWidth, setSidebarWidth] = useState(() => readSidebarWidth(window.innerWidth));

  useEffect(() => {
    const onResize = () => setSidebarWidth(readSidebarWidth(window.innerWidth));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => {
      revealOnLaunch()
        .then((shown) => shown && bootMark("window-shown"))
        .catch((error) => console.warn("[window] show from the frontend failed", error));
    }, 0);
    return () => clearTimeout(timer);
  }, []);

  // Once the boot is over, so that the chunks fetched ahead do not hold up the first screen.
  useEffect(() => (booting ? undefined : fetchAheadWhenIdle()), [booting]);

  // The first screen is on its way: what waits for its frame starts once that frame is painted.
  useEffect(() => shellCommitted(), []);

  // Change streams, shared-channel checks, wake and the online watch, for the life of the page,
  // from the first frame on.
  useEffect(() => {
    let stop: (() => void) | null = null;
    const cancel = afterFirstFrame(() => (stop = watchServer(store)));
    return () => {
      cancel();
      stop?.();
    };
  }, [store]);

  // The tray's text, sent whenever it changes (notes failing to save count too), from the first
  // frame on; the age of the last sync it may show moves on by itself, so it is looked at again
  // every 30 seconds.
  useEffect(() => {
    let stopSending = () => {};
    const cancel = afterFirstFrame(() => (stopSending = sendTrayText(store)));
    return () => {
      cancel();
      stopSending();
    };
  }, [store]);

  useEffect(() => {
    const mac = platformOf(navigator.userAgent) === "macos";
    const onKey = (event: KeyboardEvent) => {
      const state = store.getState();
      handleShortcut(event, mac, {
        // Pressed while the page starts, before a channel is open: the note is made once one is.
        newNote: () =>
          void makeNoteTakingKeys(store, "", bootRunning() && state.vault === null ? bootOver() : undefined).catch(
            (e) => console.warn("[shortcut] new note failed", e),
          ),
        openAppSettings,
        closeTab: () => state.openNote && closeTabTakingKeys(store, state.openNote.path),
        cycleTab: (step) => {
          // From the tab a note still opening was asked for (Ctrl+Tab pressed again before the host
          // answered what that note is): the open note changes only once it has.
          const opening = state.openingNotePath;
          const from = opening !== null && state.openTabs.includes(opening) ? opening : (state.openNote?.path ?? null);
          const next = cycledTab(state.openTabs, from, step);
          if (next !== undefined) void openTabTakingKeys(store, next);
        },
        flushNote: () => void saveOpenNote().catch((e) => console.warn("[shortcut] save failed", e)),
        toggleAtlas: () => toggleOverlay("atlas"),
        toggleSearch: () => toggleOverlay("search"),
        reload: () => void reloadAfterSave(),
        toggleRail: () => setRailCollapsed(),
        toggleColumn: () => toggleColumnOnScreen(store.getState()),
        channelOpen: () => store.getState().vault !== null,
        modalOpen,
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  // The start screen waits for the workspaces kept here too: its column, the rail's device tile and
  // the cards of those workspaces come with it instead of moving its controls as they arrive.
  if ((booting || !keptSettled) && vault === null) return <div className="booting">Loading…</div>;

  const rail = (
    <WorkspaceRail
      onOpen={(orgId) => void store.getState().openOrganisation(orgId).catch(openFailed)}
      onLeave={(orgId) => leaveFromMenu(store.getState(), orgId)}
    />
  );

  if (vault === null) {
    return (
      <div className="app-shell">
        <UpdateGate />
        <div className="app-frame">
          {rail}
          <WelcomeColumn />
          <div className="channel-picker">
            <VaultPicker onAppSettings={() => dialogSlot.open({ kind: "app-settings" })} />
          </div>
        </div>
        <SignInDialogHost key={SIGN_IN_HOST} startScreen />
        <DialogHost key={DIALOG_HOST} />
        <ChannelCreationSlot key={CREATION_SLOT} />
        <CloseNotice />
        <Toasts key={TOASTS} />
        <LiveRegion key={LIVE_REGION} />
      </div>
    );
  }

  return (
    <div className="app-shell">
      <UpdateGate />
      {switching ? <SwitchingOverlay name={switching.name} /> : null}
      <SignInDialogHost key={SIGN_IN_HOST} startScreen={false} />
      <DialogHost key={DIALOG_HOST} />
      <div className="app-frame">
        {rail}
        <ErrorBoundary label="Channels">
          <ChannelColumn onOpen={(vaultId) => void openChannelTile(store.getState(), vaultId).catch(openFailed)} />
        </ErrorBoundary>
        <div
          className={`app${searchOpen ? " search-open" : ""}`}
          style={{ "--sidebar-w": `${sidebarWidth}px` } as CSSProperties}
        >
          <aside className="sidebar shell-column">
            <SidebarHeader />
            <div className={`sidebar-tree-wrap${switching ? " is-switching" : ""}`}>
              <Suspense fallback={null}>
                <FileTree />
              </Suspense>
            </div>
            <AccountMenu />
          </aside>
          <Resizer width={sidebarWidth} onWidth={setSidebarWidth} />
          <main className="main">
            <WhatsNew />
            <header className="main-header">
              <TabStrip />
              <SyncPill />
              <TalkControl />
              <ShareMenu />
              <VersionHistoryButton />
              <button type="button" title="Search notes (Ctrl+F)" onClick={() => toggleOverlay("search")}>
                Search
              </button>
              <button
                type="button"
                title="Knowledge atlas (Ctrl+G)"
                aria-label="Open the knowledge atlas"
                onClick={() => toggleOverlay("atlas")}
              >
                Atlas
              </button>
            </header>
            <Banners />
            <div className="editor-wrap">
              <EditorBoundary />
              <VersionHistoryPanel />
            </div>
          </main>
        </div>
        {atlasOpen ? (
          <ErrorBoundary label="Knowledge atlas" onError={closeOverlay}>
            <Suspense fallback={<div className="atlas-view" aria-busy="true" />}>
              <AtlasLiveHost onClose={closeOverlay} />
            </Suspense>
          </ErrorBoundary>
        ) : null}
        {searchOpen ? <SearchDialog onClose={closeOverlay} /> : null}
      </div>
      <ChannelCreationSlot key={CREATION_SLOT} />
      <ConnectAiDialog />
      <LeaveWorkspaceSlot />
      <Walkthrough />
      <CloseNotice />
      <Toasts key={TOASTS} />
      <LiveRegion key={LIVE_REGION} />
    </div>
  );
}

/**
 * The sign-in dialog while the store asks for a sign-in: over a channel for a sign-in of any kind,
 * on the start screen for a sign-in or another account (its own card answers the other kinds).
 */
function SignInDialogHost({ startScreen }: { startScreen: boolean }) {
  const store = useAppStore();
  const prompt = useApp((s) => s.authPrompt);
  if (prompt === null || (startScreen && prompt !== "sign-in" && prompt !== "another-account")) return null;
  return (
    <Suspense fallback={null}>
      <AuthDialog onClose={() => store.getState().setAuthPrompt(null)} />
    </Suspense>
  );
}

/**
 * The start screen's column: this computer's channels with their names, and the sidebar foot. It
 * shows for a signed-in or offline person, or when workspaces or channels kept here exist.
 */
function WelcomeColumn() {
  const store = useAppStore();
  const kept = useKeptChannels(null);
  const someone = useApp(
    (s) => s.authStatus === "signed-in" || s.authStatus === "offline" || s.organizations.length > 0,
  );
  if (!someone && kept.length === 0) return null;
  return (
    <aside className="welcome-column sidebar">
      <ErrorBoundary label="Channels">
        <ChannelColumn
          namesAlways
          onOpen={(vaultId) => void openChannelTile(store.getState(), vaultId).catch(openFailed)}
        />
      </ErrorBoundary>
      <AccountMenu />
    </aside>
  );
}

function SwitchingOverlay({ name }: { name: string }) {
  const synced = useApp((s) => s.vaults.some((v) => v.name === name));
  return (
    <div className="switching-overlay" role="status" aria-live="polite">
      <p>Switching to {name}</p>
      <p>{synced ? "Opening its folder and catching up on sync…" : "Opening its folder…"}</p>
    </div>
  );
}

function EditorBoundary() {
  const path = useApp((s) => s.openNote?.path ?? null);
  return (
    <ErrorBoundary label="Editor" resetKeys={[path]}>
      <EditorSlot />
    </ErrorBoundary>
  );
}

/**
 * The editor's slot: the open note's place, or the empty state. A note opened over one in the
 * editor keeps the pane, which covers itself with the skeleton meanwhile: taking it down and
 * building it again cost an opening more than its editor.
 */
function EditorSlot() {
  const note = useApp((s) => s.openNote);
  const opening = useOpeningShown();
  // Until the pane is on screen, the reads of the note about to open are asked ahead beside.
  if (opening !== null && note?.path !== opening && (note === null || paneRoute(note.path) !== "editor")) {
    return (
      <>
        <EditorSkeleton />
        {note === null && <NoteReadsAhead />}
      </>
    );
  }
  if (note === null)
    return (
      <>
        <div className="empty-state">Select a note, or press Ctrl+N to create one.</div>
        <NoteReadsAhead />
      </>
    );
  return (
    <Suspense fallback={<EditorSkeleton />}>
      <NotePane />
    </Suspense>
  );
}

/** Sends the tray's text now and whenever it changes; answers the stop. */
function sendTrayText(store: AppStoreApi): () => void {
  let sent: string | null = null;
  const send = () => {
    const text = trayText(store.getState(), Date.now(), stuckSaveCount());
    if (text === sent) return;
    sent = text;
    setTrayStatus(text).catch(() => {});
  };
  send();
  const stop = store.subscribe(send);
  const stopCounts = onSaveCountsChange(send);
  const timer = setInterval(send, 30_000);
  return () => {
    stop();
    stopCounts();
    clearInterval(timer);
  };
}
