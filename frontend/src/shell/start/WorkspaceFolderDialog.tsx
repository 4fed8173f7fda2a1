import { useState } from "react";
import { workspaceCloudText, type FolderPromptActions } from "../../store/folderPrompts";
import type { PendingWorkspaceFolder } from "../../store/flowPromptTypes";
import { WorkspaceFace } from "../looks/Faces";
import { platformOf } from "../common/platform";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { failureText } from "./startTexts";
import { AlertLine } from "../dialogs/AlertLine";

/**
 * Where a workspace's folder goes on this computer (the store's `pendingWorkspaceFolder`), for a
 * guest or a member, with a preview of what the folder will hold.
 */
export function WorkspaceFolderDialog() {
  const store = useAppStore();
  const prompt = useApp((s) => s.pendingWorkspaceFolder) as PendingWorkspaceFolder | null;
  const listed = useApp((s) => s.organizations.find((o) => o.id === prompt?.orgId) ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [choice, setChoice] = useState<"new" | "existing">("new");
  if (prompt === null) return null;

  const actions = () => store.getState() as unknown as FolderPromptActions;
  const run = (act: (a: FolderPromptActions) => Promise<unknown>) => async () => {
    setBusy(true);
    setError(null);
    try {
      await act(actions());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const w = prompt.orgName;
  const workspace = listed ?? { name: w };
  const sep = platformOf(navigator.userAgent) === "windows" ? "\\" : "/";
  const folderName = prompt.proposed.split(/[\\/]/).filter(Boolean).pop() ?? prompt.proposed;
  const use = prompt.cloud ? "Use this folder anyway" : "Use this folder";
  const path = choice === "existing" && prompt.existing !== null ? prompt.existing : prompt.proposed;
  const foot = (
    <>
      {/* Whether a file-sync service keeps the folder; with none found, where such a service would. */}
      <p className={prompt.cloud ? "warning" : "muted"}>{workspaceCloudText(prompt.cloud)}</p>
      {prompt.refused ? <p className="error-line">{prompt.refused}</p> : null}
      <div className="actions">
        <button
          type="button"
          className="primary"
          disabled={busy || prompt.refused !== null}
          onClick={run((a) => a.confirmWorkspaceFolder(path))}
        >
          {use}
        </button>
      </div>
      <AlertLine text={error} />
    </>
  );
  const change = (
    <button type="button" disabled={busy} onClick={run((a) => a.chooseWorkspaceFolder("other"))}>
      Change…
    </button>
  );

  return (
    <ModalFrame
      titleId="workspace-folder-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={() => void run((a) => a.cancelWorkspaceFolder())()}
      busy={busy}
    >
      {prompt.guest ? (
        <>
          <p className="muted">Guest in {w}</p>
          <h2 id="workspace-folder-title">{w} goes in this folder</h2>
          <p className="path">
            {prompt.proposed} {change}
          </p>
          <p>
            Each channel shared with you downloads into it. If your firm has rules about where partners' files go, put
            it there.
          </p>
        </>
      ) : (
        <>
          <p className="muted">{w} · on this computer</p>
          <h2 id="workspace-folder-title" className="title-with-tile">
            <WorkspaceFace org={workspace} size={36} />
            <span>Where should {w} live on this computer?</span>
          </h2>
          <p>
            One folder for the whole workspace. Each channel is a folder inside it. Your AI doesn't need this folder: it
            reads your notes from Tavlen.
          </p>
          <fieldset>
            <legend>Where the workspace's folder goes</legend>
            <label>
              <input type="radio" name="ws-folder" checked={choice === "new"} onChange={() => setChoice("new")} />{" "}
              {prompt.foundAgain ? "The folder your channels are already in" : "A new folder"}
            </label>
            <p className="path">
              {prompt.proposed} {change}
            </p>
            {prompt.offerExisting ? (
              <>
                <label>
                  <input
                    type="radio"
                    name="ws-folder"
                    checked={choice === "existing"}
                    onChange={() => setChoice("existing")}
                  />{" "}
                  A folder you already have
                </label>
                {prompt.existing !== null ? (
                  <p className="path">
                    {prompt.existing}{" "}
                    <button type="button" disabled={busy} onClick={run((a) => a.chooseWorkspaceFolder("existing"))}>
                      Choose another…
                    </button>
                  </p>
                ) : (
                  <p className="muted">
                    It is used where it is, and nothing in it is moved. Its folders can become channels in the next
                    step.
                  </p>
                )}
              </>
            ) : null}
          </fieldset>
          {prompt.foundAgain ? (
            <p>Your channels in {w} are already in this folder, so nothing is made.</p>
          ) : prompt.gone?.presence === "missing" ? (
            <p>
              The folder for {w}, {prompt.gone.path}, is not there now. Use this folder to make it again, or choose
              another.
            </p>
          ) : prompt.gone !== null ? (
            <p>
              Tavlen can't reach the folder for {w}, {prompt.gone.path}. If it is on a disk that is not connected,
              connect it and open {w} again. Nothing is made there.
            </p>
          ) : null}
          <section aria-label="What the folder will hold">
            <p className="muted">What the folder will hold</p>
            <ul className="folder-preview">
              <li>
                {folderName}
                {sep}
              </li>
              {prompt.channels.slice(0, 4).map((c) => (
                <li key={c}>
                  {c}
                  {sep}
                </li>
              ))}
              {prompt.channels.length > 4 ? <li>and {prompt.channels.length - 4} more</li> : null}
              <li>… every channel you add</li>
            </ul>
          </section>
        </>
      )}
      {foot}
    </ModalFrame>
  );
}
