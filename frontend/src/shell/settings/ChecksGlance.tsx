/**
 * A short "at a glance" strip from the channel's statistics beside its checks: notes, links, empty
 * notes and edit history, each flag that points at a check with "Show the affected files".
 */
import { formatSize } from "./channelChecks";

export interface GlanceStats {
  notes?: { count?: number; bytes?: number; empty?: number };
  links?: number;
  brokenLinks?: number;
  history?: { docs?: number; updates?: number; bytes?: number; orphanDocs?: number; orphanBytes?: number };
}

const n = (value: number | undefined) => (typeof value === "number" ? value : 0);

function Tile(props: { label: string; value: string; flag?: string | null; check?: string; onShow(id: string): void }) {
  return (
    <li className="glance-tile">
      <span className="glance-label">{props.label}</span>
      <span className="glance-value">{props.value}</span>
      {props.flag ? (
        <span className="glance-flag">
          {props.flag}{" "}
          {props.check ? (
            <button type="button" className="link-button" onClick={() => props.onShow(props.check as string)}>
              Show the affected files
            </button>
          ) : null}
        </span>
      ) : null}
    </li>
  );
}

export function ChecksGlance(props: { stats: GlanceStats; onShow(id: string): void; onReclaim(): void }) {
  const { notes, history } = props.stats;
  const broken = n(props.stats.brokenLinks);
  const empty = n(notes?.empty);
  const orphanBytes = n(history?.orphanBytes);
  return (
    <section className="settings-section checks-glance" aria-labelledby="checks-glance-heading">
      <h3 id="checks-glance-heading">Channel at a glance</h3>
      <ul className="glance-tiles">
        <Tile label="Notes" value={`${n(notes?.count)} · ${formatSize(n(notes?.bytes))}`} onShow={props.onShow} />
        <Tile
          label="Links"
          value={String(n(props.stats.links))}
          flag={broken > 0 ? `${broken} broken` : null}
          check="broken-links"
          onShow={props.onShow}
        />
        <Tile
          label="Empty notes"
          value={String(empty)}
          flag={empty > 0 ? "0 bytes" : null}
          check="empty-notes"
          onShow={props.onShow}
        />
        <Tile
          label="History"
          value={`${n(history?.docs)} notes · ${n(history?.updates)} updates`}
          flag={orphanBytes > 0 ? `${formatSize(orphanBytes)} reclaimable` : null}
          check="orphan-history"
          onShow={props.onShow}
        />
      </ul>
      {orphanBytes > 0 ? (
        <button type="button" onClick={props.onReclaim}>
          Reclaim
        </button>
      ) : null}
    </section>
  );
}
