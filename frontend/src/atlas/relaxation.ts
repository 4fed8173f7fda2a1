/**
 * The eased relaxation of a drag in move mode. The held circle follows the pointer; each frame the
 * circles it lies among are pushed apart and the circles inside a moved one follow it, with a
 * strength that eases from 1 towards 0.25 while dragging and towards 0 once let go.
 */
import type { DrawnCircle } from "./drawing";
import type { Offset } from "./navigation";

interface Body {
  id: string;
  /** The circle it lies in, when that circle takes part too. */
  parent: Body | null;
  /** Its group: the id of the circle it lies in, or "" at the top. */
  group: string;
  x: number;
  y: number;
  /** Where it stood when the drag (or the last hand-over of its moves) began. */
  x0: number;
  y0: number;
  /** The radius kept clear around it. */
  r: number;
  /** Its recorded offset from its parent. */
  ox: number;
  oy: number;
}

/** A push moves a circle within its parent too, so that following the parent keeps it there. */
function shift(b: Body, dx: number, dy: number) {
  b.x += dx;
  b.y += dy;
  b.ox += dx;
  b.oy += dy;
}

const EASE = 0.045;
const FOLLOW = 0.3;

export class Relaxation {
  strength = 1;
  private target = 0.25;
  private readonly bodies: Body[];
  private readonly groups: Body[][];
  private held: Body | null;
  private readonly heldFrom: { x: number; y: number };

  /**
   * `circles` as drawn when the drag starts (in the scene's units); `topGap` is the gap kept between
   * top-level circles, 3 being kept inside a parent.
   */
  constructor(
    circles: readonly DrawnCircle[],
    heldId: string,
    private readonly topGap: number,
  ) {
    const byId = new Map<string, Body>();
    for (const c of circles) {
      if (c.role === "focus") continue;
      byId.set(c.id, {
        id: c.id,
        parent: null,
        group: c.inside ?? "",
        x: c.x,
        y: c.y,
        x0: c.x,
        y0: c.y,
        r: c.role === "port" ? 24 : Math.max(c.r, 12),
        ox: 0,
        oy: 0,
      });
    }
    const byGroup = new Map<string, Body[]>();
    for (const b of byId.values()) {
      b.parent = byId.get(b.group) ?? null;
      let list = byGroup.get(b.group);
      if (list === undefined) byGroup.set(b.group, (list = []));
      list.push(b);
    }
    const depth = (b: Body): number => (b.parent === null ? 0 : 1 + depth(b.parent));
    // Parents before their children, so that a frame's follow runs down the nesting.
    this.bodies = [...byId.values()].sort((a, b) => depth(a) - depth(b));
    this.groups = [...byGroup.values()].filter((g) => g.length > 1);
    this.held = byId.get(heldId) ?? null;
    this.heldFrom = { x: this.held?.x ?? 0, y: this.held?.y ?? 0 };
    this.recordOffsets();
  }

  /** The pointer has moved the held circle by (dx, dy) in all since the drag began. */
  drag(dx: number, dy: number) {
    if (this.held === null) return;
    this.held.x = this.heldFrom.x + dx;
    this.held.y = this.heldFrom.y + dy;
  }

  /** The pointer lets go: the circle is free, and children follow from where they now are. */
  release() {
    this.target = 0;
    this.held = null;
    this.recordOffsets();
  }

  /** One frame; answers false once the relaxation has settled after the release. */
  step(): boolean {
    this.strength += (this.target - this.strength) * EASE;
    for (const b of this.bodies) {
      if (b.parent === null || b === this.held) continue;
      b.x += (b.parent.x + b.ox - b.x) * FOLLOW;
      b.y += (b.parent.y + b.oy - b.y) * FOLLOW;
    }
    for (const group of this.groups) {
      const gap = group[0].group === "" ? this.topGap : 3;
      for (let i = 0; i < group.length; i++)
        for (let j = i + 1; j < group.length; j++) this.push(group[i], group[j], gap);
    }
    return this.target > 0 || this.strength >= 0.001;
  }

  private push(a: Body, b: Body, gap: number) {
    let ex = b.x - a.x;
    let ey = b.y - a.y;
    let dist = Math.hypot(ex, ey);
    if (dist < 1e-6) [ex, ey, dist] = [1, 0, 1];
    const overlap = a.r + b.r + gap - dist;
    if (overlap <= 0) return;
    const ux = ex / dist;
    const uy = ey / dist;
    const share = overlap * this.strength;
    const aShare = a === this.held ? 0 : b === this.held ? share : share / 2;
    const bShare = b === this.held ? 0 : a === this.held ? share : share / 2;
    shift(a, -ux * aShare, -uy * aShare);
    shift(b, ux * bShare, uy * bShare);
  }

  /**
   * Each circle's own move since the drag began (or since the last `handOver`): how far it went
   * beyond its parent's move, since a circle is drawn on top of its parent's displacement.
   */
  moves(): Record<string, Offset> {
    const out: Record<string, Offset> = {};
    for (const b of this.bodies) {
      let dx = b.x - b.x0;
      let dy = b.y - b.y0;
      if (b.parent !== null) {
        dx -= b.parent.x - b.parent.x0;
        dy -= b.parent.y - b.parent.y0;
      }
      if (Math.abs(dx) > 1e-9 || Math.abs(dy) > 1e-9) out[b.id] = { dx, dy };
    }
    return out;
  }

  /** The moves so far, kept elsewhere from now on: later moves count from here. */
  handOver(): Record<string, Offset> {
    const out = this.moves();
    for (const b of this.bodies) [b.x0, b.y0] = [b.x, b.y];
    return out;
  }

  private recordOffsets() {
    for (const b of this.bodies) if (b.parent !== null) [b.ox, b.oy] = [b.x - b.parent.x, b.y - b.parent.y];
  }
}
