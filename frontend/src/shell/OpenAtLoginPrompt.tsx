import { useEffect, useRef, useState } from "react";
import { getOpenAtLogin, setOpenAtLogin } from "../native/commands";
import { PRODUCT_NAME } from "./product";
import { useAppStore } from "./storeContext";
import { TREE_FIRST_MS, treePainted } from "./treePainted";

interface LoginStatus {
  supported?: boolean;
  ask?: boolean;
  tray?: boolean;
}

/**
 * At mount, asks the host whether to offer opening at login, and offers it when the host says so;
 * over a channel, once its tree's first rows are on screen.
 */
export function OpenAtLoginPrompt() {
  const store = useAppStore();
  const [offer, setOffer] = useState<LoginStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    let live = true;
    const rows = store.getState().vault === null ? Promise.resolve() : treePainted(TREE_FIRST_MS);
    void rows
      .then(() => (live ? (getOpenAtLogin() as Promise<unknown>) : null))
      .then((answer) => {
        const status = (answer ?? {}) as LoginStatus;
        if (live && status.supported === true && status.ask === true) setOffer(status);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [store]);
  useEffect(() => {
    if (offer !== null && dialog.current && !dialog.current.open) dialog.current.showModal();
  }, [offer]);
  if (offer === null) return null;
  const how = offer.tray === false ? "open" : "open quietly in the background";
  const answer = (enabled: boolean) =>
    setOpenAtLogin(enabled)
      .then(() => {
        dialog.current?.close();
        setOffer(null);
      })
      .catch((e: unknown) => setError(typeof e === "string" ? e : String((e as Error)?.message ?? e)));
  return (
    <dialog ref={dialog} className="confirm-dialog tone-accent" aria-labelledby="login-offer-title">
      <h2 id="login-offer-title">Open {PRODUCT_NAME} when you log in?</h2>
      <p>
        {PRODUCT_NAME} can {how} when you log in to this computer, so channels you sync keep syncing without you
        starting it. You can change this at any time in App settings, Startup.
      </p>
      {error !== null ? <p role="alert">{error}</p> : null}
      <button type="button" onClick={() => void answer(true)}>
        Open at login
      </button>
      <button type="button" onClick={() => void answer(false)}>
        Not now
      </button>
    </dialog>
  );
}
