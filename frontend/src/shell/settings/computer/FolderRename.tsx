/**
 * Renaming a channel's folder on this computer, inline under its row: the folder's path and a
 * "Folder name" field (Enter saves, Escape cancels). The store's rename checks the name and does
 * the work; a folder the host keeps shows its reason under the field, a renamed one is announced.
 */
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import { ErrorLine } from "../widgets";

const baseName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

export function FolderRename(props: {
  vaultId: string;
  folder: string;
  /** Closes the editor; `announce` is the text for the window's status line after a rename. */
  close(announce?: string): void;
}) {
  const store = useAppStore();
  const [name, setName] = useState(() => baseName(props.folder));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const save = async () => {
    if (saving) return;
    if (name.trim() === "") {
      setError("A folder needs a name.");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const answer = await store.getState().renameVaultFolder(props.vaultId, name);
      if (answer.folder === "kept") setError(answer.reason);
      else props.close(answer.folder === "unchanged" ? undefined : `The folder on this computer is now ${answer.path}`);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    // Escape here cancels the rename, not the settings window around it.
    <div className="folder-rename" data-keeps-escape="">
      <p className="settings-hint">
        Folder on this computer: <code className="settings-path">{props.folder}</code>
      </p>
      <div className="settings-actions">
        <input
          ref={field}
          aria-label="Folder name"
          value={name}
          disabled={saving}
          aria-invalid={error !== null}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            } else if (e.key === "Escape") {
              e.preventDefault();
              props.close();
            }
          }}
        />
        <button type="button" disabled={saving} onClick={() => void save()}>
          {saving ? "…" : "Save"}
        </button>
        <button type="button" disabled={saving} onClick={() => props.close()}>
          Cancel
        </button>
      </div>
      <p className="settings-hint">
        Only this computer&apos;s folder changes. The channel&apos;s name, and other computers, stay as they are.
      </p>
      <ErrorLine text={error} />
    </div>
  );
}
