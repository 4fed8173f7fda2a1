import { useState } from "react";
import type { FolderHeldBy } from "../../store/flowPromptTypes";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { useStoreAnswer } from "./storeAnswer";
import { AlertLine } from "../dialogs/AlertLine";

/**
 * The channel's folder belongs to another account of this computer (the store's `folderHeldBy`):
 * switch to that account, take the folder over as the signed-in user (asked twice), or leave it.
 * "OK" only closes the dialog; the store's state stays for the not-syncing banner.
 */
export function HeldFolderDialog() {
  const store = useAppStore();
  const held = useApp((s) => s.folderHeldBy);
  const signedIn = useApp((s) => s.authStatus === "signed-in" && s.session !== null);
  const myEmail = useApp((s) => s.session?.user.email ?? null);
  const [closed, setClosed] = useState<FolderHeldBy | null>(null);
  const [confirming, setConfirming] = useState<FolderHeldBy | null>(null);
  const answer = useStoreAnswer();
  if (held === null || closed === held) return null;

  const owner = held.ownerEmail ?? "another account";
  const switchable = held.ownerKey !== null && held.ownerEmail !== null;
  const takeOver = signedIn && myEmail !== null && (held.ownerKey === null || held.ownerStatus === "expired");
  const close = () => setClosed(held);
  const ask = (again: FolderHeldBy | null) => {
    answer.clear();
    setConfirming(again);
  };
  const disabled = answer.busy;

  const body =
    confirming === held && myEmail !== null ? (
      <>
        <p>
          The folder stops belonging to {owner} on this computer and is opened as {myEmail}. {myEmail} may see less of{" "}
          {held.vaultName} than {owner} did, so nothing is sent yet: you will see what rejoining would add, change and
          delete, and choose.
        </p>
        <div className="actions">
          <button
            type="button"
            className="primary"
            disabled={disabled}
            onClick={() => void answer.run(() => store.getState().useHeldFolderAsMe())}
          >
            Use it as {myEmail}
          </button>
          <button type="button" disabled={disabled} onClick={() => ask(null)}>
            Cancel
          </button>
        </div>
      </>
    ) : (
      <>
        <p>
          A channel's folder on this computer belongs to one account, because two accounts can see different parts of
          it. So it is not synced as {myEmail ?? "this account"} here.
        </p>
        <p>
          {switchable
            ? `Switch to ${held.ownerEmail} to work in it. Nothing in the folder changes.`
            : "Sign in with that account to work in it. Nothing in the folder changes."}
        </p>
        <div className="actions">
          {switchable ? (
            <button
              type="button"
              className="primary"
              disabled={disabled}
              onClick={() =>
                void answer.run(() => store.getState().switchAccount(held.ownerKey!, { orgId: held.orgId }))
              }
            >
              Switch to {held.ownerEmail}
            </button>
          ) : null}
          {takeOver ? (
            <button type="button" disabled={disabled} onClick={() => ask(held)}>
              Use this folder as {myEmail}
            </button>
          ) : null}
          <button type="button" disabled={disabled} onClick={close}>
            OK
          </button>
        </div>
      </>
    );
  return (
    <ModalFrame
      key={confirming === held ? "confirm" : "ask"}
      titleId="held-folder-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={close}
      onEscape={confirming === held ? () => ask(null) : close}
      busy={answer.busy}
    >
      <h2 id="held-folder-title">
        {held.vaultName} is on this computer as {owner}
      </h2>
      {body}
      <AlertLine text={answer.error} />
    </ModalFrame>
  );
}
