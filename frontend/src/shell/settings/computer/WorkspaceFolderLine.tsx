/**
 * A workspace card's "Folder for its new channels": the folder recorded here for the workspace
 * ("…" while it is read) and "Change folder…", which asks for a folder starting at that one and
 * records it through the store, whose folder rules may refuse it; the refusal shows under the line.
 */
import { useCallback, useEffect, useState } from "react";
import { pickFolder } from "../../../native/commands";
import { useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import { ErrorLine } from "../widgets";

export function WorkspaceFolderLine({ orgId, disabled }: { orgId: string; disabled: boolean }) {
  const store = useAppStore();
  const [folder, setFolder] = useState<string | null | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const read = useCallback(async () => {
    const path = await store.getState().workspaceFolder(orgId);
    setFolder(typeof path === "string" && path !== "" ? path : null);
  }, [store, orgId]);
  useEffect(() => {
    read().catch(() => setFolder(null));
  }, [read]);

  const change = async () => {
    setBusy(true);
    setError(null);
    try {
      const chosen = await pickFolder(folder ?? undefined);
      if (chosen === null) return;
      await store.getState().changeWorkspaceFolder(orgId, chosen);
      await read();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="workspace-folder">
      <div className="settings-actions">
        <span className="settings-hint settings-path-fill">
          Folder for its new channels:{" "}
          <code className="settings-path">{folder === undefined ? "…" : (folder ?? "none chosen yet")}</code>
        </span>
        <button
          type="button"
          title="Choose where this workspace's folder is. New channels of this workspace go inside it. Channels already on this computer stay where they are."
          disabled={disabled}
          // Busy, it stays focusable, so that focus is not lost while the folder dialog is open.
          aria-disabled={busy || undefined}
          onClick={() => void (busy ? null : change())}
        >
          Change folder…
        </button>
      </div>
      <ErrorLine text={error} />
    </div>
  );
}
