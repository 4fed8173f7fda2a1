/**
 * The Sync page's largest notes, files and edit histories, from the channel's statistics, in three
 * tabs; a note opens (closing the settings window) and any file is shown in the file manager.
 */
import { useState, type ReactNode } from "react";
import { notify } from "../../bridge/notices";
import { revealPath } from "../../native/shellHelpers";
import { useApp, useAppStore } from "../common/storeContext";
import { formatSize, shortenPath } from "./channelChecks";
import { messageOf } from "./channelSettings";
import { limitBadge } from "./syncPageWords";
import { ageText } from "./syncVerdict";

interface SizedFile {
  path: string;
  bytes: number;
  mtime?: number | null;
}
interface HeavyHistory {
  docId: string;
  path?: string | null;
  updates: number;
  bytes: number;
}
export interface LargestStats {
  largestNotes?: SizedFile[];
  largestFiles?: SizedFile[];
  heaviestHistory?: HeavyHistory[];
}

type Tab = "notes" | "files" | "history";
const TABS: { id: Tab; label: string }[] = [
  { id: "notes", label: "Notes" },
  { id: "files", label: "Files" },
  { id: "history", label: "History" },
];

const list = <T,>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);
const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** A table's header row of `columns`. */
function Head(props: { columns: ReactNode[] }) {
  return (
    <thead>
      <tr>
        {props.columns.map((c, i) => (
          <th key={i} scope="col">
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}

export function SyncLargest(props: { stats: LargestStats | null; now: number; onClose(): void }) {
  const store = useAppStore();
  const folder = useApp((s) => s.vault?.path ?? null);
  const [tab, setTab] = useState<Tab>("notes");
  const act = (work: () => Promise<unknown>) => work().catch((e) => notify(messageOf(e), "error"));
  const open = (path: string) =>
    act(async () => {
      await store.getState().openNoteByPath(path);
      props.onClose();
    });
  const reveal = (path: string) => act(() => revealPath(`${folder}/${path}`));
  const files = tab === "notes" ? list(props.stats?.largestNotes) : list(props.stats?.largestFiles);
  const histories = list(props.stats?.heaviestHistory);
  return (
    <section className="settings-section sync-largest" aria-labelledby="largest-heading">
      <h3 id="largest-heading">Largest</h3>
      <div role="tablist" aria-label="Largest">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`largest-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls="largest-panel"
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="largest-panel" aria-labelledby={`largest-tab-${tab}`}>
        {tab === "history" ? (
          histories.length === 0 ? (
            <p className="muted">No edit history on this computer yet.</p>
          ) : (
            <table className="sync-largest-table">
              <Head columns={["Note", "Updates", "Size"]} />
              <tbody>
                {histories.map((h) => (
                  <tr key={h.docId}>
                    <td>{h.path ? shortenPath(h.path) : `orphan · ${h.docId.slice(0, 8)}`}</td>
                    <td>{h.updates.toLocaleString("en-US")}</td>
                    <td>{formatSize(h.bytes)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )
        ) : files.length === 0 ? (
          <p className="muted">{tab === "notes" ? "No notes yet." : "No attachments or other files."}</p>
        ) : (
          <table className="sync-largest-table">
            <Head columns={["Name", "Size", "Modified", <span className="visually-hidden">Actions</span>]} />
            <tbody>
              {files.map((f) => {
                const badge = limitBadge(f.bytes);
                return (
                  <tr key={f.path}>
                    <td>
                      {baseName(f.path)} <span className="settings-hint">{shortenPath(f.path)}</span>
                    </td>
                    <td data-limit={badge ?? undefined}>
                      {formatSize(f.bytes)}
                      {badge !== null ? <span className="sync-limit-badge"> {badge}</span> : null}
                    </td>
                    <td>{typeof f.mtime === "number" ? ageText(f.mtime, props.now) : "Unknown"}</td>
                    <td>
                      {tab === "notes" ? (
                        <button type="button" aria-label={`Open ${f.path}`} onClick={() => void open(f.path)}>
                          Open
                        </button>
                      ) : null}
                      <button type="button" aria-label={`Reveal ${f.path}`} onClick={() => void reveal(f.path)}>
                        Reveal
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}
