// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { AtlasNode } from "./atlasTree";
import { openness, OPEN_FADE_MS, type DrawnCircle } from "./drawing";
import { Relaxation } from "./relaxation";

const circle = (id: string, x: number, y: number, r: number, inside: string | null = null): DrawnCircle => ({
  id,
  node: { id } as AtlasNode,
  role: "place",
  x,
  y,
  r,
  inside,
  nest: 0,
  open: 0,
  alpha: 1,
});

/** Where each circle stands after its moves. */
const placed = (circles: DrawnCircle[], sim: Relaxation) => {
  const moves = sim.moves();
  const at = new Map<string, { x: number; y: number }>();
  for (const c of circles) {
    const parent = c.inside !== null ? at.get(c.inside) : undefined;
    const base = parent ? circles.find((p) => p.id === c.inside)! : null;
    const m = moves[c.id] ?? { dx: 0, dy: 0 };
    at.set(c.id, {
      x: c.x + m.dx + (parent && base ? parent.x - base.x : 0),
      y: c.y + m.dy + (parent && base ? parent.y - base.y : 0),
    });
  }
  return at;
};
const apart = (a: { x: number; y: number }, b: { x: number; y: number }) => Math.hypot(a.x - b.x, a.y - b.y);

function settle(sim: Relaxation, limit = 1000) {
  let frames = 0;
  while (sim.step()) if (++frames > limit) throw new Error("never settled");
  return frames;
}

describe("dragging in move mode", () => {
  // a is dragged onto b; c lies inside b; d is far off, inside another parent.
  const scene = [
    circle("a", 0, 0, 20),
    circle("b", 100, 0, 30),
    circle("c", 100, 0, 12, "b"),
    circle("p", 400, 0, 40),
    circle("d", 400, 0, 20, "p"),
  ];

  it("pushes a neighbour aside gradually, holds the dragged circle to the pointer, and carries children along", () => {
    const sim = new Relaxation(scene, "a", 22);
    sim.drag(60, 0);
    sim.step();
    let at = placed(scene, sim);
    expect(at.get("a")).toEqual({ x: 60, y: 0 });
    // b needs 20 + 30 + 22 = 72 from a but is 40 away: it moves the whole overlap, eased.
    const first = at.get("b")!.x - 100;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(32);
    // Its child follows 0.3 of the way each frame rather than rigidly.
    expect(at.get("c")!.x).toBe(100);
    sim.step();
    expect(placed(scene, sim).get("c")!.x - 100).toBeCloseTo(0.3 * first, 6);
    for (let i = 0; i < 200; i++) sim.step();
    at = placed(scene, sim);
    expect(at.get("a")).toEqual({ x: 60, y: 0 });
    expect(apart(at.get("a")!, at.get("b")!)).toBeGreaterThan(71);
    expect(apart(at.get("b")!, at.get("c")!)).toBeLessThan(0.01);
    // Circles of another parent are left alone.
    expect(at.get("d")).toEqual({ x: 400, y: 0 });
    expect(sim.strength).toBeCloseTo(0.25, 2);
  });

  it("after the release both overlapping circles give way, and the relaxation settles", () => {
    const sim = new Relaxation([circle("a", 0, 0, 20), circle("b", 10, 0, 20)], "a", 22);
    sim.drag(0, 0);
    sim.step();
    sim.release();
    const before = placed([circle("a", 0, 0, 20), circle("b", 10, 0, 20)], sim);
    sim.step();
    const after = placed([circle("a", 0, 0, 20), circle("b", 10, 0, 20)], sim);
    expect(after.get("a")!.x).toBeLessThan(before.get("a")!.x);
    expect(after.get("b")!.x).toBeGreaterThan(before.get("b")!.x);
    expect(settle(sim)).toBeLessThan(300);
    expect(sim.strength).toBeLessThan(0.001);
  });

  it("keeps the scene's gap at the top and 3 inside a parent, each circle at least 12 in radius", () => {
    const ring = circle("w", 0, 0, 200);
    const inner = [ring, circle("x", 0, 0, 4, "w"), circle("y", 1, 0, 4, "w")];
    const sim = new Relaxation(inner, "x", 22);
    sim.drag(0, 0);
    settle((sim.release(), sim));
    const at = placed(inner, sim);
    expect(apart(at.get("x")!, at.get("y")!)).toBeGreaterThan(26.9);
    expect(apart(at.get("x")!, at.get("y")!)).toBeLessThan(40);

    const top = [circle("x", 0, 0, 4), circle("y", 1, 0, 4)];
    const wide = new Relaxation(top, "x", 4);
    settle((wide.release(), wide));
    expect(apart(placed(top, wide).get("x")!, placed(top, wide).get("y")!)).toBeGreaterThan(27.9);
  });

  it("hands over the moves made so far and counts later ones from there", () => {
    const sim = new Relaxation(scene, "a", 22);
    sim.drag(60, 0);
    sim.step();
    sim.release();
    const kept = sim.handOver();
    expect(kept.a).toEqual({ dx: 60, dy: 0 });
    expect(sim.moves().a).toBeUndefined();
  });
});

describe("opening a circle by zooming", () => {
  it.each([
    // [screen radii in turn with their times, the openness seen at each]
    [
      "opens over 180 ms above 110 px",
      [
        [120, 0],
        [120, OPEN_FADE_MS / 2],
        [120, OPEN_FADE_MS],
      ],
      [0, 0.5, 1],
    ],
    [
      "stays open between 90 and 110",
      [
        [120, 0],
        [100, 500],
      ],
      [0, 1],
    ],
    [
      "never opens below 110",
      [
        [105, 0],
        [105, 500],
      ],
      [0, 0],
    ],
    [
      "closes from where it had got to below 90",
      [
        [120, 0],
        [80, 90],
        [80, 135],
      ],
      [0, 0.5, 0.25],
    ],
  ] as const)("%s", (label, steps, seen) => {
    const id = `fade:${label}`;
    expect(steps.map(([r, at]) => openness(id, r, 1000 + at, false))).toEqual(seen);
  });

  it("opens and closes at once with reduced motion", () => {
    expect([openness("rm", 120, 0, true), openness("rm", 80, 1, true)]).toEqual([1, 0]);
  });
});
