/**
 * The atlas's scenes: where each circle, chip, dot, port and line of one focus stands on a stage
 * of a given size, with the zoom and pan that show the scene whole (its fit). Pure: the view draws
 * what a scene holds and moves around in it.
 */
import { hierarchy, pack, packSiblings } from "d3-hierarchy";
import { liftTo, ROOT, treeIndex, type AtlasNode, type AtlasTree } from "./atlasTree";
import type { Mode } from "./atlasMode";
import { plural } from "./atlasWords";

export interface Transform {
  k: number;
  x: number;
  y: number;
}

export type CircleRole = "ring" | "place" | "port" | "focus";

export interface SceneCircle {
  id: string;
  node: AtlasNode;
  role: CircleRole;
  x: number;
  y: number;
  r: number;
  /** The id of the circle it lies in, for circles inside a workspace ring. */
  inside: string | null;
}

/** The circle of the scene that shows `node`. */
function circleOf(
  node: AtlasNode,
  role: CircleRole,
  x: number,
  y: number,
  r: number,
  inside: string | null = null,
): SceneCircle {
  return { id: node.id, node, role, x, y, r, inside };
}

export interface SceneChip {
  id: string;
  node: AtlasNode;
  x: number;
  y: number;
  /** A dot's laid-out radius (its circle in the packing). */
  r?: number;
}

export interface SceneLine {
  from: string;
  to: string;
  count: number;
  blocked: number;
  /** Crosses between channels. */
  cross: boolean;
  /** Between two notes, or between a note and a place. */
  inner: boolean;
  quiet: boolean;
  width: number;
}

export interface Scene {
  kind: "root" | "grid" | "circle";
  focus: string;
  width: number;
  height: number;
  circles: SceneCircle[];
  chips: SceneChip[];
  /** Notes drawn as dots (the circle scene). */
  dots: SceneChip[];
  lines: SceneLine[];
  panel: { x: number; y: number; w: number; h: number } | null;
  fit: Transform;
  caption: string;
  /** The largest zoom allowed. */
  maxScale: number;
  /** The gap the layout kept between top-level circles, when not 22. */
  gap?: number;
}

const MIN_W = 320;
const MIN_H = 420;
export const GRID_MAX_NOTES = 40;

const kidsOf = (tree: AtlasTree, node: AtlasNode) =>
  node.kids.map((id) => tree.nodes.get(id)).filter((n): n is AtlasNode => n !== undefined);

/** Channels set by request and channels not here weigh as if they held 20 notes. */
const closedWeight = (n: AtlasNode) => (n.type === "ch" && (n.fog || n.notHere) ? 20 : null);

/** The role line of a workspace ring; `owned` holds the ids of the workspaces the person owns. */
export function roleLine(tree: AtlasTree, ws: AtlasNode, owned: ReadonlySet<string>): string {
  const channels = kidsOf(tree, ws).filter((c) => c.type === "ch" && !c.fog).length;
  if (ws.guest) return `Guest · ${plural(channels, "channel")} shared with you`;
  return `${ws.home ? "Home" : owned.has(ws.id) ? "Owner" : "Member"} · ${plural(channels, "channel")}`;
}

/** The zoom and pan that fit `box` into `area`, at most `cap`, centred. */
function fitBox(
  box: { x0: number; y0: number; x1: number; y1: number },
  area: { x: number; y: number; w: number; h: number },
  cap: number,
): Transform {
  const bw = Math.max(1, box.x1 - box.x0);
  const bh = Math.max(1, box.y1 - box.y0);
  const k = Math.min(cap, area.w / bw, area.h / bh);
  return {
    k,
    x: area.x + (area.w - bw * k) / 2 - box.x0 * k,
    y: area.y + (area.h - bh * k) / 2 - box.y0 * k,
  };
}

const emptyBox = () => ({ x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity });
function grow(box: ReturnType<typeof emptyBox>, x0: number, y0: number, x1: number, y1: number) {
  box.x0 = Math.min(box.x0, x0);
  box.y0 = Math.min(box.y0, y0);
  box.x1 = Math.max(box.x1, x1);
  box.y1 = Math.max(box.y1, y1);
}

/** The fit of a place's scene: its box widened by 24 sideways, 30 above and 22 below, at most 1.6. */
function placeFit(box: ReturnType<typeof emptyBox>, W: number, H: number): Transform {
  const widened = { x0: box.x0 - 24, y0: box.y0 - 30, x1: box.x1 + 24, y1: box.y1 + 22 };
  return fitBox(widened, { x: 16, y: 60, w: W - 32, h: H - 116 }, 1.6);
}

/** Pushes circles apart pairwise (at least `gap` between edges), optionally kept inside a circle. */
function relax(
  circles: { x: number; y: number; r: number }[],
  gap: number,
  passes: number,
  within?: { x: number; y: number; r: number },
) {
  for (let pass = 0; pass < passes; pass++) {
    let moved = false;
    for (let i = 0; i < circles.length; i++) {
      const a = circles[i];
      for (let j = i + 1; j < circles.length; j++) {
        const b = circles[j];
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const d = Math.hypot(dx, dy) || 0.01;
        const need = Math.max(a.r, 12) + Math.max(b.r, 12) + gap;
        if (d >= need) continue;
        const push = (need - d) / 2;
        const ux = dx / d;
        const uy = dy / d;
        a.x -= ux * push;
        a.y -= uy * push;
        b.x += ux * push;
        b.y += uy * push;
        moved = true;
      }
      if (within !== undefined) {
        const dx = a.x - within.x;
        const dy = a.y - within.y;
        const d = Math.hypot(dx, dy);
        const room = within.r - Math.max(a.r, 12) - gap;
        if (d > room && d > 0) {
          const f = Math.max(0, room) / d;
          a.x = within.x + dx * f;
          a.y = within.y + dy * f;
          moved = true;
        }
      }
    }
    if (!moved) break;
  }
}

// ---- all workspaces ----

function rootScene(tree: AtlasTree, W: number, H: number, mode: Mode): Scene {
  const root = tree.nodes.get(ROOT)!;
  const workspaces = kidsOf(tree, root);
  const weightOf = (n: AtlasNode) => closedWeight(n) ?? Math.max(n.tot, 8);
  const channelsOf = (ws: AtlasNode) => (tree.full ? kidsOf(tree, ws).filter((c) => c.type === "ch") : []);
  const raw = workspaces.map((ws) => {
    const channels = channelsOf(ws);
    return Math.max(1, channels.length > 0 ? channels.reduce((s, c) => s + weightOf(c), 0) : weightOf(ws));
  });
  const heaviest = Math.max(1, ...raw);
  type Datum = { node: AtlasNode | null; value: number; children?: Datum[] };
  const data: Datum = {
    node: null,
    value: 0,
    children: workspaces.map((ws, i) => {
      const scale = raw[i] < 0.05 * heaviest ? (0.05 * heaviest) / raw[i] : 1;
      const channels = channelsOf(ws);
      return channels.length > 0
        ? { node: ws, value: 0, children: channels.map((c) => ({ node: c, value: weightOf(c) * scale })) }
        : { node: ws, value: raw[i] * scale };
    }),
  };
  const side = 0.86 * Math.min(W, H - 70);
  const packed = pack<Datum>()
    .size([side, side])
    .padding((d) => (d.depth === 0 ? 52 : 24))(hierarchy(data).sum((d) => (d.children ? 0 : d.value)));
  const ox = (W - side) / 2;
  const oy = 60 + (H - 60 - side) / 2;
  const rings: SceneCircle[] = [];
  const inner: SceneCircle[] = [];
  for (const d of packed.children ?? []) {
    const ring = circleOf(d.data.node!, "ring", d.x + ox, d.y + oy, d.r);
    rings.push(ring);
    for (const c of d.children ?? []) inner.push(circleOf(c.data.node!, "place", c.x + ox, c.y + oy, c.r, ring.id));
  }
  // Rings far enough apart for their names.
  const reach = (c: SceneCircle) => Math.max(c.r, 6.2 * c.node.name.length) + 30;
  for (let pass = 0; pass < 240; pass++) {
    let moved = false;
    for (let i = 0; i < rings.length; i++) {
      for (let j = i + 1; j < rings.length; j++) {
        const a = rings[i];
        const b = rings[j];
        const need = Math.max(a.r + b.r + 40, Math.min(reach(a), reach(b)) + Math.max(a.r, b.r) + 24);
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const d = Math.hypot(dx, dy) || 0.01;
        if (d >= need) continue;
        const push = (need - d) / 2;
        for (const [ring, s] of [
          [a, -1],
          [b, 1],
        ] as const) {
          const mx = (s * dx * push) / d;
          const my = (s * dy * push) / d;
          ring.x += mx;
          ring.y += my;
          for (const c of inner) {
            if (c.inside !== ring.id) continue;
            c.x += mx;
            c.y += my;
          }
        }
        moved = true;
      }
    }
    if (!moved) break;
  }
  for (const ring of rings) {
    const mine = inner.filter((c) => c.inside === ring.id);
    for (const c of mine) c.r = Math.max(c.r, 12);
    relax(mine, 3, 300, ring);
  }
  relax(rings, 22, 300);
  const box = emptyBox();
  for (const c of rings) grow(box, c.x - c.r - 20, c.y - c.r - 44, c.x + c.r + 20, c.y + c.r);
  const bottom = W >= 700 ? H - 84 : H - 20;
  const fit = rings.length > 0 ? fitBox(box, { x: 12, y: 64, w: W - 24, h: bottom - 64 }, 1) : { k: 1, x: 0, y: 0 };
  return {
    kind: "root",
    focus: ROOT,
    width: W,
    height: H,
    circles: [...rings, ...inner],
    chips: [],
    dots: [],
    lines: [],
    panel: null,
    fit,
    caption:
      mode === "reach"
        ? "Dashed coral lines run into a channel set by request. Links to notes you cannot open are counted on the note, with no line."
        : "Dashed rings are workspaces where you are a guest. Dashed circles are channels set by request. Click to go down; drag to rearrange.",
    maxScale: 0,
  };
}

// ---- one place ----

/** Whether an item can be gone into. */
export const enterable = (n: AtlasNode) => n.type !== "n" && !n.fog && !n.notHere && (n.kids.length > 0 || n.tot > 0);

/**
 * The places outside the focus that lines may run to: every other channel, and inside a folder the
 * folders and notes beside it and beside each folder above it up to the channel, so that a link to
 * a note lying directly in the channel (or in a folder on the way) draws to that note.
 */
function outsidePlaces(tree: AtlasTree, focus: AtlasNode): AtlasNode[] {
  const ancestors = new Set<string>();
  for (let n: AtlasNode | undefined = focus; n !== undefined; n = n.parent ? tree.nodes.get(n.parent) : undefined)
    ancestors.add(n.id);
  const kids = new Set(focus.kids);
  const out: AtlasNode[] = [];
  for (const n of tree.nodes.values()) {
    if (n.type === "ch" && !ancestors.has(n.id) && !kids.has(n.id)) out.push(n);
  }
  for (let n: AtlasNode | undefined = focus; n !== undefined && n.type === "f"; n = tree.nodes.get(n.parent ?? "")) {
    const parent = tree.nodes.get(n.parent ?? "");
    for (const s of parent ? kidsOf(tree, parent) : []) {
      if (s.id !== n.id && (s.type === "f" || s.type === "n")) out.push(s);
    }
  }
  return out;
}

/** Each link moved to the nearest shown ancestor of each end; counts added up per pair. */
function gatherLines(tree: AtlasTree, shown: ReadonlySet<string>, kids: ReadonlySet<string> | null): SceneLine[] {
  const index = treeIndex(tree);
  const lift = liftTo(index, shown);
  const kidMark = kids === null ? null : new Set([...kids].map((id) => index.pos.get(id) ?? -1));
  const n = index.ids.length;
  const pairs = new Map<number, SceneLine>();
  tree.links.forEach((link, k) => {
    const a = lift(index.from[k]);
    const b = lift(index.to[k]);
    if (a < 0 || b < 0 || a === b) return;
    if (kidMark !== null && !kidMark.has(a) && !kidMark.has(b)) return;
    const [from, to] = index.ids[a] < index.ids[b] ? [a, b] : [b, a];
    const key = from * n + to;
    let line = pairs.get(key);
    if (line === undefined) {
      const x = tree.nodes.get(index.ids[from])!;
      const y = tree.nodes.get(index.ids[to])!;
      line = {
        from: x.id,
        to: y.id,
        count: 0,
        blocked: 0,
        cross: x.ch !== y.ch,
        inner: x.type === "n" && y.type === "n",
        quiet: (x.type === "n") !== (y.type === "n"),
        width: 0,
      };
      pairs.set(key, line);
    }
    line.count += link.count;
    line.blocked += link.blocked;
  });
  return [...pairs.values()];
}

/** Each link moved to the nearest shown ancestor of each end, drawn as the mode draws them. */
export function sceneLines(
  tree: AtlasTree,
  shown: ReadonlySet<string>,
  kids: ReadonlySet<string> | null,
  mode: Mode,
): SceneLine[] {
  return weighLines(gatherLines(tree, shown, kids), mode);
}

/** The lines a mode draws, each with its width against the largest count. */
function weighLines(all: SceneLine[], mode: Mode): SceneLine[] {
  const lines = mode === "reach" ? all.filter((l) => l.blocked > 0) : all;
  const largest = Math.max(1, ...lines.map((l) => (mode === "reach" ? l.blocked : l.count)));
  for (const l of lines) {
    const c = mode === "reach" ? l.blocked : l.count;
    l.width = largest <= 1 ? 5.5 : 1 + (9 * (Math.sqrt(c) - 1)) / (Math.sqrt(largest) - 1);
  }
  return lines;
}

/** The outside places with the most links to the shown items, at most `max`. */
function portsFor(
  tree: AtlasTree,
  candidates: AtlasNode[],
  inside: ReadonlySet<string>,
  max: number,
  mode: Mode,
): { ports: AtlasNode[]; lines: SceneLine[] } {
  const all = gatherLines(tree, new Set([...inside, ...candidates.map((c) => c.id)]), inside);
  const weights = new Map<string, number>();
  for (const line of all) {
    for (const id of [line.from, line.to]) if (!inside.has(id)) weights.set(id, (weights.get(id) ?? 0) + line.count);
  }
  const ports = candidates
    .filter((c) => weights.has(c.id))
    .sort((a, b) => weights.get(b.id)! - weights.get(a.id)! || (a.id < b.id ? -1 : 1))
    .slice(0, max);
  const shown = new Set([...inside, ...ports.map((p) => p.id)]);
  return {
    ports,
    lines: weighLines(
      all.filter((l) => shown.has(l.from) && shown.has(l.to)),
      mode,
    ),
  };
}

const placeWeight = (n: AtlasNode) => (n.type === "n" ? 1 : (closedWeight(n) ?? Math.max(n.tot, 3)));

function guestCaption(tree: AtlasTree, focus: AtlasNode): string | null {
  const ws = tree.nodes.get(focus.ws ?? "");
  if (ws === undefined || ws.home || ws.type !== "ws") return null;
  if (ws.guest) {
    const shared = kidsOf(tree, ws).filter((c) => c.type === "ch" && !c.fog).length;
    return `You are a guest here. ${ws.name} has shared ${plural(shared, "channel")} with you; nothing else in it is shown.`;
  }
  return "Channels you are not in stay out of sight; dashed ones are set by request.";
}

function gridScene(tree: AtlasTree, focus: AtlasNode, W: number, H: number, mode: Mode): Scene {
  const kids = kidsOf(tree, focus);
  const places = kids.filter((k) => k.type !== "n");
  const notes = kids.filter((k) => k.type === "n").sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const pw = Math.min(W - 260, Math.max(420, 0.62 * W));
  const px = (W - pw) / 2;
  const circles: SceneCircle[] = [];
  let stripBottom = 0;
  if (places.length > 0) {
    const stripH = Math.min(200, 0.28 * H);
    const packedRaw = packSiblings(places.map((p) => ({ node: p, r: Math.sqrt(placeWeight(p)) * 10 + 8, x: 0, y: 0 })));
    const enclose = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
    for (const c of packedRaw) grow(enclose, c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r);
    const s = Math.min(pw / (enclose.x1 - enclose.x0), stripH / (enclose.y1 - enclose.y0));
    const cx = px + pw / 2;
    const cy = 70 + stripH / 2;
    const mid = { x: (enclose.x0 + enclose.x1) / 2, y: (enclose.y0 + enclose.y1) / 2 };
    for (const c of packedRaw) {
      circles.push(
        circleOf(c.node, "place", cx + (c.x - mid.x) * s, cy + (c.y - mid.y) * s, Math.max(4, (c.r - 8) * s)),
      );
    }
    relax(circles, 4, 100);
    const top = Math.min(...circles.map((c) => c.y - c.r));
    if (top < 74) for (const c of circles) c.y += 74 - top;
    stripBottom = Math.max(...circles.map((c) => c.y + c.r));
  }
  const columns = Math.max(1, Math.floor((pw - 24) / 176));
  const startY = places.length > 0 ? stripBottom + 40 : 90;
  const chips = notes.map((n, i) => ({
    id: n.id,
    node: n,
    x: px + 12 + (i % columns) * 176 + 6,
    y: startY + Math.floor(i / columns) * 30,
  }));
  const chipsBottom = chips.length > 0 ? chips[chips.length - 1].y + 12 : startY;
  // The panel starts 14 px outside the chip columns (which stand 12 px in).
  const panel = { x: px - 2, y: 58, w: pw + 4, h: chipsBottom - 58 + 14 };
  // Ports: the outside places most linked with what is shown.
  const inside = new Set(kids.map((k) => k.id));
  const { ports, lines } = tree.full
    ? portsFor(tree, outsidePlaces(tree, focus), inside, 24, mode)
    : { ports: [], lines: sceneLines(tree, inside, inside, mode) };
  const spread = Math.min(panel.h, H - 120);
  const left = ports.filter((_, i) => i % 2 === 0);
  const right = ports.filter((_, i) => i % 2 === 1);
  const portCircles: SceneCircle[] = [];
  for (const [side, group] of [
    [-1, left],
    [1, right],
  ] as const) {
    const x = side < 0 ? Math.max(70, px - 120) : Math.min(W - 70, px + pw + 120);
    const placed = group.map((p, i) =>
      circleOf(p, "port", x, 70 + (group.length === 1 ? spread / 2 : (i * spread) / Math.max(1, group.length - 1)), 13),
    );
    relax(placed, 2, 60);
    for (const c of placed) c.x = x;
    portCircles.push(...placed);
  }
  const box = emptyBox();
  for (const c of [...circles, ...portCircles]) grow(box, c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r);
  for (const c of chips) grow(box, c.x - 6, c.y - 6, c.x + 150, c.y + 6);
  grow(box, panel.x, panel.y, panel.x + panel.w, panel.y + panel.h);
  const fit = placeFit(box, W, H);
  const folders = places.length;
  return {
    kind: "grid",
    gap: 4,
    focus: focus.id,
    width: W,
    height: H,
    circles: [...circles, ...portCircles],
    chips,
    dots: [],
    lines,
    panel,
    fit,
    caption:
      guestCaption(tree, focus) ??
      `${plural(notes.length, "note")}${folders > 0 ? ` and ${plural(folders, "folder")}` : ""}. Links out of the folder show when you hover or click a note. Click a note to pin it.`,
    maxScale: 0,
  };
}

function circleScene(tree: AtlasTree, focus: AtlasNode, W: number, H: number, mode: Mode): Scene {
  const kids = kidsOf(tree, focus);
  const R = Math.max(40, Math.min(0.34 * W, 0.41 * (H - 90)));
  const cx = W / 2;
  const cy = 56 + (H - 56) / 2;
  type Datum = { node: AtlasNode | null; value: number; children?: Datum[] };
  const packed = pack<Datum>()
    .size([2 * R, 2 * R])
    .padding(kids.length > 60 ? 3 : 10)(
    hierarchy<Datum>({ node: null, value: 0, children: kids.map((k) => ({ node: k, value: placeWeight(k) })) }).sum(
      (d) => (d.children ? 0 : d.value),
    ),
  );
  const circles: SceneCircle[] = [circleOf(focus, "focus", cx, cy, R + 8)];
  const dots: SceneChip[] = [];
  const places: SceneCircle[] = [];
  for (const d of packed.children ?? []) {
    const node = d.data.node!;
    const x = cx - R + d.x;
    const y = cy - R + d.y;
    if (node.type === "n") dots.push({ id: node.id, node, x, y, r: d.r });
    else places.push(circleOf(node, "place", x, y, d.r));
  }
  relax(places, 2, 100, { x: cx, y: cy, r: R });
  circles.push(...places);
  const inside = new Set(kids.map((k) => k.id));
  const { ports, lines } = tree.full
    ? portsFor(tree, outsidePlaces(tree, focus), inside, 36, mode)
    : { ports: [], lines: sceneLines(tree, inside, inside, mode) };
  const rx = Math.min(Math.max(R + 80, 1.6 * R), W / 2 - 95);
  const ry = Math.min(Math.max(R + 30, 1.25 * R), (H - 56) / 2 - 40);
  const portCircles = ports.map((p, n) => {
    const angle = ((-90 + ((n + 0.5) * 360) / ports.length) * Math.PI) / 180;
    return circleOf(p, "port", cx + rx * Math.cos(angle), cy + ry * Math.sin(angle), 13);
  });
  relax(portCircles, 2, 60);
  circles.push(...portCircles);
  const box = emptyBox();
  for (const c of circles) grow(box, c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r);
  const fit = placeFit(box, W, H);
  const folders = places.length;
  const onlyNotes = folders === 0;
  return {
    kind: "circle",
    gap: 2,
    focus: focus.id,
    width: W,
    height: H,
    circles,
    chips: [],
    dots,
    lines,
    panel: null,
    fit,
    caption:
      guestCaption(tree, focus) ??
      (onlyNotes
        ? `The bottom folder: ${plural(dots.length, "note")}, each a dot. Hover one for its links.`
        : dots.length > 0
          ? `${plural(folders, "folder")} and ${plural(dots.length, "note")} sitting directly here.`
          : ""),
    maxScale: 0,
  };
}

/** The smallest spacing of a circle's dots, for the deepest zoom. */
const dotSpacing = (c: SceneCircle) => (0.92 * c.r) / Math.sqrt(Math.max(1, c.node.tot));

/** The scene of `focusId` (the root when the tree lacks it) on a stage of the given size. */
export function buildScene(tree: AtlasTree, focusId: string | null, width: number, height: number, mode: Mode): Scene {
  const W = Math.max(MIN_W, width);
  const H = Math.max(MIN_H, height);
  const focus = focusId === null ? undefined : tree.nodes.get(focusId);
  let scene: Scene;
  if (focus === undefined || focus.type === "root") scene = rootScene(tree, W, H, mode);
  else {
    const notes = focus.kids.filter((id) => tree.nodes.get(id)?.type === "n").length;
    scene =
      notes >= 1 && notes <= GRID_MAX_NOTES ? gridScene(tree, focus, W, H, mode) : circleScene(tree, focus, W, H, mode);
  }
  const spacing = Math.min(Infinity, ...scene.circles.filter((c) => c.role !== "port").map(dotSpacing));
  scene.maxScale = Math.min(20_000, Math.max(40, Number.isFinite(spacing) ? 70 / spacing : 0, 4 * scene.fit.k));
  return scene;
}

/** The layout of a place's own children inside its circle, once it is opened by zooming. */
export function openedChildren(tree: AtlasTree, place: SceneCircle): SceneCircle[] {
  const r = place.r;
  return unitPacking(tree, place.node).map((d) =>
    circleOf(d.node, "place", place.x + d.x * 0.92 * r, place.y + d.y * 0.92 * r, d.r * 0.92 * r, place.id),
  );
}

/** A place's children packed in a circle of radius 1 about its centre, kept per tree. */
const packings = new WeakMap<AtlasTree, Map<string, { node: AtlasNode; x: number; y: number; r: number }[]>>();
function unitPacking(tree: AtlasTree, node: AtlasNode) {
  let known = packings.get(tree);
  if (known === undefined) packings.set(tree, (known = new Map()));
  const cached = known.get(node.id);
  if (cached !== undefined) return cached;
  const kids = kidsOf(tree, node);
  type Datum = { node: AtlasNode | null; value: number; children?: Datum[] };
  const packed =
    kids.length === 0
      ? null
      : pack<Datum>()
          .size([2, 2])
          .padding(kids.length > 60 ? 0.006 : 0.02)(
          hierarchy<Datum>({
            node: null,
            value: 0,
            children: kids.map((k) => ({ node: k, value: k.type === "n" ? 1 : Math.max(1, k.tot) })),
          }).sum((d) => (d.children ? 0 : d.value)),
        );
  const unit = (packed?.children ?? []).map((d) => ({ node: d.data.node!, x: d.x - 1, y: d.y - 1, r: d.r }));
  known.set(node.id, unit);
  return unit;
}

const linkCounts = new WeakMap<AtlasTree, Map<string, number>>();
/** How many links start or end at each item, kept per tree. */
export function linksAt(tree: AtlasTree, id: string): number {
  let counts = linkCounts.get(tree);
  if (counts === undefined) {
    counts = new Map();
    for (const l of tree.links) {
      counts.set(l.from, (counts.get(l.from) ?? 0) + l.count);
      counts.set(l.to, (counts.get(l.to) ?? 0) + l.count);
    }
    linkCounts.set(tree, counts);
  }
  return counts.get(id) ?? 0;
}
