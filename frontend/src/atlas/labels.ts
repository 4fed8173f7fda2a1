/**
 * Placing the atlas's labels: each candidate takes the first of its positions that collides with
 * nothing placed before it (a 2 px margin), in the order of their kinds and then by weight; a label
 * that fits nowhere is left out. Chip names are always placed.
 */

export type LabelKind = "chip" | "wsName" | "role" | "name" | "hotNote" | "sub" | "note";

export interface LabelCandidate {
  id: string;
  kind: LabelKind;
  text: string;
  x: number;
  /** Baselines to try, best first. */
  ys: number[];
  size: number;
  bold: boolean;
  anchor: "start" | "middle";
  weight: number;
  /** Shorter forms tried at the first position (workspace names). */
  shorter?: string[];
  /** The candidate whose position this one follows (a role line its workspace name). */
  follows?: string;
  /** The candidate without which this one is not shown, wherever that one is placed (a circle's sub-line its name). */
  needs?: string;
}

export interface PlacedLabel {
  id: string;
  kind: LabelKind;
  text: string;
  x: number;
  y: number;
  size: number;
  bold: boolean;
  anchor: "start" | "middle";
}

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  owner: string;
}

const ORDER: LabelKind[] = ["chip", "wsName", "role", "name", "hotNote", "sub", "note"];

// Widths measured in the page's body font, by size, weight and text; estimated where nothing can
// measure (length × size × 0.64 bold, 0.58 otherwise).
let measurer: CanvasRenderingContext2D | null | undefined;
let family = "sans-serif";
const widths = new Map<string, number>();

function measuredWidth(text: string, size: number, bold: boolean): number | null {
  if (measurer === undefined) {
    try {
      measurer = document.createElement("canvas").getContext("2d");
      family = getComputedStyle(document.documentElement).getPropertyValue("--font-body").trim() || family;
    } catch {
      measurer = null;
    }
  }
  if (measurer === null) return null;
  const key = `${bold ? 1 : 0}|${size}|${text}`;
  const known = widths.get(key);
  if (known !== undefined) return known;
  measurer.font = `${bold ? 700 : 400} ${size}px ${family}`;
  const width = measurer.measureText(text).width;
  if (widths.size > 20_000) widths.clear();
  widths.set(key, width);
  return width;
}

/** Forgets the measured widths (the page's fonts have arrived, or the font changed). */
export function remeasureLabels(): void {
  widths.clear();
  measurer = undefined;
}

export const labelWidth = (text: string, size: number, bold: boolean) =>
  measuredWidth(text, size, bold) ?? text.length * size * (bold ? 0.64 : 0.58);

const hits = (a: Box, b: Box) => a.x0 < b.x1 + 2 && b.x0 < a.x1 + 2 && a.y0 < b.y1 + 2 && b.y0 < a.y1 + 2;

/** The shorter forms of a workspace name: its first 60% and 40%, at least 6 characters, with "…". */
export function shorterForms(name: string): string[] {
  const forms: string[] = [];
  for (const share of [0.6, 0.4]) {
    const n = Math.max(6, Math.round(name.length * share));
    if (n < name.length - 1) forms.push(`${name.slice(0, n)}…`);
  }
  return forms;
}

/** Cuts a label to the stage's width less 8, one character at a time before its " · " part. */
function fitWidth(text: string, size: number, bold: boolean, width: number): string {
  let out = text;
  while (labelWidth(out, size, bold) > width - 8 && out.length > 2) {
    const dot = out.indexOf(" · ");
    const head = dot >= 0 ? out.slice(0, dot) : out;
    const tail = dot >= 0 ? out.slice(dot) : "";
    const bare = head.endsWith("…") ? head.slice(0, -1) : head;
    if (bare.length <= 1) {
      out = `${out.slice(0, -2)}…`;
      continue;
    }
    out = `${bare.slice(0, -1)}…${tail}`;
  }
  return out;
}

/**
 * Places the candidates on a stage `width` wide; `reserved` are boxes that dots, hubs and ports
 * keep free.
 */
export function placeLabels(
  candidates: LabelCandidate[],
  width: number,
  reserved: { x: number; y: number; r: number; id: string }[],
): PlacedLabel[] {
  const boxes: Box[] = reserved.map((r) => ({
    x0: r.x - r.r,
    y0: r.y - r.r,
    x1: r.x + r.r,
    y1: r.y + r.r,
    owner: r.id,
  }));
  const sorted = [...candidates].sort(
    (a, b) =>
      ORDER.indexOf(a.kind) - ORDER.indexOf(b.kind) || b.weight - a.weight || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  const placed: PlacedLabel[] = [];
  const shift = new Map<string, number | null>();
  const boxOf = (text: string, c: LabelCandidate, y: number): Box & { x: number } => {
    const w = labelWidth(text, c.size, c.bold);
    let x0 = c.anchor === "middle" ? c.x - w / 2 : c.x;
    x0 = Math.min(Math.max(x0, 4), width - 4 - w);
    const x = c.anchor === "middle" ? x0 + w / 2 : x0;
    return { x0, y0: y - 0.95 * c.size, x1: x0 + w, y1: y + 0.3 * c.size, owner: c.id, x };
  };
  const free = (box: Box, c: LabelCandidate) =>
    !boxes.some((b) => {
      if (!hits(b, box)) return false;
      // A workspace name and its own role line never block each other, nor an item its own label.
      if (b.owner === box.owner) return false;
      if (b.owner === (c.follows ?? c.needs)) return false;
      return !(c.kind === "wsName" && b.owner === `${c.id}:role`);
    });
  for (const c of sorted) {
    const text = fitWidth(c.text, c.size, c.bold, width);
    let tries: { text: string; y: number }[] = c.ys.map((y) => ({ text, y }));
    if (c.follows !== undefined) {
      const moved = shift.get(c.follows);
      if (moved === null || moved === undefined) continue;
      tries = [{ text, y: c.ys[0] + moved }];
    }
    if (c.needs !== undefined && (shift.get(c.needs) ?? null) === null) continue;
    if (c.shorter) tries.push(...c.shorter.map((s) => ({ text: fitWidth(s, c.size, c.bold, width), y: c.ys[0] })));
    let done = false;
    for (const t of tries) {
      const box = boxOf(t.text, c, t.y);
      if (c.kind !== "chip" && !free(box, c)) continue;
      boxes.push(box);
      placed.push({
        id: c.id,
        kind: c.kind,
        text: t.text,
        x: box.x,
        y: t.y,
        size: c.size,
        bold: c.bold,
        anchor: c.anchor,
      });
      shift.set(c.id, t.y - c.ys[0]);
      done = true;
      break;
    }
    if (!done) shift.set(c.id, null);
  }
  return placed;
}
