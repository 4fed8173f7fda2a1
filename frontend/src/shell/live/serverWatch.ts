/**
 * Keeps the page live with the server for as long as the shell runs: a change stream per
 * signed-in account, the checks for channels shared with the user (on focus and on a timer that
 * waits longer while the account's stream is up), the wake handling and the online watch.
 * A connection lost while signed in (the channel's sync going offline, the account's stream going
 * down, the browser going offline) has the store ask the server whether it is still there; offline,
 * a connection coming back (the channel synced again, the stream up) probes at once.
 */
import type { AppStoreApi } from "../../store/appStore";
import { changeStreamsOf, streamAccountsOf } from "../../store/changeStreams";
import { FocusTicker } from "./focusTicker";
import { onlineWatchOf } from "./onlineWatch";
import { followWake } from "./wake";

/** The shared-channel check's timer, and its wait while the account's change stream is up. */
export const CHECK_EVERY_MS = 60_000;
export const CHECK_EVERY_STREAMING_MS = 600_000;

/** Starts everything; answers the stop. */
export function watchServer(store: AppStoreApi): () => void {
  const streams = changeStreamsOf(store);
  const online = onlineWatchOf(store);
  let given: string | null = null;
  let ticker: (() => void) | null = null;
  let syncStatus = store.getState().syncStatus;

  const lost = () => void store.getState().serverLost();
  const back = () => void online.now();

  const follow = () => {
    const state = store.getState();
    if (state.syncStatus !== syncStatus) {
      syncStatus = state.syncStatus;
      if (state.syncEnabled && syncStatus === "offline" && state.authStatus === "signed-in") lost();
      else if ((syncStatus === "synced" || syncStatus === "read-only") && state.authStatus === "offline") back();
    }
    const accounts = streamAccountsOf(store);
    const shape = JSON.stringify([accounts.map((a) => [a.key, a.serverUrl]), state.session?.user.id ?? null]);
    if (shape !== given) {
      given = shape;
      streams.set(accounts);
    }
    online.follow();
    const signedIn = state.authStatus === "signed-in";
    if (signedIn && ticker === null)
      ticker = FocusTicker(
        () => store.getState().checkForSharedVaults(),
        () => (streams.isUp(store.getState().activeAccountKey) ? CHECK_EVERY_STREAMING_MS : CHECK_EVERY_MS),
      );
    else if (!signedIn && ticker !== null) {
      ticker();
      ticker = null;
    }
  };
  follow();
  const unsubscribe = store.subscribe(follow);
  const stopStreamStates = streams.onState((key, up) => {
    const state = store.getState();
    if (key !== state.activeAccountKey) return;
    if (!up && state.authStatus === "signed-in") lost();
    else if (up && state.authStatus === "offline") back();
  });

  const stopWake = followWake({
    reconnectStreams: () => streams.reconnectAll(),
    probe: () => online.now(),
    reconnectOnScreen: () => {
      const { screenSync } = store.parts;
      if (screenSync.isEnabled()) screenSync.reconnectChannel?.();
    },
    syncingPaths: () => store.parts.fleet.syncingPaths(),
    reconnect: (path) => store.parts.fleet.reconnect(path),
  });

  // Back online by the browser's word: revocations held back go first, then a probe.
  const onOnline = () =>
    void store.parts.accounts
      .revokePending()
      .catch(() => {})
      .then(() => online.now());
  window.addEventListener("online", onOnline);
  window.addEventListener("offline", lost);

  return () => {
    unsubscribe();
    window.removeEventListener("online", onOnline);
    window.removeEventListener("offline", lost);
    stopStreamStates();
    stopWake();
    ticker?.();
    ticker = null;
    online.stop();
    streams.stopAll();
  };
}
