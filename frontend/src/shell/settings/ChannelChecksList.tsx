/**
 * The list of the channel's checks: the summary head with "Run again", one row per check grouped in
 * the group order, the opened row's texts and items with their actions, and the ignored checks.
 * It holds only which row is open; the report, the ignore list and every action are its caller's.
 */
import { useEffect, useRef, useState } from "react";
import {
  BULK_LABELS,
  CHECKS,
  GROUPS,
  ITEM_ACTION_LABELS,
  firstSentence,
  formatSize,
  itemActions,
  itemsNote,
  rowState,
  shortenPath,
  summarize,
  type BulkAction,
  type CheckDef,
  type CheckItem,
  type CheckReport,
  type CheckResult,
  type ItemAction,
} from "./channelChecks";

export interface CheckHandlers {
  item(check: CheckDef, item: CheckItem, action: ItemAction): void;
  bulk(action: BulkAction): void;
}

export interface FocusRequest {
  id: string;
  nonce: number;
}

const IGNORE_TIP = "Stop showing this check for this channel on this computer. It waits in the Ignored list.";
const SHARED_MARK = "Changes the copy everyone shares";

function Glyph({ check, result }: { check: CheckDef; result: CheckResult | undefined }) {
  const state = rowState(result);
  if (state === "not-run") return <span className="check-glyph check-not-run">Not run</span>;
  if (state === "passed")
    return (
      <span className="check-glyph check-passed" role="img" aria-label="Passed">
        ✓
      </span>
    );
  return <span className="check-glyph check-badge">{check.severity === "error" ? "Error" : "Warning"}</span>;
}

const rowTone = (check: CheckDef, result: CheckResult | undefined) => {
  const state = rowState(result);
  if (state === "not-run") return "muted";
  if (state === "passed") return "good";
  return check.severity === "error" ? "bad" : "warn";
};

function ItemRow(props: { check: CheckDef; item: CheckItem; handlers: CheckHandlers }) {
  const { check, item } = props;
  return (
    <li className="check-item">
      <span className="check-item-path" title={item.path}>
        {shortenPath(item.path)}
      </span>
      {item.detail !== null ? <span className="check-item-detail">{item.detail}</span> : null}
      {item.bytes !== null && item.bytes > 0 ? <span className="check-item-size">{formatSize(item.bytes)}</span> : null}
      <span className="check-item-actions">
        {itemActions(check, item).map((action) => (
          <button
            key={action}
            type="button"
            aria-label={`${ITEM_ACTION_LABELS[action]} ${item.path}`}
            onClick={() => props.handlers.item(check, item, action)}
          >
            {ITEM_ACTION_LABELS[action]}
            {action === "reset-history" ? <span className="check-shared-mark"> · {SHARED_MARK}</span> : null}
          </button>
        ))}
      </span>
    </li>
  );
}

function CheckRow(props: {
  check: CheckDef;
  result: CheckResult | undefined;
  open: boolean;
  onToggle(): void;
  onIgnore(): void;
  handlers: CheckHandlers;
  rowRef(element: HTMLLIElement | null): void;
}) {
  const { check, result, open } = props;
  const failing = result !== undefined && rowState(result) === "failing";
  const bodyId = `check-body-${check.id}`;
  const size = check.sized && result?.bytes !== null && result?.bytes !== undefined && result.bytes > 0;
  const title = (
    <>
      <Glyph check={check} result={result} />
      <span className="check-label" title={check.looksFor}>
        {check.label}
      </span>
      {failing ? (
        <>
          <span className="check-count">{result.count}</span>
          {size ? <span className="check-size">{formatSize(result.bytes ?? 0)}</span> : null}
          {!open ? <span className="check-why-line">{firstSentence(check.why)}</span> : null}
          <span className="check-chevron" aria-hidden="true">
            {open ? "▾" : "▸"}
          </span>
        </>
      ) : null}
    </>
  );
  const note = failing ? itemsNote(result) : null;
  return (
    <li ref={props.rowRef} className={`check-row tone-${rowTone(check, result)}`} data-check={check.id}>
      <div className="check-row-head">
        {failing ? (
          <button
            type="button"
            className="check-toggle"
            aria-expanded={open}
            aria-controls={open ? bodyId : undefined}
            onClick={props.onToggle}
          >
            {title}
          </button>
        ) : (
          <span className="check-toggle">{title}</span>
        )}
        {failing && check.bulk ? (
          <button type="button" onClick={() => props.handlers.bulk(check.bulk as BulkAction)}>
            {BULK_LABELS[check.bulk]}
          </button>
        ) : null}
        {failing ? (
          <button type="button" title={IGNORE_TIP} aria-label={`Ignore ${check.label}`} onClick={props.onIgnore}>
            Ignore
          </button>
        ) : null}
      </div>
      {failing && open ? (
        <div className="check-body" id={bodyId}>
          <p>{check.why}</p>
          <h5>What to do</h5>
          <ol>
            {check.fixes.map((fix) => (
              <li key={fix}>{fix}</li>
            ))}
          </ol>
          {note?.before ? <p className="check-note">{note.before}</p> : null}
          <ul className="check-items" aria-label={`${check.label}: files`}>
            {result.items.map((item, i) => (
              <ItemRow key={`${item.path}:${i}`} check={check} item={item} handlers={props.handlers} />
            ))}
          </ul>
          {note?.after ? <p className="check-note">{note.after}</p> : null}
        </div>
      ) : null}
    </li>
  );
}

/** The control of the checks list that had the keyboard: its check and, for an item's, the item's place. */
interface HeldFocus {
  element: Element;
  check: string;
  item: number | null;
}

/**
 * Where the keyboard goes when its control left the list: the same place's item (else the one
 * before it), else the check's own row, else "Run again".
 */
function nearestControl(list: HTMLElement | null, row: HTMLElement | undefined, item: number | null) {
  const items = row?.querySelectorAll(".check-item") ?? [];
  const at = item === null ? undefined : (items[Math.min(item, items.length - 1)] as HTMLElement | undefined);
  return (
    at?.querySelector<HTMLElement>("button") ??
    row?.querySelector<HTMLElement>("button") ??
    list?.querySelector<HTMLElement>(".checks-head button") ??
    null
  );
}

export function ChannelChecksList(props: {
  report: CheckReport | null;
  loading: boolean;
  handlers: CheckHandlers;
  onRerun(): void;
  ignored: string[];
  onIgnore(id: string): void;
  onRestore(id: string): void;
  focus?: FocusRequest | null;
}) {
  const { report, focus } = props;
  const [openId, setOpenId] = useState<string | null>(null);
  const rows = useRef(new Map<string, HTMLLIElement>());
  const list = useRef<HTMLDivElement>(null);
  const held = useRef<HeldFocus | null>(null);
  // A control that goes with what it acted on (an item deleted, a check that now passes or is
  // ignored) leaves the keyboard at the nearest control still there, not on the page's body.
  useEffect(() => {
    const lost = held.current;
    if (lost === null || lost.element.isConnected) return;
    if (document.activeElement !== null && document.activeElement !== document.body) return;
    held.current = null;
    nearestControl(list.current, rows.current.get(lost.check), lost.item)?.focus();
  });
  useEffect(() => {
    if (!focus) return;
    setOpenId(focus.id);
    // The row opens on this render; it is scrolled to once it has its full height.
    requestAnimationFrame(() => rows.current.get(focus.id)?.scrollIntoView({ block: "center" }));
  }, [focus]);

  if (report === null) {
    if (props.loading)
      return (
        <ul className="check-rows" aria-hidden="true">
          {Array.from({ length: 6 }, (_, i) => (
            <li key={i} className="check-row check-skeleton" />
          ))}
        </ul>
      );
    return <p className="muted">Checks are not available for this channel.</p>;
  }

  const byId = new Map(report.results.map((r) => [r.id, r]));
  const ignored = new Set(props.ignored);
  const hidden = (check: CheckDef) => ignored.has(check.id) && rowState(byId.get(check.id)) === "failing";
  const summary = summarize(report, ignored);
  const ignoredRows = CHECKS.filter(hidden);
  return (
    <div
      className="checks"
      ref={list}
      onFocus={(event) => {
        const row = event.target.closest<HTMLElement>(".check-row");
        const item = event.target.closest(".check-item");
        held.current =
          row?.dataset.check === undefined
            ? null
            : {
                element: event.target,
                check: row.dataset.check,
                item: item === null ? null : [...(item.parentElement?.children ?? [])].indexOf(item),
              };
      }}
    >
      <div className={`checks-head tone-${summary.tone}`}>
        <strong className="checks-headline">{summary.headline}</strong>
        <button type="button" onClick={props.onRerun} disabled={props.loading}>
          Run again
        </button>
      </div>
      {GROUPS.map((group) => {
        const checks = CHECKS.filter((c) => c.group === group.id && !hidden(c));
        if (checks.length === 0) return null;
        return (
          <section key={group.id} className="checks-group" aria-labelledby={`checks-group-${group.id}`}>
            <h4 id={`checks-group-${group.id}`}>{group.label}</h4>
            <ul className="check-rows">
              {checks.map((check) => (
                <CheckRow
                  key={check.id}
                  check={check}
                  result={byId.get(check.id)}
                  open={openId === check.id}
                  onToggle={() => setOpenId(openId === check.id ? null : check.id)}
                  onIgnore={() => props.onIgnore(check.id)}
                  handlers={props.handlers}
                  rowRef={(element) => {
                    if (element) rows.current.set(check.id, element);
                    else rows.current.delete(check.id);
                  }}
                />
              ))}
            </ul>
          </section>
        );
      })}
      {ignoredRows.length > 0 ? (
        <details className="checks-ignored">
          <summary>Ignored · {ignoredRows.length}</summary>
          <ul>
            {ignoredRows.map((check) => (
              <li key={check.id}>
                <span>{check.label}</span> <span className="check-count">{byId.get(check.id)?.count ?? 0}</span>{" "}
                <button
                  type="button"
                  aria-label={`Show ${check.label} again`}
                  onClick={() => props.onRestore(check.id)}
                >
                  Show again
                </button>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </div>
  );
}
