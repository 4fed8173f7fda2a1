/**
 * The display-ready model of a worked-out view: plain records of cells, covers and places that
 * cross from the worker to the page and that the renderer draws without knowing the language.
 */
import type { BaseView } from "./baseView";
import { as, display, htmlToText, noteName, type Value } from "./values";

/** One cell as drawn. */
export type Cell =
  | { t: "link"; text: string; path: string | null }
  | { t: "picture"; path: string }
  | { t: "icon"; name: string }
  | { t: "list"; items: Cell[] }
  | { t: "text"; text: string };

/** The cover of a card. */
type Cover = { t: "colour"; value: string } | { t: "picture"; path: string } | { t: "blocked"; text: string };

export interface PresentedRow {
  path: string;
  name: string;
  cells: Cell[];
  cover?: Cover;
  geo?: [number, number];
  pinColour?: string;
}

export type PresentedSummary = { name: string; text: string } | null;

interface PresentedGroup {
  key: string | null;
  summaries: PresentedSummary[];
  rows: PresentedRow[];
}

/** A view as the page shows it, or the message shown in its place. */
export type PresentedView =
  | { ok: false; message: string }
  | {
      ok: true;
      view: string;
      type: string;
      views: string[];
      columns: { key: string; label: string }[];
      total: number;
      leftOut: string[];
      grouped: boolean;
      settings: Record<string, string | number | boolean>;
      summaries: PresentedSummary[];
      groups: PresentedGroup[];
    };

const PICTURE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "bmp"]);

/** Whether a text names a picture inside the channel: its path, or why not. */
function pictureTest(text: string): { path: string } | { reason: string } {
  let t = text.trim();
  if (t.startsWith("![[")) t = t.slice(3);
  else if (t.startsWith("[[")) t = t.slice(2);
  if (t.endsWith("]]")) t = t.slice(0, -2);
  const bar = t.indexOf("|");
  if (bar >= 0) t = t.slice(0, bar);
  if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(t) || t.startsWith("//") || /^(https?|ftp|data|blob|mailto):/i.test(t)) {
    return { reason: "web address" };
  }
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(t) || t.includes("\\") || t.startsWith("/") || t.includes("\u0000")) {
    return { reason: "outside the channel" };
  }
  const segments = t.split("/").filter((s) => s.length > 0);
  if (t.length === 0 || segments.length === 0 || segments.some((s) => s === "." || s === ".." || s.startsWith("."))) {
    return { reason: "outside the channel" };
  }
  const name = segments[segments.length - 1];
  const dot = name.lastIndexOf(".");
  if (dot < 0 || !PICTURE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase())) return { reason: "not a picture" };
  return { path: segments.join("/") };
}

const HEX_COLOUR = /^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

/** The cell that shows a value. */
export function cellView(value: Value, depth = 0): Cell {
  const rendered = as(value, "rendered");
  if (rendered) {
    if (rendered.as === "html") return { t: "text", text: htmlToText(rendered.text) };
    if (rendered.as === "icon") return { t: "icon", name: rendered.text.trim() };
    const test = pictureTest(rendered.text);
    return "path" in test ? { t: "picture", path: test.path } : { t: "text", text: `image not shown: ${test.reason}` };
  }
  const link = as(value, "link");
  if (link) return { t: "link", text: display(link), path: link.path };
  const file = as(value, "file");
  if (file) return { t: "link", text: noteName(file.note.path), path: file.note.path };
  if (Array.isArray(value)) {
    if (depth >= 5) return { t: "text", text: display(value) };
    return { t: "list", items: value.map((item) => cellView(item, depth + 1)) };
  }
  return { t: "text", text: display(value) };
}

/** The cover a card's `image` value gives, if any. */
export function coverView(value: Value): Cover | undefined {
  const link = as(value, "link");
  const source = link ? link.target : typeof value === "string" && value.trim() !== "" ? value.trim() : null;
  if (source === null) return undefined;
  if (HEX_COLOUR.test(source)) return { t: "colour", value: source };
  const test = pictureTest(source);
  if ("path" in test) return { t: "picture", path: test.path };
  if (test.reason === "not a picture") return undefined;
  return { t: "blocked", text: `image not shown: ${test.reason}` };
}

const coordinate = (v: Value): number | undefined => {
  if (typeof v === "number") return v;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v.trim());
    return Number.isNaN(n) ? undefined : n;
  }
  return undefined;
};

/** A place from "lat,lng" or a list of two numbers, or undefined when it is not one. */
export function parseGeo(value: Value): [number, number] | undefined {
  let parts: Value[] | undefined;
  if (typeof value === "string") parts = value.split(",");
  else if (Array.isArray(value)) parts = value;
  if (!parts || parts.length !== 2) return undefined;
  const lat = coordinate(parts[0]);
  const lng = coordinate(parts[1]);
  if (lat === undefined || lng === undefined || !Number.isFinite(lat) || !Number.isFinite(lng)) return undefined;
  return Math.abs(lat) <= 90 && Math.abs(lng) <= 180 ? [lat, lng] : undefined;
}

function pinColourOf(value: Value): string | undefined {
  if (typeof value !== "string") return undefined;
  const t = value.trim();
  if (HEX_COLOUR.test(t) || /^(rgb|rgba|hsl|hsla)\([0-9.%\s,/-]*\)$/i.test(t) || /^[A-Za-z]{3,20}$/.test(t)) return t;
  return undefined;
}

function summaryText(value: Value): string {
  if (typeof value === "number" && Number.isFinite(value) && !Number.isInteger(value)) {
    return String(Math.round(value * 100) / 100);
  }
  return display(value);
}

/** Turns a worked-out view into what the page draws. */
export function present(view: BaseView): PresentedView {
  if (!view.ok) return { ok: false, message: view.message };
  const summariesOf = (s: Record<string, { name: string; value: Value }>): PresentedSummary[] =>
    view.columns.map(({ key }) => (s[key] ? { name: s[key].name, text: summaryText(s[key].value) } : null));
  const rowOf = (row: (typeof view.rows)[number]): PresentedRow => {
    const name = noteName(row.path);
    const out: PresentedRow = {
      path: row.path,
      name,
      cells: view.columns.map(({ key }) =>
        key === "file.name" ? { t: "link", text: name, path: row.path } : cellView(row.cells[key] ?? null),
      ),
    };
    if (view.type === "cards" && "image" in row.media) {
      const cover = coverView(row.media.image);
      if (cover) out.cover = cover;
    }
    if (view.type === "map") {
      const geo = parseGeo(row.media.coordinates ?? null);
      if (geo) out.geo = geo;
      const colour = pinColourOf(row.media.markerColor ?? null);
      if (colour) out.pinColour = colour;
    }
    return out;
  };
  return {
    ok: true,
    view: view.view,
    type: view.type,
    views: view.views,
    columns: view.columns,
    total: view.rows.length,
    leftOut: view.leftOut,
    grouped: view.grouped,
    settings: view.settings,
    summaries: summariesOf(view.summaries),
    groups: view.groups.map((g) => ({
      key: g.key === null ? null : display(g.key),
      summaries: summariesOf(g.summaries),
      rows: g.rows.map(rowOf),
    })),
  };
}
