/**
 * Drawing a presented view into a host element as a table, list, kanban board, cards or map, with
 * at most 500 rows. Plain DOM, so the same code serves the editor's embeds and the Base page.
 */
import type { Cell, PresentedRow, PresentedSummary, PresentedView } from "./present";
import { el, noteLink, runCleanups, type RenderOptions } from "./baseDom";
import { renderMapView } from "./mapView";
import { glyphOf, glyphSvg } from "../rules/glyphs";
import "./bases.css";

export type { RenderOptions } from "./baseDom";

/** The display text of a cell. */
function cellText(cell: Cell): string {
  switch (cell.t) {
    case "link":
    case "text":
      return cell.text;
    case "picture":
      return cell.path;
    case "icon":
      return cell.name;
    case "list":
      return cell.items.map(cellText).join(", ");
  }
}

/** The most rows drawn for one view. */
const MAX_DRAWN_ROWS = 500;

const isEmptyCell = (cell: Cell) => (cell.t === "list" ? cell.items.length === 0 : cellText(cell) === "");

function cellNode(cell: Cell, opts: RenderOptions, inList = false): Node {
  switch (cell.t) {
    case "link":
      return noteLink(cell.text, cell.path, opts, inList ? " cm-base-item" : "");
    case "picture": {
      if (!opts.asset) return document.createTextNode("image not shown here");
      const img = el("img", "cm-base-picture");
      img.alt = "";
      img.loading = "lazy";
      img.src = opts.asset(cell.path);
      return img;
    }
    case "icon": {
      // An icon the channel glyph set lacks shows its name.
      const glyph = glyphOf(cell.name);
      return glyph ? glyphSvg(document, glyph, "cm-base-icon") : document.createTextNode(cell.name);
    }
    case "list": {
      const span = el("span");
      cell.items.forEach((item, i) => {
        if (i > 0) span.append(", ");
        span.append(cellNode(item, opts, true));
      });
      return span;
    }
    case "text":
      return document.createTextNode(cell.text);
  }
}

type Shown = Extract<PresentedView, { ok: true }>;

function rowTitle(view: Shown, row: PresentedRow, opts: RenderOptions): Node {
  const first = view.columns[0];
  const text = first && first.key !== "file.name" && row.cells[0] ? cellText(row.cells[0]) : "";
  return noteLink(text !== "" ? text : row.name, row.path, opts);
}

function otherColumns(view: Shown, row: PresentedRow): { label: string; cell: Cell }[] {
  return view.columns
    .map((c, i) => ({ label: c.label, cell: row.cells[i] }))
    .filter((c, i) => i > 0 && c.cell && !isEmptyCell(c.cell));
}

/** The groups with their rows cut so that at most 500 rows are drawn in all. */
function drawnGroups(view: Shown): { key: string | null; summaries: PresentedSummary[]; rows: PresentedRow[] }[] {
  let left = MAX_DRAWN_ROWS;
  return view.groups.map((g) => {
    const rows = g.rows.slice(0, Math.max(0, left));
    left -= rows.length;
    return { ...g, rows };
  });
}

function summaryCell(summary: PresentedSummary, tag: "td" | "th" = "td"): HTMLElement {
  const cell = el(tag, "cm-base-summary");
  if (summary)
    cell.append(
      el("span", "cm-base-summary-name", summary.name),
      " ",
      el("span", "cm-base-summary-value", summary.text),
    );
  return cell;
}

function renderTable(view: Shown, groups: ReturnType<typeof drawnGroups>, opts: RenderOptions): HTMLElement {
  const scroll = el("div", "cm-base-scroll");
  const table = el("table", "cm-base-table");
  const columns = view.columns.length ? view.columns : [{ key: "file.name", label: "Name" }];
  const head = el("thead");
  const headRow = el("tr");
  for (const c of columns) headRow.append(el("th", undefined, c.label));
  head.append(headRow);
  const body = el("tbody");
  const anySummary = (list: PresentedSummary[]) => list.some((s) => s !== null);
  for (const group of groups) {
    if (view.grouped) {
      const tr = el("tr", "cm-base-group");
      const th = el("th", undefined, group.key ?? "None");
      th.colSpan = columns.length;
      th.scope = "rowgroup";
      tr.append(th);
      body.append(tr);
      if (anySummary(group.summaries)) {
        const sr = el("tr", "cm-base-group-summary");
        for (const s of group.summaries) sr.append(summaryCell(s));
        body.append(sr);
      }
    }
    for (const row of group.rows) {
      const tr = el("tr");
      const cells: Cell[] = view.columns.length ? row.cells : [{ t: "link", text: row.name, path: row.path }];
      for (const cell of cells) {
        const td = el("td");
        if (cell.t === "text" && cell.text.length <= 20) td.className = "cm-base-short";
        td.append(cellNode(cell, opts));
        tr.append(td);
      }
      body.append(tr);
    }
  }
  table.append(head, body);
  if (anySummary(view.summaries)) {
    const foot = el("tfoot");
    const tr = el("tr");
    for (const s of view.summaries) tr.append(summaryCell(s));
    foot.append(tr);
    table.append(foot);
  }
  scroll.append(table);
  return scroll;
}

function renderList(view: Shown, groups: ReturnType<typeof drawnGroups>, opts: RenderOptions): HTMLElement {
  const wrap = el("div");
  const markers = view.settings.markers;
  const separator = typeof view.settings.separator === "string" ? view.settings.separator : ", ";
  const grouped = view.grouped && view.type !== "kanban";
  for (const group of groups) {
    if (grouped) wrap.append(el("div", "cm-base-list-group", group.key ?? "None"));
    const list = el(markers === "number" ? "ol" : "ul", "cm-base-list");
    if (markers === "none") list.classList.add("cm-base-list-plain");
    for (const row of group.rows) {
      const li = el("li");
      li.append(rowTitle(view, row, opts));
      const others = otherColumns(view, row);
      if (view.settings.indentProperties === true && others.length) {
        const props = el("ul", "cm-base-list-props");
        for (const { label, cell } of others) {
          const item = el("li", undefined, `${label}: `);
          item.append(cellNode(cell, opts, true));
          props.append(item);
        }
        li.append(props);
      } else {
        for (const { cell } of others) li.append(separator, cellNode(cell, opts, true));
      }
      list.append(li);
    }
    wrap.append(list);
  }
  return wrap;
}

function renderKanban(view: Shown, groups: ReturnType<typeof drawnGroups>, opts: RenderOptions): HTMLElement {
  const board = el("div", "cm-base-kanban");
  view.groups.forEach((full, i) => {
    const group = groups[i];
    const col = el("section", "cm-base-kanban-col");
    const head = el("header", "cm-base-kanban-head");
    head.append(
      el("span", "cm-base-kanban-name", group.key ?? "None"),
      el("span", "cm-base-kanban-count", String(full.rows.length)),
    );
    col.append(head);
    for (const row of group.rows) {
      const card = el("article", "cm-base-kanban-card");
      const title = el("div", "cm-base-kanban-title");
      title.append(rowTitle(view, row, opts));
      card.append(title);
      for (const { label, cell } of otherColumns(view, row)) {
        const prop = el("div", "cm-base-kanban-prop");
        prop.append(el("span", "cm-base-kanban-label", label), " ", cellNode(cell, opts, true));
        card.append(prop);
      }
      col.append(card);
    }
    board.append(col);
  });
  return board;
}

// The view setting that gives a cover's height for its width (its name written in two parts).
const COVER_RATIO_SETTING = "imageAs" + "pectRatio";
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

function renderCards(view: Shown, groups: ReturnType<typeof drawnGroups>, opts: RenderOptions): HTMLElement {
  const wrap = el("div");
  const size = view.settings.cardSize;
  const width = typeof size === "number" && Number.isFinite(size) ? clamp(size, 120, 600) : 200;
  const ratio = view.settings[COVER_RATIO_SETTING];
  const coverRatio = typeof ratio === "number" && Number.isFinite(ratio) ? clamp(ratio, 0.25, 4) : 1;
  const fit = view.settings.imageFit === "contain" ? "contain" : "cover";
  for (const group of groups) {
    if (view.grouped) wrap.append(el("div", "cm-base-cards-group", group.key ?? "None"));
    const grid = el("div", "cm-base-cards");
    grid.style.setProperty("--card-width", `${width}px`);
    for (const row of group.rows) {
      const card = el("article", "cm-base-card");
      if (row.cover) {
        const cover = el("div", "cm-base-card-cover");
        // The cover is `coverRatio` times as high as it is wide.
        cover.style.paddingTop = `${coverRatio * 100}%`;
        if (row.cover.t === "colour") cover.style.background = row.cover.value;
        else if (row.cover.t === "picture") {
          if (opts.asset) {
            const img = el("img");
            img.alt = "";
            img.loading = "lazy";
            img.style.objectFit = fit;
            img.src = opts.asset(row.cover.path);
            cover.append(img);
          } else cover.append(el("span", "cm-base-card-blocked", "image not shown here"));
        } else cover.append(el("span", "cm-base-card-blocked", row.cover.text));
        card.append(cover);
      }
      const title = el("div", "cm-base-card-title");
      title.append(rowTitle(view, row, opts));
      card.append(title);
      for (const { cell } of otherColumns(view, row)) {
        const prop = el("div", "cm-base-card-prop");
        prop.append(cellNode(cell, opts, true));
        card.append(prop);
      }
      grid.append(card);
    }
    wrap.append(grid);
  }
  return wrap;
}

/** Draws a presented view into `host`, replacing what was there and undoing its maps first. */
export function renderBaseView(host: HTMLElement, view: PresentedView, opts: RenderOptions): void {
  runCleanups(host);
  host.replaceChildren();
  if (!view.ok) {
    host.append(el("p", "cm-base-message", view.message));
    return;
  }
  if (view.total === 0) {
    if (view.leftOut.length === 0) host.append(el("p", "cm-base-message", "No notes match this view."));
  } else {
    const groups = drawnGroups(view);
    const drawn = groups.reduce((n, g) => n + g.rows.length, 0);
    if (view.type === "list" || (view.type === "kanban" && !view.grouped)) host.append(renderList(view, groups, opts));
    else if (view.type === "kanban") host.append(renderKanban(view, groups, opts));
    else if (view.type === "cards") host.append(renderCards(view, groups, opts));
    else if (view.type === "map") host.append(renderMapView(host, view, opts));
    else host.append(renderTable(view, groups, opts));
    if (drawn < view.total) host.append(el("p", "cm-base-note", `And ${view.total - drawn} more not shown.`));
  }
  for (const note of view.leftOut) host.append(el("p", "cm-base-note", note));
}
