import { useEffect, useRef, useState } from "react";
import { folderPresence, getRecentVaults, homeDir, peekVaultStamp, removeRecentVault } from "../../native/commands";
import { onVaultFolderGone } from "../../native/events";
import { boundFolders } from "../../store/boundFolders";
import { folderOwnerOf } from "../../store/folderRecords";
import { PRODUCT_NAME } from "../common/product";
import { dialogSlot } from "../dialogs/dialogSlot";
import { useApp, useAppStore } from "../common/storeContext";
import { EndedWorkspaces } from "./EndedWorkspaces";
import { LocalWorkspaces } from "./LocalWorkspaces";
import { openRow } from "./openRow";
import {
  badgeOf,
  inRecentOrder,
  localRows,
  openDecision,
  remoteRows,
  secondLine,
  timeSince,
  type PickerRow,
  type RecentFolder,
} from "./pickerRows";
import { SignInCard } from "./SignInCard";
import { ModalFrame } from "./ModalFrame";
import { OfflineBanner } from "./OfflineBanner";
import { WorkspaceStart } from "./WorkspaceStart";
import { capitalised, failureText } from "./startTexts";
import "../../styles/start.css";
import { AlertLine } from "../dialogs/AlertLine";

/** The recent folders and their identity records, read again when `deps` change. */
function useRecents(deps: unknown[]) {
  const [recents, setRecents] = useState<RecentFolder[]>([]);
  const [stamps, setStamps] = useState(new Map<string, Record<string, unknown>>());
  useEffect(() => {
    let live = true;
    void (async () => {
      let list: RecentFolder[];
      try {
        list = (await getRecentVaults()) as unknown as RecentFolder[];
      } catch {
        return; // the last list stays
      }
      if (!live) return;
      setRecents(list);
      const read = new Map<string, Record<string, unknown>>();
      for (const r of list) {
        const stamp = await peekVaultStamp(r.path).catch(() => null);
        if (stamp !== null && typeof stamp === "object") read.set(r.path, stamp as Record<string, unknown>);
      }
      if (live) setStamps(read);
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return { recents, setRecents, stamps };
}

/**
 * Of `folders`, those known to be missing on disk (removed or moved outside), looked at when the
 * list changes and whenever the host says a channel's folder is gone.
 */
function useMissingFolders(folders: string[]): Set<string> {
  const [missing, setMissing] = useState(new Set<string>());
  const key = folders.join("\n");
  useEffect(() => {
    let live = true;
    // Looks can answer out of order: only the latest one asked is drawn.
    let looks = 0;
    const look = async () => {
      const mine = ++looks;
      const presence = await Promise.all(folders.map((folder) => folderPresence(folder).catch(() => null)));
      if (live && mine === looks) setMissing(new Set(folders.filter((_, i) => presence[i] === "missing")));
    };
    void look();
    const stop = onVaultFolderGone(() => void look());
    return () => {
      live = false;
      void stop.then((unlisten) => unlisten());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return missing;
}

/** The start screen while no channel is open: sign-in, the channels to open, the local workspaces. */
export function VaultPicker({ onAppSettings }: { onAppSettings(): void }) {
  const store = useAppStore();
  const auth = useApp((s) => s.authStatus);
  const trouble = useApp((s) => s.signInTrouble);
  const vaults = useApp((s) => s.vaults);
  const organizations = useApp((s) => s.organizations);
  const serverUrl = useApp((s) => s.serverUrl);
  const openPath = useApp((s) => s.vault?.path ?? null);
  // Held offline there is no session: the account kept on this computer names who is signed in.
  const email = useApp(
    (s) => s.session?.user.email ?? s.accounts.find((a) => a.key === s.activeAccountKey)?.email ?? "",
  );
  const activeOrgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const invitations = useApp((s) => s.userInvitations) as {
    id: string;
    organizationName?: string | null;
    inviterName?: string | null;
  }[];
  const starting = useApp((s) => s.joinOrCreate !== null || s.pendingChannelDownload !== null);
  const startingOrg = useApp((s) => s.joinOrCreate?.orgId ?? s.pendingChannelDownload?.orgId ?? null);
  const offlineNotHere = useApp((s) => s.offlineNotHere);
  const landing = useApp((s) => s.switchingVault);
  const [joining, setJoining] = useState<string | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const { recents, setRecents, stamps } = useRecents([auth, vaults, organizations]);

  useEffect(() => {
    void homeDir()
      .then(setHome)
      .catch(() => {});
  }, []);
  useEffect(() => {
    if (auth !== "signed-in") return;
    void store
      .getState()
      .refreshVault()
      .catch((e) => setError(capitalised(failureText(e))));
  }, [auth, store]);

  const folders = boundFolders(serverUrl);
  // A folder removed or moved outside is not here: its row says so, where it said "Synced".
  const missing = useMissingFolders(vaults.map((v) => folders[v.id]).filter((p): p is string => p !== undefined));
  const folderHere = (id: string) => {
    const folder = folders[id] ?? null;
    return folder !== null && missing.has(folder) ? null : folder;
  };
  const remote = remoteRows(vaults, folderHere, openPath, auth);
  const rows = inRecentOrder([...remote, ...localRows(recents, stamps, remote)], recents, openPath);

  const elsewhere = rows.filter((r) => startingOrg !== null && r.orgId !== null && r.orgId !== startingOrg);

  const open = async (row: PickerRow) => {
    setError(null);
    setOpening(row.key);
    try {
      const outcome = await openRow(row, {
        authStatus: () => store.getState().authStatus,
        workspaceIds: () => store.getState().organizations.map((o) => o.id),
        openLocalVault: (path) => store.getState().openLocalVault(path),
        folderOwner: (vaultId) => folderOwnerOf(store.getState().serverUrl, vaultId),
        onScreenUser: () => store.parts.accounts.activeAccount()?.userId ?? null,
        heldAccounts: () => store.parts.accounts.accounts(),
        openOrganisation: (orgId, key) => store.getState().openOrganisation(orgId, key),
        downloadVault: (id) => store.getState().downloadVault(id),
        setActiveOrganization: (orgId, options) => store.getState().setActiveOrganization(orgId, options),
        signOut: () => store.getState().signOut(),
        // The row that asked for a sign-in opens with the landing once the person is signed in.
        setPendingTarget: (target) => store.setState({ signInTarget: target }),
        pause: (ms) => new Promise((done) => setTimeout(done, ms)),
      });
      if (outcome.error !== null) setError(outcome.error);
    } catch (failure) {
      setError(capitalised(failureText(failure)));
    } finally {
      setOpening(null);
    }
  };

  const rowView = (row: PickerRow) => {
    const badge = badgeOf(row, auth);
    const decision = openDecision(row, auth);
    return (
      <li key={row.key} className="picker-row">
        <button
          type="button"
          className="picker-row-open"
          disabled={opening !== null || decision === "needs-connection"}
          onClick={() => void open(row)}
        >
          <span className="picker-row-name">
            {row.name}
            {row.kind === "remote" ? <span className="muted"> · {row.orgName}</span> : null}
          </span>
          <span className={`badge ${badge.synced ? "badge-synced" : "badge-local"}`}>{badge.text}</span>
          {row.kind === "local" ? <span className="muted">{timeSince(row.openedAt, Date.now())}</span> : null}
          <span className="picker-row-line muted">
            {opening === row.key ? "Opening…" : secondLine(row, auth, home)}
          </span>
        </button>
        {row.kind === "local" ? (
          <button
            type="button"
            className="icon-button"
            aria-label={`Remove ${row.name} from recents`}
            title="Remove from recents"
            onClick={() => {
              setRecents((list) => list.filter((r) => r.path !== row.path));
              void removeRecentVault(row.path).catch(() => {});
            }}
          >
            ×
          </button>
        ) : null}
      </li>
    );
  };

  const current =
    organizations.find((o) => o.id === activeOrgId) ?? (organizations.length === 1 ? organizations[0] : null);
  const checking = auth === "unknown" && trouble === null;
  const signedOut = (auth === "signed-out" || trouble !== null) && auth !== "signed-in";
  const accept = async (id: string) => {
    setJoining(id);
    setError(null);
    try {
      await store.getState().acceptInvitation(id);
    } catch (e) {
      setError(capitalised(failureText(e)));
    } finally {
      setJoining(null);
    }
  };
  const invitationList =
    invitations.length === 0 ? null : (
      <section className="your-channels picker-enter picker-enter-invitations" aria-labelledby="invited-title">
        <h2 id="invited-title">You’re invited</h2>
        <ul>
          {invitations.map((i) => (
            <li key={i.id} className="picker-row invitation-card">
              <span>
                <strong>{i.organizationName || "A workspace"}</strong>{" "}
                <span className="muted">Workspace{i.inviterName ? ` · invited by ${i.inviterName}` : ""}</span>
              </span>
              <button type="button" className="primary" disabled={joining !== null} onClick={() => void accept(i.id)}>
                {joining === i.id ? "Joining…" : "Accept"}
              </button>
            </li>
          ))}
        </ul>
      </section>
    );
  const errorLine = <AlertLine text={error} />;
  return (
    <div className="vault-picker">
      <div className="picker-drag" aria-hidden="true" />
      <div className="picker-blobs" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <main className="picker-card" aria-labelledby="picker-wordmark">
        <h1 id="picker-wordmark" className="wordmark">
          {PRODUCT_NAME}
        </h1>
        {checking ? (
          <p className="waiting" role="status">
            <span className="spinner" aria-hidden="true" /> Checking your sign-in…
          </p>
        ) : auth === "offline" && offlineNotHere !== null ? (
          <OfflineNotHereView email={email} />
        ) : auth === "signed-in" && starting ? (
          <>
            <WorkspaceStart />
            {invitationList}
            {elsewhere.length > 0 ? (
              // The channels of the account's other workspaces stay one step away.
              <section
                className="your-channels picker-enter picker-enter-channels"
                aria-labelledby="other-channels-title"
              >
                <h2 id="other-channels-title">Your channels in other workspaces</h2>
                <ul>{elsewhere.map(rowView)}</ul>
              </section>
            ) : null}
          </>
        ) : signedOut ? (
          <>
            {errorLine}
            {trouble !== null ? <SignInCard onAppSettings={onAppSettings} /> : null}
            <LocalWorkspaces reload={auth} onError={setError} />
            {trouble === null ? <SignInCard onAppSettings={onAppSettings} /> : null}
            <p className="muted picker-sign-in-line">
              <button type="button" className="link" onClick={() => store.getState().setAuthPrompt("sign-in")}>
                Sign in or create an account
              </button>{" "}
              with your email address, or on your team’s own server.
            </p>
          </>
        ) : (
          <>
            {auth === "offline" ? (
              <>
                <OfflineBanner />
                <p className="muted">Signed in as {email} · Offline</p>
              </>
            ) : null}
            {landing !== null ? (
              <p className="waiting" role="status">
                <span className="spinner" aria-hidden="true" /> Opening your channel…
              </p>
            ) : current !== null ? (
              <div className="actions picker-enter picker-enter-actions">
                <button
                  type="button"
                  className="primary"
                  onClick={() =>
                    void store.getState().requestChannelCreation({ initialOwnerId: current.id, folder: "", name: "" })
                  }
                >
                  New channel
                </button>
              </div>
            ) : null}
            {errorLine}
            {auth === "signed-in" ? <EndedWorkspaces /> : null}
            {invitationList}
            {rows.length > 0 ? (
              <section
                className="your-channels picker-enter picker-enter-channels"
                aria-labelledby="your-channels-title"
              >
                <h2 id="your-channels-title">Your channels</h2>
                <ul>{rows.slice(0, 3).map(rowView)}</ul>
                {rows.length > 3 ? (
                  <button type="button" className="link" onClick={() => setShowAll(true)}>
                    Show all ({rows.length})
                  </button>
                ) : null}
              </section>
            ) : null}
            <LocalWorkspaces reload={auth} onError={setError} />
            {auth === "signed-in" && landing === null && current === null ? (
              <div className="actions picker-enter picker-enter-actions">
                <button
                  type="button"
                  className="primary"
                  onClick={() => dialogSlot.open({ kind: "create-organisation" })}
                >
                  Create a workspace
                </button>
              </div>
            ) : null}
            {auth === "signed-in" && rows.length === 0 && invitations.length === 0 && current === null ? (
              <>
                <p>Joining someone else’s workspace? Open the link in your invitation email.</p>
                <p>
                  Not you?{" "}
                  <button type="button" className="link" onClick={() => void store.getState().signOut()}>
                    Sign out
                  </button>
                </p>
              </>
            ) : null}
          </>
        )}
        {/* Unseen while the sign-in is checked: shown under the short wait, it jumped down the screen
            as the card's parts came in. */}
        <p
          className="muted settings-line picker-enter picker-enter-settings"
          style={checking ? { visibility: "hidden" } : undefined}
        >
          <button type="button" className="link" onClick={onAppSettings}>
            App settings
          </button>{" "}
          for where your workspace folder is on this computer, appearance and updates.
        </p>
      </main>
      {showAll ? (
        <ModalFrame titleId="all-channels-title" className="all-channels" onClose={() => setShowAll(false)}>
          <h2 id="all-channels-title">All channels ({rows.length})</h2>
          <ul>{rows.map(rowView)}</ul>
        </ModalFrame>
      ) : null}
    </div>
  );
}

/** Offline in a workspace whose channels are not on this computer: where to go instead. */
function OfflineNotHereView({ email }: { email: string }) {
  const store = useAppStore();
  const offline = useApp((s) => s.offlineNotHere)!;
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <section className="sign-in-card" aria-labelledby="offline-not-here-title">
      <h2 id="offline-not-here-title" ref={heading} tabIndex={-1}>
        {offline.orgName}
      </h2>
      <p>
        Offline. {offline.orgName}’s channels aren’t on this computer yet. You can download them when you’re back
        online.
      </p>
      <p className="muted">As {email} · Offline</p>
      <button
        type="button"
        className="primary"
        onClick={() => void store.getState().leaveOfflineNotHere(offline.backTo?.orgId ?? null)}
      >
        {offline.backTo ? `Back to ${offline.backTo.orgName}` : "Go to your home page"}
      </button>
    </section>
  );
}
