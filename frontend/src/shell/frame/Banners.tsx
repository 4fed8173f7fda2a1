/**
 * The banners between the main header and the editor, in their order, and the live region that
 * announces going offline and coming back. Each banner reads the store and offers the next step.
 */
import { useEffect, useRef, useState } from "react";
import { getVaultStart, setVaultStart } from "../../native/commands";
import { notify } from "../../bridge/notices";
import { failureText } from "../start/startTexts";
import { getOrgStorage, managesWorkspace } from "../../server/endpoints";
import {
  dismissedStorageLevel,
  setDismissedStorageLevel,
  shouldShowStorageNotice,
  storageNotice,
  type StorageNotice,
  type WorkspaceStorage,
} from "../../sync/storageNotice";
import { folderRenameToast, folderRenameWords, liveAnnouncement, notSyncingReason, syncIssuesCount } from "./banners";
import { listedOnScreen } from "../../store/boundFolders";
import {
  knownToHaveNoStartRecord,
  markNoStartRecord,
  markStartDone,
  putAwayStartBanner,
  readStartRecord,
  startBannerPutAway,
  startGeneration,
  startRecordApplies,
  startRecordText,
  type StartRecord,
} from "../../sync/channelSeed";
import { ConnectAiPrompt } from "../dialogs/ConnectAiDialog";
import { OfflineLine } from "../start/OfflineBanner";
import { useApp, useAppStore } from "../common/storeContext";
import { TREE_FIRST_MS, treePainted } from "../tree/treePainted";

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The banners of the note and channel on screen. */
export function Banners() {
  return (
    <div className="banner-stack">
      <MemberJoined />
      <NotSyncing />
      <SyncIssues />
      <StorageNoticeBanner />
      <NoteRemoved />
      <NoteRemovedByTeammate />
      <FolderRenameOffer />
      <StartHere />
      <ConnectAiPrompt />
    </div>
  );
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The workspace in view: the one of the listed channel on screen, else the session's active one. */
function useWorkspaceInView() {
  return useApp((s) => listedOnScreen(s)?.orgId ?? s.session?.activeOrganizationId ?? null);
}

const STORAGE_EVERY_MS = 600_000;

function StorageNoticeBanner() {
  const store = useAppStore();
  const orgId = useWorkspaceInView();
  const role = useApp((s) => String(s.organizations.find((o) => o.id === orgId)?.role ?? ""));
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const [notice, setNotice] = useState<StorageNotice | null>(null);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const manages = managesWorkspace(role);
  useEffect(() => {
    setNotice(null);
    if (orgId === null || !signedIn || !manages) return;
    setDismissed(dismissedStorageLevel(orgId));
    let live = true;
    const read = async () => {
      const client = store.parts.accounts.activeAccount()?.client;
      if (client === undefined) return;
      try {
        const storage = (await getOrgStorage(client, orgId)) as unknown as WorkspaceStorage;
        if (!live) return;
        if (storage.threshold < 80) {
          setDismissedStorageLevel(orgId, null);
          setDismissed(null);
        }
        setNotice(storageNotice(storage, role));
      } catch (error) {
        console.warn("[storage] could not read the workspace's storage", error);
      }
    };
    void read();
    const timer = setInterval(() => void read(), STORAGE_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [orgId, signedIn, manages, role, store]);
  if (orgId === null || !shouldShowStorageNotice(notice, dismissed)) return null;
  return (
    <div className="banner storage-notice" role="status">
      <span>{notice!.text}</span>
      <button
        type="button"
        onClick={() => {
          setDismissedStorageLevel(orgId, notice!.level);
          setDismissed(notice!.level);
        }}
      >
        Dismiss
      </button>
    </div>
  );
}

function FolderRenameOffer() {
  const store = useAppStore();
  const offer = useApp((s) => s.folderRenameOffer);
  const open = useApp((s) => s.vault?.path ?? null);
  const [busy, setBusy] = useState(false);
  if (offer === null || offer.path !== open) return null;
  const rename = async () => {
    setBusy(true);
    try {
      const toast = folderRenameToast(await store.getState().acceptFolderRename(), offer.from);
      if (toast !== null) notify(toast.words, toast.tone);
    } catch (error) {
      notify(`Couldn't rename the folder: ${messageOf(error)}`, "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="banner folder-rename-offer" role="status">
      <span>{folderRenameWords(offer)}</span>
      <button type="button" disabled={busy} onClick={() => void rename()}>
        Rename
      </button>
      <button type="button" disabled={busy} onClick={() => store.getState().keepFolderName()}>
        Keep the old name
      </button>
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
  const heldBy = useApp((s) => s.folderHeldBy);
  const switchTo = useApp((s) =>
    s.accounts.find((a) => a.key === s.folderHeldBy?.ownerKey && a.status === "signed-in" && a.email),
  );
  if (reason === null) return null;
  const seeWhy = (
    <button type="button" onClick={() => store.getState().requestSettings("health")}>
      See why
    </button>
  );
  return (
    <div className="banner not-syncing-banner" role="alert">
      {reason === "offline" ? <OfflineLine /> : null}
      {reason === "held" ? (
        <>
          <p>
            This folder is on this computer as {heldBy?.ownerEmail || "another account"}. It is not synced as you.
            {switchTo === undefined ? " Sign in with that account to sync it." : null}
          </p>
          {switchTo !== undefined && heldBy !== null ? (
            <button
              type="button"
              onClick={() =>
                void store
                  .getState()
                  .switchAccount(switchTo.key, { orgId: heldBy.orgId })
                  .catch((error) => notify(failureText(error), "error"))
              }
            >
              Switch to {switchTo.email}
            </button>
          ) : null}
        </>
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

/** The channel's first step, read once per opening of the channel, while its landing or read note is open. */
function StartHere() {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const open = useApp((s) => s.openNote?.path ?? null);
  const [record, setRecord] = useState<StartRecord | null>(null);
  const [, setPutAway] = useState(0);
  const [copied, setCopied] = useState<"no" | "yes" | "failed">("no");
  const epoch = vault?.epoch ?? null;
  useEffect(() => {
    setRecord(null);
    if (epoch === null || knownToHaveNoStartRecord(epoch)) return;
    let live = true;
    const asked = startGeneration();
    // It shows only with a note open: read once the tree's first rows are on screen.
    void treePainted(TREE_FIRST_MS)
      .then(() => (live ? getVaultStart(epoch) : undefined))
      .then(
        (text) => {
          if (!live || text === undefined) return;
          const read = readStartRecord(text);
          if (read === null) markNoStartRecord(epoch, asked);
          setRecord(read);
        },
        (e) => console.warn("[start here] the channel's first step could not be read", e),
      );
    return () => {
      live = false;
    };
  }, [epoch]);
  if (epoch === null || record === null || open === null || startBannerPutAway(epoch)) return null;
  if (!startRecordApplies(record, open)) return null;
  const putAway = () => {
    putAwayStartBanner(epoch);
    setPutAway((n) => n + 1);
  };
  const prompt = `From the ${record.template} template: ${record.prompt}`;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(prompt);
      setCopied("yes");
      setTimeout(() => setCopied("no"), 1600);
    } catch {
      setCopied("failed");
    }
  };
  const done = () => {
    const next = markStartDone(record);
    setRecord(next);
    setVaultStart(startRecordText(next), epoch).catch((e) => {
      console.warn("[start here] Done could not be saved", e);
      putAway();
    });
  };
  return (
    <section className="banner start-here" aria-label="Start here">
      <p>
        <b>Start here.</b> This channel was made from the {record.template} template. Read{" "}
        <a
          href="#"
          onClick={(e) => {
            e.preventDefault();
            void store.getState().openNoteByPath(record.read);
          }}
        >
          {record.read}
        </a>{" "}
        first.
      </p>
      <p>Then give your AI this prompt to set the channel up.</p>
      <div className="start-prompt">
        <output>{prompt}</output>
        <button type="button" onClick={() => void copy()}>
          {copied === "yes" ? "Copied" : "Copy"}
        </button>
      </div>
      {copied === "failed" ? <p>Could not copy it. Select the prompt and copy it with your keyboard.</p> : null}
      <button type="button" onClick={done}>
        Done
      </button>
      <button type="button" onClick={putAway}>
        Not now
      </button>
    </section>
  );
}

/**
 * The polite, visually hidden status that announces going offline and coming back. Each
 * announcement is a new node, so that one with the same words as the last (offline again after a
 * sign-out and a sign-in) is announced too.
 */
export function LiveRegion({ settleMs = 3000 }: { settleMs?: number }) {
  const status = useApp((s) => s.authStatus);
  const settled = useRef(status);
  const [said, setSaid] = useState({ text: "", count: 0 });
  const [settledAs, setSettledAs] = useState(status);
  useEffect(() => {
    const timer = setTimeout(() => {
      const text = liveAnnouncement(settled.current, status);
      settled.current = status;
      setSettledAs(status);
      if (text !== null) setSaid((was) => ({ text, count: was.count + 1 }));
    }, settleMs);
    return () => clearTimeout(timer);
  }, [status, settleMs]);
  return (
    <div className="visually-hidden live-region" role="status" aria-live="polite" data-settled={settledAs}>
      <span key={said.count}>{said.text}</span>
    </div>
  );
}
