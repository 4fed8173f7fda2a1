import { useChannelFacts } from "./useChannelFacts";
import { useEffect, useState } from "react";
import { peekVaultStamp } from "../../native/commands";
import { notify } from "../../bridge/notices";
import { useApp, useAppStore } from "../storeContext";
import { storeAction } from "./channelActions";
import { CHANNEL_NAME_MAX, channelNameProblem, messageOf, renameToast } from "./channelSettings";
import { RejoinReview } from "./RejoinReview";
import { rejoinStateOf, type RejoinState } from "./rejoinState";
import { BusyButton, ErrorLine } from "./widgets";

/** The warning shown when the channel's folder is kept by a cloud sync service. */
export function CloudSyncWarning() {
  const service = useApp((s) => s.cloudSync);
  if (service === null) return null;
  return (
    <p className="settings-warning">
      This channel&apos;s folder is kept by {service}. Tavlen keeps an index database inside it, and a sync service
      copying that database while Tavlen is writing to it can damage the channel. A folder outside {service} is safer;
      Tavlen&apos;s own sync is what keeps your notes on your other computers.
    </p>
  );
}

/** The General page: the channel's name while it syncs, or turning sync on while it is kept here. */
export function ChannelGeneral(props: { onSignIn(): void }) {
  const facts = useChannelFacts();
  return facts.synced ? <SyncedGeneral /> : <KeptHereGeneral onSignIn={props.onSignIn} />;
}

function SyncedGeneral() {
  const store = useAppStore();
  const facts = useChannelFacts();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const [forget, setForget] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    const problem = channelNameProblem(draft);
    if (problem !== null) return setError(problem);
    const name = draft.trim();
    setSaving(true);
    setError(null);
    try {
      const answer = await storeAction(store.getState(), "renameVault")(name, forget ? { forget: true } : undefined);
      const toast = renameToast(name, answer);
      notify(toast.text, toast.neutral ? "neutral" : "success");
      setEditing(false);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="settings-sections">
      <p>
        This channel syncs to your team. Its notes stay as plain files on disk and live-sync to everyone with access.
      </p>
      <section className="settings-section" aria-labelledby="channel-name-heading">
        <h3 id="channel-name-heading">Name</h3>
        {editing ? (
          <div className="rename-form">
            <div className="settings-actions">
              <input
                type="text"
                aria-label="Channel name"
                maxLength={CHANNEL_NAME_MAX + 1}
                value={draft}
                autoFocus
                onChange={(e) => setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void save();
                  if (e.key === "Escape" && !saving) {
                    e.stopPropagation();
                    setEditing(false);
                  }
                }}
              />
              <button type="button" disabled={saving} onClick={() => void save()}>
                {saving ? "…" : "Save"}
              </button>
              <button type="button" disabled={saving} onClick={() => setEditing(false)}>
                Cancel
              </button>
            </div>
            <p className="settings-hint">
              Everyone who reaches this channel sees the new name. Its folder on this computer keeps its name until you
              choose to rename it. Links that use the old name keep working, unless you forget it.
            </p>
            <label className="settings-check">
              <input type="checkbox" checked={forget} onChange={(e) => setForget(e.target.checked)} /> Forget the old
              name, for a name that identifies someone. Links that use it stop working.
            </label>
          </div>
        ) : (
          <div className="settings-actions">
            <strong>{facts.name}</strong>
            {facts.listed?.canManage === true ? (
              <button
                type="button"
                onClick={() => {
                  setDraft(facts.name);
                  setForget(false);
                  setError(null);
                  setEditing(true);
                }}
              >
                Rename
              </button>
            ) : null}
          </div>
        )}
        <ErrorLine text={error} />
      </section>
    </div>
  );
}

/** Reads the folder's rejoin state again when the folder, the sign-in or its identity record changes. */
function useRejoinState(): RejoinState | null {
  const path = useApp((s) => s.vault?.path ?? null);
  const vaults = useApp((s) => s.vaults);
  const serverUrl = useApp((s) => s.serverUrl);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const recordEpoch = useApp((s) => s.folderRecordEpoch);
  const [state, setState] = useState<RejoinState | null>(null);
  useEffect(() => {
    if (path === null) return;
    let live = true;
    peekVaultStamp(path)
      .then((stamp) => live && setState(rejoinStateOf(stamp, { vaults, serverUrl, signedIn })))
      .catch(() => live && setState(rejoinStateOf(null, { vaults, serverUrl, signedIn })));
    return () => {
      live = false;
    };
  }, [path, vaults, serverUrl, signedIn, recordEpoch]);
  return state;
}

function KeptHereGeneral(props: { onSignIn(): void }) {
  const store = useAppStore();
  const authStatus = useApp((s) => s.authStatus);
  const workspaceActive = useApp((s) => s.session?.activeOrganizationId != null);
  const folder = useApp((s) => s.vault);
  const reviewAsked = useApp((s) => s.rejoinReviewFor !== null && s.rejoinReviewFor === s.vault?.path);
  const rejoin = useRejoinState();
  const [reviewing, setReviewing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (reviewAsked) setReviewing(true);
  }, [reviewAsked]);

  const signedIn = authStatus === "signed-in";
  const offer = rejoin?.offer ?? null;
  const turnOn = async () => {
    if (!signedIn) return props.onSignIn();
    const state = store.getState();
    try {
      if (rejoin?.hasChannelId !== true && offer?.kind !== "rejoin") {
        await storeAction(
          state,
          "requestChannelCreation",
        )({
          initialOwnerId: state.session?.activeOrganizationId ?? null,
          folder: folder?.path ?? "",
          name: folder?.name ?? "",
        });
      } else {
        await storeAction(state, "turnOnSyncForCurrentVault")(
          null,
          offer?.kind === "rejoin" ? { offered: "rejoin" } : {},
        );
      }
    } catch (e) {
      setError(messageOf(e));
      notify(`Couldn't turn on sync: ${messageOf(e)}`, "error");
    }
  };

  const intro = workspaceActive
    ? "This channel is kept on this computer. Turn on sync to keep it on your account and on your other computers."
    : "This channel lives only on this computer. Turn on sync to reach it from your other computers and to share it with people in your workspace.";
  let panel;
  if (offer?.kind === "rejoin") {
    panel = (
      <section className="settings-section" aria-labelledby="rejoin-heading">
        <h3 id="rejoin-heading">Rejoin {offer.vaultName}?</h3>
        <p>
          {rejoin?.lostAccess
            ? `You lost access to ${offer.vaultName} in ${offer.orgName} for a while, and this computer kept its copy. You can reach it again. Review what rejoining would add, change and delete before anything is sent.`
            : `This folder says it was part of ${offer.vaultName} in ${offer.orgName}, but it was not disconnected on this computer. It may be a copy from someone else. Review what rejoining would add, change and delete before anything is sent.`}
        </p>
        <button type="button" onClick={() => setReviewing(true)}>
          Review and rejoin…
        </button>
        {reviewing ? (
          <RejoinReview
            channel={offer.vaultName}
            workspace={offer.orgName}
            lostAccess={rejoin?.lostAccess === true}
            onClose={() => setReviewing(false)}
          />
        ) : null}
      </section>
    );
  } else if (rejoin?.detach && authStatus === "signed-out") {
    panel = (
      <section className="settings-section" aria-labelledby="turn-on-heading">
        <h3 id="turn-on-heading">Turn sync back on</h3>
        <p>
          This folder was part of {rejoin.detach.vaultName} in {rejoin.detach.organizationName}. Sign in to rejoin it.
        </p>
        <button type="button" onClick={props.onSignIn}>
          Sign in to turn on
        </button>
      </section>
    );
  } else {
    const label =
      authStatus === "unknown"
        ? "Checking your account…"
        : signedIn
          ? rejoin?.hasChannelId
            ? "Turn on sync"
            : "Turn on sync…"
          : "Sign in to turn on";
    panel = (
      <section className="settings-section" aria-labelledby="turn-on-heading">
        <h3 id="turn-on-heading">Turn on sync &amp; sharing</h3>
        <p>
          Keeps the notes and folders already here, with nothing to re-import. Enables live collaboration. Private by
          default; you choose who in your workspace can reach it.
        </p>
        <CloudSyncWarning />
        <BusyButton primary action={turnOn} disabled={authStatus === "unknown"} replaceLabel>
          {label}
        </BusyButton>
        {authStatus === "signed-out" ? (
          <p className="settings-hint">You&apos;ll need to sign in first. This button will prompt you.</p>
        ) : null}
      </section>
    );
  }
  return (
    <div className="settings-sections">
      <p>{intro}</p>
      {panel}
      <ErrorLine text={error} />
    </div>
  );
}
