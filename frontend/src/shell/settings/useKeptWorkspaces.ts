import { useEffect, useState } from "react";
import { releaseLocalWorkspace } from "../../native/commands";
import { lastKeptHere, readKeptHere } from "../common/keptChanges";
import { boundFolders } from "../../store/boundFolders";
import { useApp } from "../common/storeContext";
import { readKeptWorkspaces, releaseRule, type KeptWorkspace } from "./settingsPickers";

/**
 * The workspaces kept on this computer, read when the window opens and when the open folder or the
 * sign-in changes; those whose channels all sync now are released instead of listed.
 */
export function useKeptWorkspaces(): KeptWorkspace[] {
  const path = useApp((s) => s.vault?.path ?? null);
  const server = useApp((s) => s.serverUrl);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  // From the last answer on: started empty, the window's workspace group came in a moment after it
  // opened and moved the navigation under it down.
  const [kept, setKept] = useState(
    () => releaseRule(readKeptWorkspaces(lastKeptHere()), Object.values(boundFolders(server)), signedIn).listed,
  );
  useEffect(() => {
    let live = true;
    readKeptHere()
      .then((answer) => {
        const { listed, released } = releaseRule(
          readKeptWorkspaces(answer),
          Object.values(boundFolders(server)),
          signedIn,
        );
        for (const w of released)
          releaseLocalWorkspace(w.path).catch((e: unknown) => console.warn("[settings] couldn't release", w.path, e));
        if (live) setKept(listed);
      })
      .catch(() => live && setKept([]));
    return () => {
      live = false;
    };
  }, [path, server, signedIn]);
  return kept;
}
