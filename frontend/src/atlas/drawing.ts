/**
 * What the atlas stage draws at one zoom: the scene's items with the circles opened by zooming
 * in, where each stands on screen, and the canvas layer of dots.
 */
import type { AtlasNode, AtlasTree } from "./atlasTree";
import type { Offset } from "./navigation";
import type { Mode } from "./atlasMode";
import { openedChildren, type Scene, type SceneCircle, type SceneChip, type Transform } from "./scenes";

export const BRANCH_TOKENS = ["--at-lv", "--at-teal", "--at-gold", "--at-coral", "--at-violet", "--at-muted"];
const FALLBACK = "#c3b1ec";

let palette: string[] | null = null;
let watching = false;

/** The colours of the six branches, read from the page's style; dropped when the theme changes. */
export function branchColours(): string[] {
  if (palette !== null) return palette;
  const style = getComputedStyle(document.documentElement);
  palette = BRANCH_TOKENS.map((t) => style.getPropertyValue(t).trim() || FALLBACK);
  if (!watching && typeof MutationObserver !== "undefined") {
    watching = true;
    new MutationObserver(() => (palette = null)).observe(document.documentElement, {
      attributes: true,
      attributeFilter: ["data-theme"],
    });
  }
  return palette;
}

export const colourOf = (node: AtlasNode) => branchColours()[node.colour % 6];

/** A circle as drawn: the scene's or one opened inside another, at its place after moves. */
export interface DrawnCircle extends SceneCircle {
  /** How many opened circles it lies in. */
  nest: number;
  /** How far open it is (0 closed, 1 open). */
  open: number;
  /** How far it has faded in: the product of the openness of the circles it lies in. */
  alpha: number;
}

export interface DrawnDot extends SceneChip {
  nest: number;
  alpha: number;
}

/** Opening and closing fade over this long. */
export const OPEN_FADE_MS = 180;

/** Where each place circle's fade stands: towards open (1) or closed (0), from `from` since `at`. */
const openState = new Map<string, { target: 0 | 1; from: number; at: number }>();

/**
 * How far open a place circle is at `now`: it heads open above 110 px in radius on screen and
 * closed below 90 (between, it keeps its way), fading over 180 ms unless `instant`.
 */
export function openness(id: string, screenR: number, now: number, instant: boolean): number {
  const was = openState.get(id) ?? { target: 0 as const, from: 0, at: -Infinity };
  // A fade turned midway goes back at the same pace.
  const value = (s: typeof was) => {
    if (instant) return s.target;
    const gone = Math.max(0, now - s.at) / OPEN_FADE_MS;
    return s.target === 1 ? Math.min(1, s.from + gone) : Math.max(0, s.from - gone);
  };
  const target = screenR > 110 ? 1 : screenR < 90 ? 0 : was.target;
  if (target === was.target) return value(was);
  const turned = { target, from: value(was), at: now };
  openState.set(id, turned);
  return value(turned);
}

/** The moment of a drawing and whether fades are skipped (reduced motion). */
export interface Clock {
  now: number;
  instant: boolean;
}

/** The seeded generator of a circle's dots. */
export function dotSeed(id: string): () => number {
  let seed = 7;
  for (let i = 0; i < id.length; i++) seed = (seed * 31 + id.charCodeAt(i)) % 2147483647;
  if (seed === 0) seed = 1;
  return () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };
}

export const dotCount = (notes: number) => Math.min(70, Math.max(4, Math.round(3 * Math.sqrt(notes))));

/**
 * The circles and dots drawn at transform `t`: the scene's, moved by the offsets, and the children
 * of every place circle open on screen (over 110 px in radius; closed again under 90), faded in
 * by how far it is open. `fading` says whether a circle is still between open and closed.
 */
export function drawnItems(
  tree: AtlasTree,
  scene: Scene,
  t: Transform,
  offsets: Readonly<Record<string, Offset>>,
  clock: Clock,
): { circles: DrawnCircle[]; dots: DrawnDot[]; fading: boolean } {
  const circles: DrawnCircle[] = [];
  const dots: DrawnDot[] = scene.dots.map((d) => ({ ...d, nest: 0, alpha: 1 }));
  let fading = false;
  const moved = (c: SceneCircle, dx: number, dy: number): SceneCircle => {
    const o = offsets[c.id];
    return o || dx || dy ? { ...c, x: c.x + dx + (o?.dx ?? 0), y: c.y + dy + (o?.dy ?? 0) } : c;
  };
  const ringShift = new Map<string, Offset>();
  for (const c of scene.circles) if (c.role === "ring" && offsets[c.id]) ringShift.set(c.id, offsets[c.id]);
  const visit = (c: SceneCircle, nest: number, dx: number, dy: number, alpha: number) => {
    const placed = moved(c, dx, dy);
    const screenR = placed.r * t.k;
    let open = 0;
    if (c.role === "place" && tree.full && c.node.kids.length > 0 && !c.node.fog && !c.node.notHere) {
      open = openness(c.id, screenR, clock.now, clock.instant);
      // Still on its way, which includes the first moment of an opening (0 headed for 1).
      if (open !== (openState.get(c.id)?.target ?? 0)) fading = true;
    }
    circles.push({ ...placed, nest, open, alpha });
    if (open === 0) return;
    const sx = placed.x - c.x;
    const sy = placed.y - c.y;
    const inner = alpha * open;
    for (const kid of openedChildren(tree, c)) {
      if (kid.node.type === "n")
        dots.push({ id: kid.id, node: kid.node, x: kid.x + sx, y: kid.y + sy, r: kid.r, nest: nest + 1, alpha: inner });
      else visit(kid, nest + 1, sx, sy, inner);
    }
  };
  for (const c of scene.circles) {
    const shift = c.inside !== null ? ringShift.get(c.inside) : undefined;
    visit(c, 0, shift?.dx ?? 0, shift?.dy ?? 0, 1);
  }
  return { circles, dots, fading };
}

const onScreen = (x: number, y: number, r: number, w: number, h: number) =>
  x + r > -40 && y + r > -40 && x - r < w + 40 && y - r < h + 40;

export interface CanvasLook {
  mode: Mode;
  /** The items linked to the pinned or hovered one, with it; null when nothing is. */
  hot: ReadonlySet<string> | null;
  active: string | null;
  healthMax: number;
}

/** Draws the dots of closed place circles, the note dots and the health discs on the canvas. */
export function drawCanvas(
  ctx: CanvasRenderingContext2D,
  scene: Scene,
  items: { circles: DrawnCircle[]; dots: DrawnDot[] },
  t: Transform,
  look: CanvasLook,
  ratio: number,
) {
  const { width: w, height: h } = scene;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const faded = (id: string) => look.hot !== null && !look.hot.has(id);
  for (const c of items.circles) {
    if (c.role !== "place" || c.node.fog || c.node.notHere) continue;
    const x = c.x * t.k + t.x;
    const y = c.y * t.k + t.y;
    const r = c.r * t.k;
    if (!onScreen(x, y, r, w, h)) continue;
    const colour = colourOf(c.node);
    const shown = (faded(c.id) ? 0.4 : 1) * c.alpha;
    ctx.globalAlpha = shown;
    if (c.open < 1 && c.node.tot > 0) {
      const dotsShown = shown * (1 - c.open);
      const next = dotSeed(c.id);
      const n = dotCount(c.node.tot);
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.lineWidth = 0.7;
      const pts: [number, number, number][] = [];
      for (let i = 0; i < n; i++) {
        const a = 6.283 * next();
        const d = Math.sqrt(next()) * 0.82 * r;
        pts.push([x + Math.cos(a) * d, y + Math.sin(a) * d, 1.2 + 1.5 * next()]);
      }
      ctx.globalAlpha = dotsShown * 0.16;
      ctx.beginPath();
      for (const [px, py] of pts) {
        ctx.moveTo(x, y);
        ctx.lineTo(px, py);
      }
      ctx.stroke();
      ctx.globalAlpha = dotsShown * 0.85;
      ctx.beginPath();
      for (const [px, py, pr] of pts) {
        ctx.moveTo(px + pr, py);
        ctx.arc(px, py, pr, 0, 6.283);
      }
      ctx.fill();
      const lit = look.active === c.id;
      const hub = lit ? Math.min(8, Math.max(4, 0.1 * r + 2)) : Math.min(6, Math.max(2.5, 0.1 * r));
      ctx.globalAlpha = dotsShown;
      ctx.beginPath();
      ctx.arc(x, y, hub, 0, 6.283);
      ctx.fill();
    }
    if (look.mode === "health" && look.healthMax > 0 && c.node.br + c.node.am > 0) {
      ctx.globalAlpha = 0.55 * c.alpha;
      ctx.fillStyle = branchColours()[3];
      ctx.beginPath();
      ctx.arc(x, y, Math.max(3, r * Math.sqrt(Math.min(1, (c.node.br + c.node.am) / look.healthMax))), 0, 6.283);
      ctx.fill();
    }
  }
  // The chips' dots: radius 5 at 0.6.
  for (const chip of scene.chips) {
    const x = chip.x * t.k + t.x;
    const y = chip.y * t.k + t.y;
    if (!onScreen(x, y, 5, w, h)) continue;
    ctx.globalAlpha = (faded(chip.id) ? 0.4 : 1) * 0.6;
    ctx.fillStyle = colourOf(chip.node);
    ctx.beginPath();
    ctx.arc(x, y, look.active === chip.id ? 6 : 5, 0, 6.283);
    ctx.fill();
  }
  // Note dots, batched by colour and look.
  const batches = new Map<string, [number, number, number][]>();
  for (const d of items.dots) {
    const x = d.x * t.k + t.x;
    const y = d.y * t.k + t.y;
    if (!onScreen(x, y, 4, w, h)) continue;
    const lit = look.active === d.id;
    let alpha = (faded(d.id) ? 0.4 : 1) * d.alpha;
    let colour = colourOf(d.node);
    if (look.mode === "health" && d.node.br + d.node.am === 0) alpha *= 0.35;
    if (look.mode === "reach") {
      if (d.node.cf > 0) colour = branchColours()[3];
      else alpha *= 0.35;
    }
    const key = `${colour}|${alpha}`;
    let batch = batches.get(key);
    if (batch === undefined) batches.set(key, (batch = []));
    batch.push([x, y, lit ? 4.1 : 2.6]);
  }
  for (const [key, batch] of batches) {
    const [colour, alpha] = key.split("|");
    ctx.fillStyle = colour;
    ctx.globalAlpha = Number(alpha);
    ctx.beginPath();
    for (const [x, y, r] of batch) {
      ctx.moveTo(x + r, y);
      ctx.arc(x, y, r, 0, 6.283);
    }
    ctx.fill();
  }
  ctx.globalAlpha = 1;
}
