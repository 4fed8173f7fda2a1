/**
 * Where the atlas view stands: the place in focus (null for all workspaces), the pinned item, the
 * way back, the workspace filter, move mode and the circles moved by hand.
 */
import type { AtlasTree } from "./atlasTree";
import type { AtlasScope } from "./linkChecker";

export interface Offset {
  dx: number;
  dy: number;
}

export interface Navigation {
  focus: string | null;
  pinned: string | null;
  back: { focus: string | null; pinned: string | null }[];
  filter: AtlasScope;
  moving: boolean;
  offsets: Record<string, Offset>;
}

export type NavAction =
  | { type: "go"; focus: string | null; pinned?: string | null }
  | { type: "pin"; id: string | null }
  | { type: "back" }
  | { type: "filter"; filter: AtlasScope }
  | { type: "moving"; on: boolean }
  | { type: "nudge"; id: string; dx: number; dy: number }
  | { type: "reset" };

export const startNavigation = (): Navigation => ({
  focus: null,
  pinned: null,
  back: [],
  filter: "all",
  moving: false,
  offsets: {},
});

export function navigate(state: Navigation, action: NavAction): Navigation {
  switch (action.type) {
    case "go":
      if (action.focus === state.focus && (action.pinned ?? null) === state.pinned) return state;
      return {
        ...state,
        back: [...state.back, { focus: state.focus, pinned: state.pinned }],
        focus: action.focus,
        pinned: action.pinned ?? null,
      };
    case "pin":
      return state.pinned === action.id ? state : { ...state, pinned: action.id };
    case "back": {
      const last = state.back.at(-1);
      return last === undefined ? state : { ...state, ...last, back: state.back.slice(0, -1) };
    }
    case "filter":
      return state.filter === action.filter ? state : { ...state, filter: action.filter, focus: null, pinned: null };
    case "moving":
      return { ...state, moving: action.on };
    case "nudge": {
      const o = state.offsets[action.id] ?? { dx: 0, dy: 0 };
      return { ...state, offsets: { ...state.offsets, [action.id]: { dx: o.dx + action.dx, dy: o.dy + action.dy } } };
    }
    case "reset":
      return { ...state, offsets: {} };
  }
}

/** An item on screen, where the keyboard can move to. */
export interface OnScreen {
  id: string;
  x: number;
  y: number;
}

/**
 * The item nearest to `from` in the direction (dx, dy): only those within 70° of it, scored by
 * distance ÷ cos²; from nothing, the first item.
 */
export function nearestInDirection(items: readonly OnScreen[], from: string | null, dx: number, dy: number) {
  const origin = items.find((x) => x.id === from);
  if (origin === undefined) return items[0]?.id ?? null;
  let best: string | null = null;
  let score = Infinity;
  for (const c of items) {
    const vx = c.x - origin.x;
    const vy = c.y - origin.y;
    const d = Math.hypot(vx, vy);
    if (c.id === origin.id || d === 0) continue;
    const cos = (vx * dx + vy * dy) / d;
    if (cos < Math.cos((70 * Math.PI) / 180)) continue;
    const s = d / (cos * cos);
    if (s < score) {
      score = s;
      best = c.id;
    }
  }
  return best;
}

/** Whether `id` lies at or under `place`. */
function under(tree: AtlasTree, id: string, place: string): boolean {
  let node = tree.nodes.get(id);
  for (let hops = 0; node !== undefined && hops < 64; hops++) {
    if (node.id === place) return true;
    node = node.parent === null ? undefined : tree.nodes.get(node.parent);
  }
  return false;
}

/**
 * The note's strongest link into `place`: the item at or under it that the note links to most (a
 * link out counts 1, a link in 0.5), or null.
 */
export function strongestLinkInto(tree: AtlasTree, note: string, place: string): string | null {
  const scores = new Map<string, number>();
  for (const l of tree.links) {
    if (l.from === note && under(tree, l.to, place)) scores.set(l.to, (scores.get(l.to) ?? 0) + l.count);
    if (l.to === note && under(tree, l.from, place)) scores.set(l.from, (scores.get(l.from) ?? 0) + 0.5 * l.count);
  }
  let best: string | null = null;
  for (const [id, score] of scores) if (best === null || score > scores.get(best)!) best = id;
  return best;
}
