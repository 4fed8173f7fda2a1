import { useEffect, useRef, useState } from "react";
import { getOpenAtLogin, setOpenAtLogin } from "../../native/commands";
import { PRODUCT_NAME } from "../common/product";
import { personIdle } from "../keys/personInputs";
import { afterFirstFrame } from "../boot/firstFrame";
import { loginOfferText } from "./closeNotice";
import { platformOf } from "../common/platform";
import { useAppStore } from "../common/storeContext";
import { TREE_FIRST_MS, treePainted } from "../tree/treePainted";

interface LoginStatus {
  supported?: boolean;
  ask?: boolean;
  tray?: boolean;
}

/** How long the person must have pressed nothing before the offer opens over the page. */
const OFFER_QUIET_MS = 2000;

/**
 * At mount, asks the host whether to offer opening at login, and offers it when the host says so;
 * over a channel, once its tree's first rows are on screen. The offer opens only once the person
 * has paused (keys typed for a note are not taken by it) and starts on "Not now", so that a key
 * meant for something else never turns the setting on.
 */
export function OpenAtLoginPrompt() {
  const store = useAppStore();
  const [offer, setOffer] = useState<LoginStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const dialog = useRef<HTMLDialogElement>(null);
  const notNow = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    let live = true;
    const rows =
      store.getState().vault === null ? new Promise<void>((done) => afterFirstFrame(done)) : treePainted(TREE_FIRST_MS);
    void rows
      .then(() => (live ? (getOpenAtLogin() as Promise<unknown>) : null))
      .then((answer) => {
        const status = (answer ?? {}) as LoginStatus;
        if (!live || status.supported !== true || status.ask !== true) return;
        return personIdle(OFFER_QUIET_MS).then(() => {
          if (live) setOffer(status);
        });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [store]);
  useEffect(() => {
    if (offer === null || !dialog.current || dialog.current.open) return;
    dialog.current.showModal();
    notNow.current?.focus();
  }, [offer]);
  if (offer === null) return null;
  const words = loginOfferText(platformOf(navigator.userAgent), PRODUCT_NAME, offer.tray !== false);
  const answer = (enabled: boolean) =>
    setOpenAtLogin(enabled)
      .then(() => {
        dialog.current?.close();
        setOffer(null);
      })
      .catch((e: unknown) => setError(typeof e === "string" ? e : String((e as Error)?.message ?? e)));
  return (
    <dialog ref={dialog} className="confirm-dialog tone-accent" aria-labelledby="login-offer-title">
      <h2 id="login-offer-title">{words.title}</h2>
      <p>{words.body}</p>
      {error !== null ? <p role="alert">{error}</p> : null}
      <button type="button" onClick={() => void answer(true)}>
        Open at login
      </button>
      <button type="button" ref={notNow} onClick={() => void answer(false)}>
        Not now
      </button>
    </dialog>
  );
}
