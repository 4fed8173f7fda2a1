import { useEffect, useState } from "react";
import { peekVaultStamp } from "../../native/commands";
import { detachedHere } from "../../store/folderRecords";
import { useApp } from "../common/storeContext";
import { rejoinListsOf, rejoinStateOf, type RejoinState } from "./rejoinState";

/**
 * The open folder's rejoin state, read again when the folder, the sign-in, the sync or its identity
 * record changes; a read that comes back after the folder changed is dropped.
 */
export function useRejoinState(): RejoinState | null {
  const path = useApp((s) => s.vault?.path ?? null);
  const vaults = useApp((s) => s.vaults);
  const serverUrl = useApp((s) => s.serverUrl);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const syncing = useApp((s) => s.syncEnabled);
  const recordEpoch = useApp((s) => s.folderRecordEpoch);
  const [state, setState] = useState<RejoinState | null>(null);
  useEffect(() => {
    if (path === null) return;
    let live = true;
    const { gone, recorded } = rejoinListsOf(detachedHere(), serverUrl, path);
    const read = (stamp: unknown) =>
      live && setState(rejoinStateOf(stamp, { vaults, serverUrl, signedIn }, gone, recorded));
    peekVaultStamp(path).then(read, () => read(null));
    return () => {
      live = false;
    };
  }, [path, vaults, serverUrl, signedIn, syncing, recordEpoch]);
  return state;
}
