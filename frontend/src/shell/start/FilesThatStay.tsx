import { useState } from "react";
import { createPortal } from "react-dom";
import { ModalFrame } from "./ModalFrame";
import { filesThatStay, stayCount, stayLine, type StayingFolder } from "./filesThatStayRules";

interface Props {
  folders: readonly StayingFolder[];
  /** The names of the channels the folders become. */
  channels: readonly string[];
  /** The line speaks of the ticked folders of a list, not of one folder. */
  ticked?: boolean;
}

/**
 * The line under a folder's census when some of its files stay on this computer, with "See which
 * files and why" opening the report; nothing when every file goes up.
 */
export function FilesThatStayLine({ folders, channels, ticked = false }: Props) {
  const [open, setOpen] = useState(false);
  const count = stayCount(folders);
  if (count === 0) return null;
  const line = stayLine(count, ticked);
  return (
    <p>
      <strong>{line.bold}</strong>
      {line.rest}{" "}
      <button type="button" className="link" onClick={() => setOpen(true)}>
        See which files and why
      </button>
      {open ? <FilesThatStayReport folders={folders} channels={channels} onClose={() => setOpen(false)} /> : null}
    </p>
  );
}

/** "Files that stay on this computer": the files by why they stay, over the page of the dialog that opened it. */
function FilesThatStayReport({ folders, channels, onClose }: Props & { onClose(): void }) {
  const report = filesThatStay(folders, channels);
  return createPortal(
    <ModalFrame titleId="files-stay-title" className="files-stay" onClose={onClose}>
      <p className="muted">Files that stay on this computer</p>
      <h2 id="files-stay-title">{report.title}</h2>
      <p>{report.lede}</p>
      {report.groups.map((g, i) => (
        <section key={g.heading} aria-labelledby={`files-stay-group-${i}`}>
          <h3 id={`files-stay-group-${i}`}>
            {g.heading}
            {g.count !== null ? <span className="muted"> {g.count === 1 ? "1 file" : `${g.count} files`}</span> : null}
          </h3>
          {g.lines.map((l) => (
            <p key={l} className="muted hint">
              {l}
            </p>
          ))}
          {g.files.length > 0 ? (
            <ul className="files-stay-paths">
              {g.files.map((f) => (
                <li key={f}>{f}</li>
              ))}
            </ul>
          ) : null}
        </section>
      ))}
      <p className="muted hint">You can see this list again in the channel&apos;s settings, under Sync.</p>
      <div className="actions">
        <button type="button" className="primary" onClick={onClose}>
          Close
        </button>
      </div>
    </ModalFrame>,
    document.body,
  );
}
