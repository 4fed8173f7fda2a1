import { useState } from "react";
import { exportPath, importPaths, pickFiles, pickFolder } from "../../native/commands";
import { useApp, useAppStore } from "../common/storeContext";
import { importResult, messageOf } from "./channelSettings";

type Running = "files" | "folder" | "export" | null;

/** The Import and export page: brings files or a folder into the channel's top level, or copies the channel out. */
export function ChannelImportExport() {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const [running, setRunning] = useState<Running>(null);
  const [result, setResult] = useState<{ text: string; error: boolean } | null>(null);

  const run = async (which: Exclude<Running, null>) => {
    if (running !== null || vault === null) return;
    setRunning(which);
    try {
      if (which === "export") {
        const dest = await pickFolder();
        if (dest === null) return;
        await exportPath("", dest, vault.epoch);
        setResult({ text: "Exported the channel.", error: false });
        return;
      }
      const picked = which === "files" ? await pickFiles() : await pickFolder();
      const sources = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
      if (sources.length === 0) return;
      const answer = await importPaths("", sources, vault.epoch);
      const state = store.getState();
      await Promise.all([state.refreshTree(), state.refreshTitles()]);
      setResult({ text: importResult(answer), error: false });
    } catch (error) {
      setResult({ text: messageOf(error), error: true });
    } finally {
      setRunning(null);
    }
  };

  const busy = running !== null;
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby="import-heading">
        <h3 id="import-heading">Import</h3>
        <p>
          Bring existing files and folders into this channel, in any format. Markdown and text become notes; everything
          else is kept as-is, with its folder structure. Existing names are never overwritten.
        </p>
        <div className="settings-actions">
          <button type="button" disabled={busy} onClick={() => void run("files")}>
            {running === "files" ? "Importing…" : "Import files…"}
          </button>
          <button type="button" disabled={busy} onClick={() => void run("folder")}>
            {running === "folder" ? "Importing…" : "Import folder…"}
          </button>
        </div>
        <p className="settings-hint">
          You can also right-click any folder in the sidebar, or drag files straight onto it.
        </p>
      </section>
      <section className="settings-section" aria-labelledby="export-heading">
        <h3 id="export-heading">Export</h3>
        <p>
          Save a copy of this whole channel to a folder on your computer. The hidden <code>.context</code> index is
          skipped.
        </p>
        <div className="settings-actions">
          <button type="button" disabled={busy} onClick={() => void run("export")}>
            {running === "export" ? "Exporting…" : "Export entire channel…"}
          </button>
        </div>
      </section>
      {result !== null ? (
        <p className={result.error ? "settings-error" : "settings-result"} role={result.error ? "alert" : "status"}>
          {result.text}
        </p>
      ) : null}
    </div>
  );
}
