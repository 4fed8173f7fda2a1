/**
 * Where the atlas view stands: the place in focus (null for all workspaces), the pinned item, the
 * way back, the workspace filter, move mode and the circles moved by hand.
 */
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
