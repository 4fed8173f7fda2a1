import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import {
  getRecentVaults,
  getWorkspaceFolder,
  keepEndedWorkspace,
  listChooserFolder,
  type WorkspaceKey,
} from "../../native/commands";
import { endedWorkspaces } from "../../server/endpoints";
import { boundFolders } from "../../store/boundFolders";
import { homeShown } from "../../store/folderWork";
import { AlertLine } from "../dialogs/AlertLine";
import { keptChanged } from "../common/keptChanges";
import { useApp, useAppStore } from "../common/storeContext";
import { capitalised, failureText } from "./startTexts";

/** A workspace that ended on the server whose folder is still recorded on this computer. */
interface EndedHere {
  key: WorkspaceKey;
  name: string;
  folder: string;
}

/** The folder a path lies directly in. */
const parentOf = (path: string) => path.replace(/[\\/]+[^\\/]*$/, "");

/**
 * On the start screen: each workspace the server says has ended while its folder is still this
 * computer's, with the offer to keep its channels here (`keep_ended_workspace`). The host decides
 * which folders are the workspace's channels; its refusal is shown as it words it.
 */
export function EndedWorkspaces() {
  const store = useAppStore();
  const serverUrl = useApp((s) => s.serverUrl);
  const userId = useApp((s) => s.session?.user.id ?? null);
  const [ended, setEnded] = useState<EndedHere[]>([]);
  const [read, setRead] = useState(0);
  const [keeping, setKeeping] = useState<string | null>(null);
  const [error, setError] = useState<{ orgId: string; text: string } | null>(null);

  useEffect(() => {
    const client = store.parts.accounts.activeAccount()?.client;
    if (client === undefined || userId === null) return;
    let live = true;
    void (async () => {
      let listed: { id: string; name: string }[];
      try {
        listed = await endedWorkspaces(client);
      } catch (e) {
        console.warn("[start] the ended workspaces could not be read", e);
        return;
      }
      const here: EndedHere[] = [];
      for (const { id: orgId, name: told } of listed) {
        const name = told || "A workspace";
        const key = { server: serverUrl, orgId, accountUserId: userId, orgName: told || null };
        const folder = await getWorkspaceFolder(key as unknown as string).catch(() => null);
        if (typeof folder === "string" && folder !== "") here.push({ key, name, folder });
      }
      if (live) setEnded(here);
    })();
    return () => {
      live = false;
    };
  }, [store, serverUrl, userId, read]);

  const keep = async (workspace: EndedHere) => {
    setError(null);
    setKeeping(workspace.key.orgId);
    try {
      // The folders in the workspace's folder, with those this computer knows as channels there,
      // bound or opened lately; the host keeps those whose record names the workspace and answers
      // the others.
      const inside = await listChooserFolder(workspace.folder).catch(() => null);
      const recent = ((await getRecentVaults().catch(() => [])) as unknown[]).map((r) =>
        typeof r === "string" ? r : String((r as { path?: unknown }).path ?? ""),
      );
      const known = new Set([
        ...(inside?.entries ?? [])
          .filter((e) => e.folder && !e.name.startsWith("."))
          .map((e) => `${workspace.folder}/${e.name}`),
        ...Object.values(boundFolders(serverUrl)),
        ...recent,
      ]);
      const channels = [...known].filter((path) => path !== "" && parentOf(path) === workspace.folder);
      const kept = await keepEndedWorkspace(workspace.key, workspace.folder, channels);
      keptChanged();
      const left = kept.left.length;
      notify(
        `${workspace.name}'s channels are kept on this computer, in ${homeShown(workspace.folder)}.` +
          (left === 1
            ? " 1 folder in it is not one of its channels and stays as it is."
            : left > 1
              ? ` ${left} folders in it are not its channels and stay as they are.`
              : ""),
        "success",
      );
      setRead((n) => n + 1);
    } catch (e) {
      setError({ orgId: workspace.key.orgId, text: capitalised(failureText(e)) });
    } finally {
      setKeeping(null);
    }
  };

  return ended.map((workspace) => {
    const id = `ended-${workspace.key.orgId}`;
    return (
      <section key={id} className="your-channels picker-enter" aria-labelledby={id}>
        <h2 id={id}>{workspace.name} has ended</h2>
        <p>
          {workspace.name} ended on the server, so its channels no longer sync. Their folders in{" "}
          {homeShown(workspace.folder)} are still on this computer, and you can keep them here.
        </p>
        <button type="button" className="primary" disabled={keeping !== null} onClick={() => void keep(workspace)}>
          {keeping === workspace.key.orgId ? "Keeping…" : "Keep its channels on this computer"}
        </button>
        <AlertLine text={error?.orgId === workspace.key.orgId ? error.text : null} />
      </section>
    );
  });
}
