/**
 * For owners and admins of a synced channel, what the server reports about people's copies: notes
 * added but never uploaded (and whose computers hold them), and changes it holds back from a
 * computer that emptied many notes at once, each with "Resume". Read when the page opens and on
 * every refresh; a report that cannot be read is left out silently.
 */
import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { pausedWrites, resumePausedWrites, uploadHealth } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import { messageOf } from "./channelSettings";
import {
  pausedLine,
  readPausedWrites,
  readUploadReport,
  uploadReportLine,
  type Creator,
  type PausedWrite,
} from "./syncReports";
import "./syncSections.css";

export function SyncServerReports(props: { client: ServerClient | undefined; channelId: string | null; turn: number }) {
  const { client, channelId, turn } = props;
  const [upload, setUpload] = useState<{ notes: number; creators: Creator[] } | null>(null);
  const [paused, setPaused] = useState<PausedWrite[]>([]);
  const [resuming, setResuming] = useState<string | null>(null);
  const [reread, setReread] = useState(0);

  useEffect(() => {
    setUpload(null);
    setPaused([]);
    if (client === undefined || channelId === null) return;
    let current = true;
    uploadHealth(client, channelId).then(
      (data) => current && setUpload(readUploadReport(data)),
      () => undefined,
    );
    pausedWrites(client, channelId).then(
      (list) => current && setPaused(readPausedWrites(list)),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [client, channelId, turn, reread]);

  const resume = async (p: PausedWrite) => {
    if (client === undefined || channelId === null || resuming !== null) return;
    setResuming(p.userId);
    try {
      if (!(await resumePausedWrites(client, channelId, p.userId)))
        throw new Error("The server did not resume these changes. Try again in a moment.");
      notify("Resumed: their changes are taken again", "success");
      setReread((n) => n + 1);
    } catch (e) {
      notify(messageOf(e), "error");
    } finally {
      setResuming(null);
    }
  };

  if (upload === null && paused.length === 0) return null;
  return (
    <section className="settings-section sync-reports" aria-labelledby="sync-reports-heading">
      <h3 id="sync-reports-heading">What the server reports</h3>
      <ul>
        {upload !== null ? <li>{uploadReportLine(upload)}</li> : null}
        {paused.map((p) => (
          <li key={p.userId}>
            {pausedLine(p)}{" "}
            <button
              type="button"
              aria-label={`Resume changes from ${p.left ? "someone no longer in the workspace" : p.name || "a member"}`}
              disabled={resuming !== null}
              onClick={() => void resume(p)}
            >
              Resume
            </button>
            <span className="sync-shared-mark">Changes the copy everyone shares</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
