import type { NoteLinkAsk } from "../../store/noteLinks";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import { useStoreAnswer } from "./storeAnswer";
import { AlertLine } from "../dialogs/AlertLine";

/**
 * A followed note link is in a workspace only another account of this computer is in (the store's
 * `noteLinkAsk`): switch to it (or sign in again as it) with `answerNoteLinkAsk`, or cancel.
 */
export function NoteLinkAskDialog() {
  const store = useAppStore();
  const ask = useApp((s) => s.noteLinkAsk) as NoteLinkAsk | null;
  const answer = useStoreAnswer();
  if (ask === null) return null;

  const cancel = () => store.getState().dismissNoteLinkAsk();
  const act = ask.signedIn ? `Switch to ${ask.email}` : `Sign in again as ${ask.email}`;
  return (
    <ModalFrame
      titleId="note-link-ask-title"
      className="vault-folder-prompt"
      backdropClassName="vault-folder-backdrop"
      onClose={cancel}
      busy={answer.busy}
    >
      <h2 id="note-link-ask-title">That note is in a workspace you're in as {ask.email}</h2>
      <p>{act} to open it. Switching closes what you have open.</p>
      <div className="actions">
        <button
          type="button"
          className="primary"
          disabled={answer.busy}
          onClick={() => void answer.run(() => store.getState().answerNoteLinkAsk())}
        >
          {act}
        </button>
        <button type="button" disabled={answer.busy} onClick={cancel}>
          Cancel
        </button>
      </div>
      <AlertLine text={answer.error} />
    </ModalFrame>
  );
}
