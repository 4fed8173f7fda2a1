import { useState } from "react";
import type { FolderPromptActions } from "../../store/folderPrompts";
import type { PendingVaultFolder } from "../../store/flowPromptTypes";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { failureText } from "./startTexts";
import { AlertLine } from "../dialogs/AlertLine";

type Answer = keyof FolderPromptActions;

const grouped = (n: number) => n.toLocaleString("en-GB");

/**
 * Where a channel's folder goes on this computer (the store's `pendingVaultFolder`): nothing shared
 * yet, using a folder already here, the proposed place for a new or downloaded channel, or finding
 * the folder. Every button answers through the store's folder-prompt actions.
 */
export function ChannelFolderDialog() {
  const store = useAppStore();
  const prompt = useApp((s) => s.pendingVaultFolder) as PendingVaultFolder | null;
  const reading = useApp((s) => s.adoptReading);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (prompt === null) return null;

  const actions = () => store.getState() as unknown as Partial<FolderPromptActions>;
  const run = (answer: Answer) => async () => {
    const action = actions()[answer] as (() => Promise<unknown>) | undefined;
    if (action === undefined) return;
    setBusy(true);
    setError(null);
    try {
      await action.call(store.getState());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const cancel = run("cancelVaultFolder");
  const c = prompt.vaultName || prompt.orgName;
  const button = (label: string, answer: Answer, primary = false, disabled = false) => (
    <button type="button" className={primary ? "primary" : undefined} disabled={busy || disabled} onClick={run(answer)}>
      {label}
    </button>
  );

  let title: string;
  let body: React.ReactNode;
  if (prompt.nothingShared) {
    title = `You're in ${prompt.orgName}.`;
    body = (
      <>
        <p>Nothing has been shared with you yet.</p>
        <p>
          Leave this open and it picks up a channel as soon as one is shared with you, with no need to restart the app.
          If you close it, what is shared with you later appears in your channels.
        </p>
        <div className="actions">
          {button("OK", "cancelVaultFolder")}
          {button("Check now", "recheckShared", true)}
        </div>
      </>
    );
  } else if (prompt.adopt !== null) {
    const a = prompt.adopt;
    const differs = a.add.length + a.download.length + a.differ.length + a.differPictures.length > 0;
    const lead = a.elsewhere
      ? `This folder holds a copy of ${c} with Tavlen's record from another computer, which a sync service copied with it.`
      : a.own
        ? `This folder already holds this computer's copy of ${c}.`
        : differs
          ? `This folder holds a copy of ${c}, and some of it differs.`
          : `This folder holds a copy of ${c}, the same as the channel's.`;
    const group = (heading: string, files: string[], note?: string) =>
      files.length === 0 ? null : (
        <section key={heading}>
          <h3>
            {heading} ({files.length})
          </h3>
          {note ? <p className="muted">{note}</p> : null}
          <ul>
            {files.map((f) => (
              <li key={f}>{f}</li>
            ))}
          </ul>
        </section>
      );
    title = `Use this folder for ${c}?`;
    body = (
      <>
        <p className="path">{a.path}</p>
        <p>{lead} Nothing is sent or changed until you press Connect. Nothing is deleted on either side.</p>
        {group(`Sent to ${c} from this folder`, a.add)}
        {group("Downloaded into this folder", a.download)}
        {group(
          `Different here and in ${c}`,
          a.differ,
          "Both versions are kept in the note, one after the other where they differ. Tidy them after: a property that differs appears twice, which Obsidian shows as invalid until one is removed.",
        )}
        {group(
          "Only the line endings differ",
          a.lineEndings,
          "The text is the same. The channel's line endings are used here, and nothing is sent.",
        )}
        {group(
          `Couldn't check against ${c}`,
          a.unchecked,
          "The channel's copy of these could not be read just now. If they differ, both versions are kept in the note.",
        )}
        {group(
          `Pictures that differ here and in ${c}`,
          a.differPictures,
          "Each is left as it is, here and in the channel.",
        )}
        {a.cloud ? <p className="warning">{a.cloud}</p> : null}
        <div className="actions">
          {button(a.cloud ? "Connect anyway" : "Connect", "confirmAdoption", true)}
          {button("Cancel", "cancelVaultFolder")}
        </div>
      </>
    );
  } else if (prompt.placement !== null) {
    const p = prompt.placement;
    const label = prompt.download ? "Download here" : "Put it here";
    title = prompt.download ? `Download ${c} to this computer` : `Where should ${c} go?`;
    body = (
      <>
        <p>Its notes are kept as plain files in this folder on this computer.</p>
        <p className="path">
          {p.path} {button("Change…", "changePlacement")}
        </p>
        {p.adjusted ? <p className="muted">{p.adjusted}</p> : null}
        {p.refused ? <p className="error-line">{p.refused}</p> : null}
        {prompt.download ? (
          <p>
            <button type="button" className="link" disabled={busy} onClick={run("useFolderAlreadyHere")}>
              Use a folder already on this computer…
            </button>
          </p>
        ) : null}
        {p.cloud ? <p className="warning">{p.cloud}</p> : null}
        {reading !== null ? (
          <p role="status">
            Reading {grouped(reading.done)} of {grouped(reading.total)} notes in {c}…
          </p>
        ) : null}
        <div className="actions">
          {button(p.cloud ? `${label} anyway` : label, "confirmPlacement", true, p.refused !== null)}
          {button("Cancel", "cancelVaultFolder")}
        </div>
      </>
    );
  } else {
    const moved = prompt.reason?.moved === true;
    title = moved ? `Find ${c}'s folder` : `Set up ${c}`;
    body = (
      <>
        {prompt.reason !== null ? (
          <p className="warning" role="alert">
            {prompt.reason.text}
            {prompt.reason.path ? <span className="path"> {prompt.reason.path}</span> : null}
          </p>
        ) : (
          <p>
            Choose the folder on this computer that this channel syncs to. Each channel keeps its own folder, separate
            from your other channels.
          </p>
        )}
        <div className="actions">
          {moved ? (
            <>
              {button("Find it…", "chooseVaultFolder", true)}
              {button("Not now", "cancelVaultFolder")}
            </>
          ) : (
            <>
              {button("Open a folder…", "chooseVaultFolder", true)}
              {button("Start with an empty folder", "startEmptyVault")}
            </>
          )}
        </div>
      </>
    );
  }
  return (
    <ModalFrame
      titleId="channel-folder-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={() => void cancel()}
      busy={busy}
    >
      <h2 id="channel-folder-title">{title}</h2>
      {body}
      <AlertLine text={error} />
    </ModalFrame>
  );
}
