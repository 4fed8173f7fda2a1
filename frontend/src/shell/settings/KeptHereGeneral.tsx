import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { newChannelExplanation, serverHost } from "../../sync/channelPlaces";
import { useApp, useAppStore } from "../common/storeContext";
import { storeAction } from "./channelActions";
import { messageOf } from "./channelSettings";
import { CloudSyncWarning } from "./CloudSyncWarning";
import { ItemColours } from "./ItemColours";
import { RejoinReview } from "./RejoinReview";
import { stoppedSyncingText } from "./rejoinState";
import { useRejoinState } from "./useRejoinState";
import { useTurnOnSync } from "./useTurnOnSync";
import { BusyButton, ErrorLine } from "./widgets";

/** The General page while the channel is kept on this computer: rejoining its channel, or turning sync on. */
export function KeptHereGeneral(props: { onSignIn(): void }) {
  const store = useAppStore();
  const authStatus = useApp((s) => s.authStatus);
  const workspaceActive = useApp((s) => s.session?.activeOrganizationId != null);
  const folder = useApp((s) => s.vault);
  const serverUrl = useApp((s) => s.serverUrl);
  const workspaceName = useApp(
    (s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId)?.name ?? null,
  );
  const reviewAsked = useApp((s) => s.rejoinReviewFor !== null && s.rejoinReviewFor === s.vault?.path);
  const rejoin = useRejoinState();
  const sync = useTurnOnSync();
  const [reviewing, setReviewing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  useEffect(() => {
    if (reviewAsked) setReviewing(true);
  }, [reviewAsked]);

  const signedIn = authStatus === "signed-in";
  const offer = rejoin?.offer ?? null;
  const turnOn = async () => {
    if (!signedIn) return props.onSignIn();
    if (rejoin?.hasChannelId === true || offer?.kind === "rejoin") return sync.turnOn(offer?.kind === "rejoin");
    const state = store.getState();
    setError(null);
    try {
      await storeAction(
        state,
        "requestChannelCreation",
      )({
        initialOwnerId: state.session?.activeOrganizationId ?? null,
        folder: folder?.path ?? "",
        name: folder?.name ?? "",
      });
    } catch (e) {
      setError(messageOf(e));
      notify(`Couldn't turn on sync: ${messageOf(e)}`, "error");
    }
  };

  const intro = workspaceActive
    ? "This channel is kept on this computer. Turn on sync to keep it on your account and on your other computers."
    : "This channel lives only on this computer. Turn on sync to reach it from your other computers and to share it with people in your workspace.";
  let panel;
  if (offer?.kind === "rejoin" && offer.recorded) {
    panel = (
      <section className="settings-section" aria-labelledby="turn-on-heading">
        <h3 id="turn-on-heading">Turn sync back on</h3>
        <p>{stoppedSyncingText(offer.vaultName, offer.orgName, offer.from.at)}</p>
        <CloudSyncWarning />
        <button
          type="button"
          className="primary"
          disabled={working}
          onClick={() => {
            setWorking(true);
            void sync.turnOn(true).finally(() => setWorking(false));
          }}
        >
          {working ? "…" : `Rejoin ${offer.vaultName} in ${offer.orgName}`}
        </button>
      </section>
    );
  } else if (offer?.kind === "rejoin") {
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
        {offer?.kind === "new-vault" ? (
          <p>{newChannelExplanation(offer, serverHost(serverUrl), workspaceName)}</p>
        ) : null}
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
      <ErrorLine text={error ?? sync.error} />
      <ItemColours name={folder?.name ?? null} synced={false} />
    </div>
  );
}
