import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { useStoreAnswer } from "./storeAnswer";
import { AlertLine } from "../dialogs/AlertLine";

/**
 * Which of this computer's accounts a channel's folder belongs to (the store's `folderOwnerAsk`):
 * one button per account, answered with `answerFolderOwner`; "Not now", "✕" and Escape dismiss it.
 */
export function FolderOwnerDialog() {
  const store = useAppStore();
  const ask = useApp((s) => s.folderOwnerAsk);
  const answer = useStoreAnswer();
  if (ask === null) return null;

  const dismiss = () => store.getState().dismissFolderOwnerAsk();
  const c = ask.vaultName;
  return (
    <ModalFrame
      titleId="folder-owner-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={dismiss}
      busy={answer.busy}
    >
      <h2 id="folder-owner-title">Which account is {c} yours as?</h2>
      <p>
        This computer has {c}'s folder, but not which of your accounts it belongs to. Two accounts can see different
        parts of a channel, so it is not synced until you choose.
      </p>
      <p>Choose the account you use this channel with. Nothing in the folder changes.</p>
      <div className="actions">
        {ask.choices.map((choice) => (
          <button
            key={choice.key}
            type="button"
            disabled={answer.busy}
            onClick={() => void answer.run(() => store.getState().answerFolderOwner(choice.key))}
          >
            {choice.email}
            {!choice.signedIn ? " (sign in again)" : choice.onScreen ? "" : " (switches to it)"}
          </button>
        ))}
        <button type="button" disabled={answer.busy} onClick={dismiss}>
          Not now
        </button>
      </div>
      <AlertLine text={answer.error} />
    </ModalFrame>
  );
}
