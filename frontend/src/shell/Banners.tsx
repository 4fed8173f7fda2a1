/**
 * The banners between the main header and the editor, in their order, and the live region that
 * announces going offline and coming back. Each banner reads the store and offers the next step.
 */
import { useEffect, useRef, useState } from "react";
import { liveAnnouncement, notSyncingReason, OFFLINE_LINE, syncIssuesCount } from "./banners";
import { useApp, useAppStore } from "./storeContext";

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The banners of the note and channel on screen. */
export function Banners() {
  return (
    <div className="banner-stack">
      <MemberJoined />
      <NotSyncing />
      <SyncIssues />
      <NoteRemoved />
      <NoteRemovedByTeammate />
    </div>
  );
}

function MemberJoined() {
  const joined = useApp((s) => s.memberJoined);
  const [dismissed, setDismissed] = useState<number | null>(null);
  if (joined === null || dismissed === joined.at) return null;
  return (
    <div className="banner celebrate-banner" role="status">
      <span>🎉 {joined.name} joined the channel</span>
      <button type="button" onClick={() => setDismissed(joined.at)}>
        Dismiss
      </button>
    </div>
  );
}

function NotSyncing() {
  const store = useAppStore();
  const reason = useApp((s) =>
    notSyncingReason({
      synced: s.openFolderIsSynced === true,
      authStatus: s.authStatus,
      hasSession: s.session !== null,
      heldBy: s.folderHeldBy,
      noteOpen: s.openNote !== null,
      status: s.syncStatus,
    }),
  );
  const heldBy = useApp((s) => s.folderHeldBy as { email?: string } | null);
  if (reason === null) return null;
  const seeWhy = (
    <button type="button" onClick={() => store.getState().requestSettings("health")}>
      See why
    </button>
  );
  return (
    <div className="banner not-syncing-banner" role="alert">
      {reason === "offline" ? <p className="offline-line">{OFFLINE_LINE}</p> : null}
      {reason === "held" ? (
        <p>
          This folder is on this computer as {heldBy?.email ?? "another account"}. It is not synced as you. Sign in with
          that account to sync it.
        </p>
      ) : null}
      {reason === "no-access" ? (
        <>
          <p>You no longer have access to this channel. Your changes are not syncing.</p>
          {seeWhy}
        </>
      ) : null}
      {reason === "signed-out" ? (
        <>
          <p>
            Signed out. Sign in to continue syncing. Until you do, your changes are not syncing and stay on this
            computer.
          </p>
          <button type="button" onClick={() => store.getState().setAuthPrompt("sign-in")}>
            Sign in
          </button>
          {seeWhy}
        </>
      ) : null}
    </div>
  );
}

function SyncIssues() {
  const store = useAppStore();
  const enabled = useApp((s) => s.syncEnabled);
  const progress = useApp((s) => s.syncProgress);
  const token = useApp((s) => s.failedRunToken);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const failed = Number(progress?.failed ?? 0);
  if (!enabled || progress?.phase !== "error" || failed < 1 || dismissed === token) return null;
  return (
    <div className="banner sync-issues-banner" role="alert">
      <p>
        <b>{syncIssuesCount(failed)}</b>. Open the channel's settings for each note's reason and a fix.
      </p>
      <button type="button" onClick={() => store.getState().requestSettings("health")}>
        See why
      </button>
      <button type="button" onClick={() => setDismissed(token)}>
        Dismiss
      </button>
    </div>
  );
}

function NoteRemoved() {
  const store = useAppStore();
  const removed = useApp((s) => s.noteRemoved);
  const synced = useApp((s) => s.noteRemovedSynced);
  const note = useApp((s) => s.openNote);
  if (!removed || note === null) return null;
  const name = fileName(note.path);
  return (
    <div className="banner note-removed-banner" role="status">
      <p>
        {synced
          ? `${name} was deleted on disk and removed for the team. A copy is kept in the channel's trash.`
          : `${name} was deleted on disk.`}
      </p>
      <button
        type="button"
        onClick={() => {
          const state = store.getState();
          if (state.openTabs.includes(note.path)) state.closeTab(note.path);
          else state.closeNote();
        }}
      >
        Close note
      </button>
    </div>
  );
}

function NoteRemovedByTeammate() {
  const store = useAppStore();
  const removed = useApp((s) => s.noteRemovedByTeammate);
  if (removed === null) return null;
  return (
    <div className="banner note-removed-banner" role="status">
      <p>
        {removed.reason === "revoked"
          ? "Your access to this note was removed. It is no longer on this computer."
          : `A teammate deleted this note. Your copy was moved to ${removed.trashedTo ?? "the channel's trash"}.`}
      </p>
      <button type="button" onClick={() => store.setState({ noteRemovedByTeammate: null })}>
        Dismiss
      </button>
    </div>
  );
}

/** The polite, visually hidden status that announces going offline and coming back. */
export function LiveRegion({ settleMs = 3000 }: { settleMs?: number }) {
  const status = useApp((s) => s.authStatus);
  const settled = useRef(status);
  const [text, setText] = useState("");
  const [settledAs, setSettledAs] = useState(status);
  useEffect(() => {
    const timer = setTimeout(() => {
      const said = liveAnnouncement(settled.current, status);
      settled.current = status;
      setSettledAs(status);
      if (said !== null) setText(said);
    }, settleMs);
    return () => clearTimeout(timer);
  }, [status, settleMs]);
  return (
    <div className="visually-hidden live-region" role="status" aria-live="polite" data-settled={settledAs}>
      {text}
    </div>
  );
}
