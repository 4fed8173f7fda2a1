import { useEffect, useRef, useState } from "react";
import { ACCESS_LABELS } from "../../rules/looks";
import { WorkspaceFace } from "../looks/Faces";
import { useApp, useAppStore } from "../common/storeContext";
import { channelLine, downloadLabel } from "./sharedChannelsText";
import { failureText } from "./startTexts";
import { AlertLine } from "../dialogs/AlertLine";

const CLOUD_WARNING =
  "If another service, such as iCloud or Dropbox, syncs this folder as well, you could lose changes.";

/**
 * The start page of a workspace (the join-or-create panel): the channels shared with the user to
 * download or link, or the word that nothing is shared yet, and making a new channel.
 */
export function WorkspaceStart() {
  const store = useAppStore();
  const offer = useApp((s) => s.pendingChannelDownload);
  const join = useApp((s) => s.joinOrCreate);
  const email = useApp((s) => s.session?.user.email ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const orgId = offer?.orgId ?? join?.orgId ?? "";
  const orgName = offer?.orgName ?? join?.orgName ?? "";
  const listed = useApp((s) => s.organizations.find((o) => o.id === (offer?.orgId ?? join?.orgId)) ?? null);
  const workspace = listed ?? { name: orgName };
  const canCreate = (offer?.canCreate ?? join?.canCreate ?? false) && !(offer?.guest ?? false);
  const pending = offer !== null && offer.channels.length > 0;
  const anyTicked = offer?.channels.some((c) => c.ticked && c.refused === null) ?? false;
  // A workspace's start page comes in place of what was on screen (a dialog, an accepted
  // invitation): a keyboard's focus left on nothing starts at its heading.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    const at = document.activeElement;
    if (at === null || at === document.body) heading.current?.focus();
  }, [orgId]);

  const download = async () => {
    setBusy(true);
    setError(null);
    try {
      await store.getState().downloadChannels();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="ws-start sign-in-card" aria-labelledby="ws-start-title">
      <WorkspaceFace org={workspace} size={48} />
      <h2 id="ws-start-title" ref={heading} tabIndex={-1}>
        {pending ? `Welcome to ${orgName}` : orgName}
      </h2>
      <p>
        Shared notes for your team, which each person and their own AI can read and write. You&apos;re signed in as{" "}
        {email}. Choose how to start.
      </p>
      {pending ? (
        <fieldset>
          <legend>Channels shared with you</legend>
          {offer.channels.map((c) => (
            <label key={c.vaultId} className="choice">
              <input
                type="checkbox"
                checked={c.ticked}
                disabled={c.refused !== null || busy}
                onChange={() => store.getState().toggleChannel(c.vaultId)}
              />
              <span>
                {c.link ? `Link ${c.name}` : `Download ${c.name}`}
                <span className="muted hint">{channelLine(c, (a) => ACCESS_LABELS[a] ?? "")}</span>
              </span>
            </label>
          ))}
          <p className="muted">Goes into {offer.folder}, the workspace&apos;s folder.</p>
          <button type="button" className="primary" disabled={!anyTicked || busy} onClick={() => void download()}>
            {downloadLabel(offer.channels)}
          </button>
        </fieldset>
      ) : (
        <>
          <h3>Join a channel shared with you</h3>
          <p className="muted">
            Nothing has been shared with you yet. When someone shares a channel with you, it appears here, ready to
            download.
          </p>
        </>
      )}
      {canCreate ? (
        <p className="create-row">
          <button
            type="button"
            onClick={() =>
              void store.getState().requestChannelCreation({ initialOwnerId: orgId, folder: "", name: "" })
            }
          >
            Create a new channel
          </button>{" "}
          <span className="muted">
            From a folder already on this computer, or from a template.
            {pending ? " Private to you until you share it." : ""}
          </span>
        </p>
      ) : null}
      <AlertLine text={error} />
      <p className="muted">
        {pending ? (
          CLOUD_WARNING
        ) : (
          <>
            A channel is a folder of notes that syncs with the people you share it with.
            {canCreate ? " You can invite colleagues from Workspace settings." : ""}
          </>
        )}
      </p>
      {offer?.previousOrgId ? (
        <button type="button" disabled={busy} onClick={() => void store.getState().cancelChannelDownload()}>
          Not now
        </button>
      ) : null}
    </section>
  );
}
