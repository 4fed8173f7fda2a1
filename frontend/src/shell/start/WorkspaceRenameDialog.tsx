import { useState } from "react";
import { notify } from "../../bridge/notices";
import type { WorkspaceRenameOffer } from "../../store/flowPromptTypes";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { failureText } from "./startTexts";
import "../../styles/start.css";
import { AlertLine } from "../dialogs/AlertLine";

/**
 * Offers to rename a workspace's folder on this computer after the workspace's new name (the
 * store's `workspaceRenameOffer`), while signed in. A refusal stays in the dialog as its line.
 */
export function WorkspaceRenameDialog() {
  const store = useAppStore();
  const offer = useApp((s) => (s.authStatus === "signed-in" ? s.workspaceRenameOffer : null));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (offer === null) return null;

  const rename = async (o: WorkspaceRenameOffer) => {
    const mine = store.getState().session?.user.id === o.accountUserId;
    setBusy(true);
    setError(null);
    try {
      const refused = await store.getState().acceptWorkspaceFolderRename();
      // The folder keeps its parent and takes the offered name.
      if (refused === null && mine)
        notify(`The folder on this computer is now ${o.path.slice(0, -o.from.length)}${o.to}`);
      else if (refused !== null) notify(`Couldn't rename the folder: ${refused}`, "error");
    } catch (failure) {
      setError(failureText(failure));
      notify(`Couldn't rename the folder: ${failureText(failure)}`, "error");
    } finally {
      setBusy(false);
    }
  };
  const keep = () => store.getState().keepWorkspaceFolderName();

  return (
    <ModalFrame
      titleId="workspace-rename-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={keep}
      busy={busy}
    >
      <p className="muted">{offer.newName} · on this computer</p>
      <h2 id="workspace-rename-title">Rename the folder to match?</h2>
      <p>
        The workspace {offer.oldName} is now called {offer.newName}. Rename its folder on this computer to match?
      </p>
      <p className="path">
        {offer.from} to {offer.to}
      </p>
      <p className="muted">
        Every channel inside keeps working, and nothing changes for anyone else. Nothing outside this folder is touched.
      </p>
      {offer.refused ? <p className="error-line">{offer.refused}</p> : null}
      <div className="actions">
        <button type="button" disabled={busy} onClick={keep}>
          Keep the old name
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void rename(offer)}>
          Rename folder
        </button>
      </div>
      <AlertLine text={error} />
    </ModalFrame>
  );
}
