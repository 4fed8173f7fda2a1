import { useState } from "react";
import { OFFLINE_LINE } from "../banners";
import { useApp, useAppStore } from "../storeContext";
import { hostAndPathOf } from "./startTexts";

/**
 * The start screen's offline line: the server named when this computer is online but the server
 * does not answer, and "Try to sync now", which runs the connection check at once.
 */
export function OfflineBanner() {
  const store = useAppStore();
  const server = useApp((s) => s.serverUrl);
  const [checking, setChecking] = useState(false);
  const [still, setStill] = useState(false);
  const line = navigator.onLine
    ? `${hostAndPathOf(server)} isn’t answering. Your changes are saved on this computer and sync when it’s back. On public Wi-Fi? You may need to sign in to it first.`
    : OFFLINE_LINE;
  return (
    <div className="picker-offline" role="status">
      <p className="offline-line">{line}</p>
      <p>
        <button
          type="button"
          aria-disabled={checking}
          onClick={async () => {
            if (checking) return;
            setChecking(true);
            setStill(false);
            const now = await store
              .getState()
              .checkConnection()
              .catch(() => "offline" as const);
            setChecking(false);
            setStill(now === "offline");
          }}
        >
          {checking ? "Checking…" : "Try to sync now"}
        </button>{" "}
        {still ? <span>Still offline. Tavlen keeps trying by itself.</span> : null}
      </p>
    </div>
  );
}
