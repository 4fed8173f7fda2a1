import { useState } from "react";
import { notify } from "../../bridge/notices";
import { useAppStore } from "../common/storeContext";
import { storeAction } from "./channelActions";
import { messageOf } from "./channelSettings";

/**
 * Turns sync on for the open folder (with `rejoin` for a rejoin offer): a failure is kept for the
 * caller's error line and shown as the toast "Couldn't turn on sync: {message}".
 */
export function useTurnOnSync(): { turnOn(rejoin: boolean): Promise<void>; error: string | null } {
  const store = useAppStore();
  const [error, setError] = useState<string | null>(null);
  const turnOn = async (rejoin: boolean) => {
    setError(null);
    try {
      await storeAction(store.getState(), "turnOnSyncForCurrentVault")(null, rejoin ? { offered: "rejoin" } : {});
    } catch (e) {
      setError(messageOf(e));
      notify(`Couldn't turn on sync: ${messageOf(e)}`, "error");
    }
  };
  return { turnOn, error };
}
