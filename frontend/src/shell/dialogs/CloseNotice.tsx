import { useEffect, useRef, useSyncExternalStore } from "react";
import { hideMainWindow } from "../../native/commands";
import { closeNoticeShown, closeNoticeText, hideWindowAfterNotice, onCloseNoticeFlag } from "./closeNotice";
import { platformOf } from "../common/platform";
import { PRODUCT_NAME } from "../common/product";

/** The close notice: a dialog with one button "OK"; confirming or cancelling hides the window. */
export function CloseNotice() {
  // Read as an outside store: a notice raised between the first render and the subscription (the
  // host hands over a close made while the page was starting just then) is not missed.
  const shown = useSyncExternalStore(onCloseNoticeFlag, closeNoticeShown);
  const dialog = useRef<HTMLDialogElement>(null);
  const ok = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    // "OK" takes the focus when the notice opens, not when the closed dialog mounts: a focus
    // asked for then lays the whole page out in the middle of the channel's first render.
    if (shown && !element.open) {
      element.showModal();
      ok.current?.focus();
    }
    if (!shown && element.open) element.close();
  }, [shown]);
  const text = closeNoticeText(platformOf(navigator.userAgent), PRODUCT_NAME);
  const dismiss = () => void hideWindowAfterNotice(hideMainWindow);
  return (
    <dialog
      ref={dialog}
      className="confirm-dialog tone-accent close-notice"
      aria-labelledby="close-notice-title"
      onCancel={(event) => {
        event.preventDefault();
        dismiss();
      }}
    >
      <h2 id="close-notice-title">{text.title}</h2>
      <p>{text.body}</p>
      <button ref={ok} type="button" onClick={dismiss}>
        OK
      </button>
    </dialog>
  );
}
