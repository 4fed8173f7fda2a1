/**
 * The folder where new workspaces and downloads start: its path with a warning when a cloud-sync
 * service keeps it, and "Change folder…", which asks before taking a folder such a service keeps.
 * The path and the warning are read again after each change; a refusal shows its text.
 */
import { useCallback, useEffect, useState } from "react";
import { cloudSyncService, peekVaultsRoot, pickFolder, setVaultsRoot } from "../../../native/commands";
import { PRODUCT_NAME } from "../../common/product";
import { messageOf } from "../channelSettings";
import { ConfirmDialog, ErrorLine } from "../widgets";

const cloudWarning = (service: string) =>
  `This folder is kept by ${service}. ${PRODUCT_NAME} keeps an index database in each channel, and ${service} copying it while ${PRODUCT_NAME} is writing to it can damage the channel. A folder outside ${service} is safer; ${PRODUCT_NAME}'s own sync is what keeps your notes on your other computers.`;

/** The service that keeps `path`, or null (also when the host cannot tell). */
const serviceOf = (path: string) => cloudSyncService(path).catch(() => null);

export function NewWorkspacesFolder() {
  const [root, setRoot] = useState<{ path: string | null; service: string | null } | null>(null);
  const [asking, setAsking] = useState<{ path: string; service: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const read = useCallback(async () => {
    const path = await peekVaultsRoot();
    setRoot({ path, service: path === null ? null : await serviceOf(path) });
  }, []);
  useEffect(() => {
    read().catch((e: unknown) => setError(messageOf(e)));
  }, [read]);

  const take = async (path: string) => {
    await setVaultsRoot(path);
    setAsking(null);
    await read();
  };
  const change = async () => {
    setError(null);
    setBusy(true);
    try {
      const chosen = await pickFolder(root?.path ?? undefined);
      if (chosen === null) return;
      const service = await serviceOf(chosen);
      if (service !== null) setAsking({ path: chosen, service });
      else await take(chosen);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="settings-section" aria-labelledby="new-workspaces-folder-heading">
      <h3 id="new-workspaces-folder-heading">Folder for new workspaces</h3>
      <div className="settings-actions">
        <code className="settings-path settings-path-fill">{root === null ? "…" : (root.path ?? "…")}</code>
        <button type="button" disabled={busy} onClick={() => void change()}>
          Change folder…
        </button>
      </div>
      <p className="settings-hint">New workspaces and downloads start here. You can pick another place each time.</p>
      {root?.service ? <p className="settings-warning">{cloudWarning(root.service)}</p> : null}
      <ErrorLine text={error} />
      {asking !== null ? (
        <ConfirmDialog
          title="Use this folder for your channels?"
          tone="accent"
          confirmLabel="Use it anyway"
          cancelLabel="Choose another folder"
          onConfirm={() => take(asking.path)}
          onError={(e) => {
            setAsking(null);
            setError(messageOf(e));
          }}
          onCancel={() => {
            setAsking(null);
            void change();
          }}
        >
          <p>
            <code>{asking.path}</code>
          </p>
          <p>{cloudWarning(asking.service)}</p>
        </ConfirmDialog>
      ) : null}
    </section>
  );
}
