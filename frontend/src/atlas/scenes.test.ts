// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ROOT, treeFromSnapshot, treeFromView, type AtlasTree } from "./atlasTree";
import { buildScene, roleLine } from "./scenes";
import { placeLabels, shorterForms } from "./labels";
import { drawnItems } from "./drawing";

type Node = Record<string, unknown>;
const ws = (id: string, extra: Node = {}): Node => ({ id, kind: "workspace", name: id, notes: 0, ...extra });
const ch = (id: string, parent: string, extra: Node = {}): Node => ({
  id,
  kind: "channel",
  name: id,
  parent,
  workspace: parent,
  ...extra,
});
const folder = (id: string, parent: string): Node => ({ id, kind: "folder", name: id, parent });
const note = (id: string, parent: string, extra: Node = {}): Node => ({
  id,
  kind: "note",
  name: id,
  parent,
  can_open: true,
  ...extra,
});

function snapshot(nodes: Node[], edges: [string, string][] = []): AtlasTree {
  const tree = treeFromSnapshot({ nodes, edges: edges.map(([from, to]) => ({ from, to, property: false })) });
  if (tree === null) throw new Error("no tree");
  return tree;
}

describe("the atlas's tree", () => {
  it("puts workspaces under the root, home first, leaves out notes that cannot be opened and sums the counts", () => {
    const tree = snapshot([
      ws("Zeta", { broken: 2 }),
      ws("Alpha", { broken: 1 }),
      ws("Mid", { home: true }),
      ch("c1", "Zeta"),
      note("n1", "c1"),
      note("hidden", "c1", { can_open: false }),
    ]);
    expect(tree.nodes.get(ROOT)!.kids).toEqual(["Mid", "Alpha", "Zeta"]);
    expect(tree.nodes.get(ROOT)!.br).toBe(3);
    expect(tree.nodes.has("hidden")).toBe(false);
    expect(tree.nodes.get("n1")!.colour).toBe(tree.nodes.get("Zeta")!.colour);
  });

  it("adds up links by pair and blocks those into a channel set by request", () => {
    const tree = snapshot(
      [ws("W"), ch("a", "W"), ch("fog", "W", { by_request: true }), note("x", "a"), note("y", "fog"), note("z", "a")],
      [
        ["x", "y"],
        ["x", "y"],
        ["x", "z"],
      ],
    );
    expect(tree.links).toEqual([
      { from: "x", to: "y", count: 2, blocked: 2 },
      { from: "x", to: "z", count: 1, blocked: 0 },
    ]);
    expect(tree.cfTotal).toBe(2);
  });

  it("without a snapshot, chains the view's trail and keeps only the filter's workspaces at the top", () => {
    const top = treeFromView(
      {
        focus: null,
        trail: [],
        circles: [
          { id: "p", kind: "workspace", name: "P", personal: true },
          { id: "w", kind: "workspace", name: "W" },
        ],
        notes: [],
        lines: [],
      },
      "work",
    );
    expect(top.nodes.get(ROOT)!.kids).toEqual(["w"]);
    const inner = treeFromView(
      {
        focus: "c",
        trail: [
          { id: "w", name: "W" },
          { id: "c", name: "C" },
        ],
        circles: [{ id: "f", kind: "folder", name: "F", notes: 2 }],
        notes: [{ id: "n", title: "N", links_out: [{ id: "m", title: "M", place: "f" }] }],
        lines: [{ from: "f", to: "n", count: 3 }],
      },
      "all",
    );
    expect(inner.focus).toBe("c");
    expect(inner.nodes.get("c")!.type).toBe("ch");
    expect(inner.nodes.get("c")!.kids).toEqual(["f", "n"]);
    expect(inner.links).toEqual([{ from: "f", to: "n", count: 3, blocked: 0 }]);
  });
});

describe("the atlas's scenes", () => {
  it("reads a workspace's role without its by-request channels", () => {
    const tree = snapshot([ws("W"), ch("a", "W"), ch("b", "W"), ch("c", "W", { by_request: true })]);
    expect(roleLine(tree, tree.nodes.get("W")!, new Set())).toBe("Member · 2 channels");
    expect(roleLine(tree, tree.nodes.get("W")!, new Set(["W"]))).toBe("Owner · 2 channels");
    const guest = snapshot([ws("G", { guest: true }), ch("a", "G")]);
    expect(roleLine(guest, guest.nodes.get("G")!, new Set())).toBe("Guest · 1 channel shared with you");
  });

  it.each([
    [40, "grid"],
    [41, "circle"],
  ])("draws a folder of %i notes as a %s", (n, kind) => {
    const notes = Array.from({ length: n }, (_, i) => note(`n${i}`, "f"));
    const tree = snapshot([ws("W"), ch("c", "W"), folder("f", "c"), ...notes]);
    const scene = buildScene(tree, "f", 900, 600, "links");
    expect(scene.kind).toBe(kind);
    expect(kind === "grid" ? scene.chips.length : scene.dots.length).toBe(n);
  });

  it("fades the children of a circle zoomed open in over 180 ms, drawing again until it is done", () => {
    const tree = snapshot([ws("W"), ch("c", "W"), folder("f", "c"), folder("g", "f"), note("n", "g")]);
    const scene = buildScene(tree, "c", 900, 600, "links");
    const f = scene.circles.find((c) => c.id === "f")!;
    const t = { k: 120 / f.r, x: 0, y: 0 };
    const at = (now: number) => {
      const drawn = drawnItems(tree, scene, t, {}, { now, instant: false });
      return [drawn.circles.find((c) => c.id === "g")?.alpha, drawn.fading];
    };
    expect([at(0), at(90), at(180)]).toEqual([
      [undefined, true],
      [0.5, true],
      [1, false],
    ]);
  });

  it("lays the workspaces out apart inside the stage and fits them at a zoom of at most 1", () => {
    const tree = snapshot([
      ws("A"),
      ws("B"),
      ch("a1", "A", { notes: 200 }),
      ch("b1", "B", { notes: 5 }),
      ch("b2", "B", { not_here: true }),
    ]);
    const scene = buildScene(tree, null, 900, 600, "links");
    const rings = scene.circles.filter((c) => c.role === "ring");
    expect(rings).toHaveLength(2);
    const [a, b] = rings;
    expect(Math.hypot(a.x - b.x, a.y - b.y)).toBeGreaterThanOrEqual(a.r + b.r + 40 - 1e-6);
    for (const c of scene.circles.filter((x) => x.inside === b.id))
      expect(Math.hypot(c.x - b.x, c.y - b.y) + c.r).toBeLessThanOrEqual(b.r + 1e-6);
    expect(scene.fit.k).toBeLessThanOrEqual(1);
    for (const c of rings) {
      expect(c.x * scene.fit.k + scene.fit.x - c.r * scene.fit.k).toBeGreaterThanOrEqual(0);
      expect(c.x * scene.fit.k + scene.fit.x + c.r * scene.fit.k).toBeLessThanOrEqual(900);
    }
  });

  it("moves links to the shown items, drops those inside one, and makes ports of linked places outside", () => {
    const tree = snapshot(
      [
        ws("W"),
        ch("a", "W"),
        ch("b", "W"),
        folder("f", "a"),
        note("x", "f"),
        note("y", "a"),
        note("z", "b"),
        note("w", "f"),
      ],
      [
        ["x", "y"],
        ["x", "z"],
        ["w", "z"],
        ["x", "w"],
      ],
    );
    const scene = buildScene(tree, "a", 900, 600, "links");
    expect(scene.kind).toBe("grid");
    expect(scene.circles.filter((c) => c.role === "port").map((c) => c.id)).toEqual(["b"]);
    const lines = Object.fromEntries(scene.lines.map((l) => [`${l.from}-${l.to}`, [l.count, l.cross]]));
    expect(lines).toEqual({ "f-y": [1, false], "b-f": [2, true] });
  });

  it.each([
    [1, "grid"],
    [41, "circle"],
  ])(
    "inside a folder of %i notes (a %s), draws lines to the notes lying directly in the channel and above",
    (n, kind) => {
      const notes = Array.from({ length: n - 1 }, (_, i) => note(`n${i}`, "g"));
      const tree = snapshot(
        [
          ws("W"),
          ch("a", "W"),
          note("top", "a"),
          folder("f", "a"),
          note("mid", "f"),
          folder("g", "f"),
          note("x", "g"),
          ...notes,
        ],
        [
          ["x", "top"],
          ["x", "mid"],
          ["top", "x"],
        ],
      );
      const scene = buildScene(tree, "g", 900, 600, "links");
      expect(scene.kind).toBe(kind);
      expect(scene.circles.filter((c) => c.role === "port").map((c) => c.id)).toEqual(["top", "mid"]);
      const lines = Object.fromEntries(scene.lines.map((l) => [`${l.from}-${l.to}`, [l.count, l.inner]]));
      expect(lines).toEqual({ "top-x": [2, true], "mid-x": [1, true] });
    },
  );
});

describe("the atlas's labels", () => {
  it("places the first position that is free, tries shorter names, and drops what fits nowhere", () => {
    const base = { size: 12, bold: false, anchor: "start" as const, weight: 0 };
    const placed = placeLabels(
      [
        { ...base, id: "a", kind: "name", text: "First", x: 10, ys: [20] },
        { ...base, id: "b", kind: "name", text: "Second", x: 10, ys: [20, 40] },
        { ...base, id: "c", kind: "name", text: "Third", x: 10, ys: [20, 40] },
      ],
      400,
      [],
    );
    expect(placed.map((p) => [p.id, p.y])).toEqual([
      ["a", 20],
      ["b", 40],
    ]);
    expect(shorterForms("Northern Lighthouse Keepers")).toEqual(["Northern Lightho…", "Northern Li…"]);
    expect(shorterForms("Short")).toEqual([]);
  });

  it("keeps a circle's sub-line below it when its name moves, and drops it with the name", () => {
    const base = { size: 12, bold: false, anchor: "start" as const, weight: 0 };
    const placed = placeLabels(
      [
        { ...base, id: "first", kind: "name", text: "First", x: 10, ys: [20], weight: 1 },
        { ...base, id: "a", kind: "name", text: "Alpha", x: 10, ys: [20, 60] },
        { ...base, id: "a:sub", kind: "sub", text: "3 notes", x: 10, ys: [100], needs: "a" },
        { ...base, id: "b", kind: "name", text: "Beta", x: 10, ys: [20] },
        { ...base, id: "b:sub", kind: "sub", text: "1 note", x: 10, ys: [140], needs: "b" },
      ],
      400,
      [],
    );
    expect(placed.map((p) => [p.id, p.y])).toEqual([
      ["first", 20],
      ["a", 60],
      ["a:sub", 100],
    ]);
  });
});
