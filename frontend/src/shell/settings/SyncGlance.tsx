/**
 * "Channel at a glance": ten tiles from the channel's statistics (skeletons while they load). A
 * flag that points at a check offers "Show the affected files", which shows that check in the
 * checks list; the history tile's reclaimable space offers "Reclaim".
 */
import { formatSize } from "./channelChecks";
import "./channelChecks.css";

export interface GlanceStats {
  notes?: { count?: number; bytes?: number; empty?: number };
  folders?: number;
  attachments?: { count?: number; bytes?: number };
  otherFiles?: { count?: number; bytes?: number };
  tags?: number;
  links?: number;
  brokenLinks?: number;
  index?: { bytes?: number };
  history?: { docs?: number; updates?: number; bytes?: number; orphanDocs?: number; orphanBytes?: number };
}

const n = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const grouped = (value: unknown) => n(value).toLocaleString("en-US");

interface TileProps {
  label: string;
  value: string;
  hint?: string;
  flag?: string | null;
  check?: string;
  onShow(id: string): void;
}

function Tile(props: TileProps) {
  return (
    <li className="glance-tile">
      <span className="glance-label">{props.label}</span>
      <span className="glance-value">{props.value}</span>
      {props.hint ? <span className="settings-hint">{props.hint}</span> : null}
      {props.flag ? (
        <span className="glance-flag">
          {props.flag}{" "}
          {props.check ? (
            <button
              type="button"
              className="link-button"
              aria-label={`Show the affected files: ${props.flag}`}
              onClick={() => props.onShow(props.check as string)}
            >
              Show the affected files
            </button>
          ) : null}
        </span>
      ) : null}
    </li>
  );
}

const TILE_COUNT = 10;

export function SyncGlance(props: {
  stats: GlanceStats | null;
  loading: boolean;
  onShow(checkId: string): void;
  onReclaim(): void;
  reclaiming: boolean;
}) {
  const s = props.stats;
  let body;
  if (s === null && props.loading) {
    body = (
      <ul className="glance-tiles" aria-busy="true" aria-label="Loading the channel's numbers">
        {Array.from({ length: TILE_COUNT }, (_, i) => (
          <li key={i} className="check-skeleton" />
        ))}
      </ul>
    );
  } else if (s === null) {
    body = <p className="muted">These numbers are not available for this channel yet.</p>;
  } else {
    const { notes, attachments, otherFiles, history } = s;
    const broken = n(s.brokenLinks);
    const empty = n(notes?.empty);
    const orphanBytes = n(history?.orphanBytes);
    const sized = (part: { count?: number; bytes?: number } | undefined) =>
      `${grouped(part?.count)} · ${formatSize(n(part?.bytes))}`;
    const tile = (p: Omit<TileProps, "onShow">) => <Tile key={p.label} {...p} onShow={props.onShow} />;
    body = (
      <>
        <ul className="glance-tiles">
          {tile({ label: "Notes", value: sized(notes) })}
          {tile({ label: "Folders", value: grouped(s.folders) })}
          {tile({ label: "Attachments", value: sized(attachments) })}
          {tile({ label: "Other files", value: sized(otherFiles) })}
          {tile({ label: "Tags", value: grouped(s.tags) })}
          {tile({
            label: "Links",
            value: grouped(s.links),
            flag: broken > 0 ? `${grouped(broken)} broken` : null,
            check: "broken-links",
          })}
          {tile({
            label: "Empty notes",
            value: grouped(empty),
            flag: empty > 0 ? "0 bytes" : null,
            check: "empty-notes",
          })}
          {tile({
            label: "Total size",
            value: formatSize(n(notes?.bytes) + n(attachments?.bytes) + n(otherFiles?.bytes)),
            hint: "Notes, attachments and other files",
          })}
          {tile({
            label: "Index",
            value: formatSize(n(s.index?.bytes)),
            hint: `${grouped(notes?.count)} notes indexed`,
          })}
          {tile({
            label: "History",
            value: formatSize(n(history?.bytes)),
            hint: `${grouped(history?.docs)} notes · ${grouped(history?.updates)} updates`,
            flag: orphanBytes > 0 ? `${formatSize(orphanBytes)} reclaimable` : null,
            check: "orphan-history",
          })}
        </ul>
        {orphanBytes > 0 ? (
          <button type="button" disabled={props.reclaiming} onClick={props.onReclaim}>
            Reclaim
          </button>
        ) : null}
      </>
    );
  }
  return (
    <section className="settings-section sync-glance" aria-labelledby="sync-glance-heading">
      <h3 id="sync-glance-heading">Channel at a glance</h3>
      {body}
    </section>
  );
}
