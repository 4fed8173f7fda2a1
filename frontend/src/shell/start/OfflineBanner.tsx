import { useState } from "react";
import { OFFLINE_LINE } from "../frame/banners";
import { checkConnectionNow } from "../live/onlineWatch";
import { useApp, useAppStore } from "../common/storeContext";
import { hostAndPathOf } from "./startTexts";

/** A signal's bars with a stroke through them. */
function SignalOff() {
  return (
    <svg className="offline-signal" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path d="M2 13h2v1H2zM6 10h2v4H6zM10 7h2v7h-2z" fill="currentColor" />
      <path d="M2 2l12 12" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}

/**
 * The offline line, on the start screen and over the channel on screen: the server named when
 * this computer is online but the server does not answer, and "Try to sync now", which probes the
 * connection at once ("Checking…" meanwhile, a second press ignored) and says when it stays offline.
 */
export function OfflineLine() {
  const store = useAppStore();
  const server = useApp((s) => s.serverUrl);
  const [checking, setChecking] = useState(false);
  const [still, setStill] = useState(false);
  const line = navigator.onLine
    ? `${hostAndPathOf(server)} isn’t answering. Your changes are saved on this computer and sync when it’s back. On public Wi-Fi? You may need to sign in to it first.`
    : OFFLINE_LINE;
  return (
    <>
      <p className="offline-line">
        <SignalOff /> {line}
      </p>
      <p>
        <button
          type="button"
          aria-disabled={checking}
          onClick={async () => {
            if (checking) return;
            setChecking(true);
            setStill(false);
            const now = await checkConnectionNow(store).catch(() => "offline" as const);
            setChecking(false);
            setStill(now === "offline");
          }}
        >
          {checking ? "Checking…" : "Try to sync now"}
        </button>{" "}
        {still ? <span>Still offline. Tavlen keeps trying by itself.</span> : null}
      </p>
    </>
  );
}

/** The start screen's offline banner: the offline line in its box. */
export function OfflineBanner() {
  return (
    <div className="picker-offline" role="status">
      <OfflineLine />
    </div>
  );
}
