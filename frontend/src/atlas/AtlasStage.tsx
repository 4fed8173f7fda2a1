/**
 * The atlas's stage: circles, rings and lines as SVG under a canvas of dots, with labels and hit
 * targets in an SVG on top. It owns the zoom and pan: the wheel, dragging, double-clicks, glides
 * to the fit and the keyboard selection among the items on screen.
 */
import { memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import type { AtlasTree } from "./atlasTree";
import { count, noteName, shownName, subLine } from "./atlasWords";
import { colourOf, drawCanvas, drawnItems, type DrawnCircle, type DrawnDot } from "./drawing";
import { placeLabels, remeasureLabels, shorterForms, type LabelCandidate } from "./labels";
import { nearestInDirection, type Offset } from "./navigation";
import { Relaxation } from "./relaxation";
import type { Mode } from "./atlasMode";
import { linksAt, roleLine, type Scene, type SceneLine, type Transform } from "./scenes";

export interface StageControls {
  fit(): void;
  /** The item nearest the keyboard selection in a direction, among those on screen. */
  nearest(from: string | null, dx: number, dy: number): string | null;
  /** The first item on screen, for a selection that starts from nothing. */
  first(): string | null;
}

interface Props {
  tree: AtlasTree;
  scene: Scene;
  mode: Mode;
  pinned: string | null;
  hovered: string | null;
  selected: string | null;
  offsets: Readonly<Record<string, Offset>>;
  /** The ids of the workspaces the person owns, for the rings' role lines. */
  owned: ReadonlySet<string>;
  /** Move mode: dragging a circle moves it (and what lies in it). */
  moving: boolean;
  onMoved(id: string, dx: number, dy: number): void;
  label: string;
  controls: Ref<StageControls>;
  onHover(id: string | null): void;
  onClick(id: string): void;
  onEnter(id: string): void;
  onKey(event: React.KeyboardEvent): void;
}

const GLIDE_MS = 320;
/** The smallest whole vertical wheel step that zooms rather than pans. */
const WHEEL_NOTCH = 40;
const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
const easeOut = (u: number) => 1 - (1 - u) ** 3;

/** The offsets with further moves added on top. */
function withMoves(offsets: Readonly<Record<string, Offset>>, more: Readonly<Record<string, Offset>>) {
  const all = { ...offsets };
  for (const [id, m] of Object.entries(more)) {
    const o = offsets[id] ?? { dx: 0, dy: 0 };
    all[id] = { dx: o.dx + m.dx, dy: o.dy + m.dy };
  }
  return all;
}

/** A line's path: a quadratic curve bowed by 0.18 of the span, its label point at 0.09. */
function curve(a: { x: number; y: number }, b: { x: number; y: number }) {
  const mx = (a.x + b.x) / 2;
  const my = (a.y + b.y) / 2;
  const px = -(b.y - a.y);
  const py = b.x - a.x;
  return {
    d: `M${a.x},${a.y}Q${mx + 0.18 * px},${my + 0.18 * py} ${b.x},${b.y}`,
    lx: mx + 0.09 * px,
    ly: my + 0.09 * py,
  };
}

function lineClass(line: SceneLine, mode: Mode, active: string | null) {
  const parts = ["edge"];
  if (mode === "reach") parts.push("lost");
  else if (line.blocked > 0) parts.push("blocked");
  else if (line.cross) parts.push("x");
  if (line.inner) parts.push("inner");
  else if (line.quiet) parts.push("quiet");
  if (active !== null) parts.push(line.from === active || line.to === active ? "hot" : "dim");
  return parts.join(" ");
}

interface Target {
  id: string;
  x: number;
  y: number;
  r: number;
  chip: boolean;
  /** A laid-out circle (not a chip or a dot), which move mode can drag. */
  circle: boolean;
  /** A place by request or not on this computer: drawn dashed, and so is its selection. */
  closed?: boolean;
}

/** A change of place: the old scene leaves towards the new focus, then the new one comes in. */
interface PlaceChange {
  phase: "out" | "in";
  ox: number;
  oy: number;
  to: number;
  from: number;
}

export const AtlasStage = memo(function AtlasStage(props: Props) {
  const { tree, mode, pinned, hovered, selected, offsets } = props;
  const next = props.scene;
  // The scene on screen; a scene of another place waits until the old one has left.
  const [scene, setScene] = useState(next);
  const [change, setChange] = useState<PlaceChange | null>(null);
  const pending = useRef(next);
  pending.current = next;
  const atRef = useRef(new Map<string, { x: number; y: number; r: number }>());
  const [t, setT] = useState<Transform>(scene.fit);
  const tRef = useRef(t);
  // A zoom or pan waiting for its frame is newer than the one drawn.
  const frameAsked = useRef(0);
  if (frameAsked.current === 0) tRef.current = t;
  const glide = useRef<{ frame: number; timer: ReturnType<typeof setTimeout> } | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const placeKey = useRef<string>("");
  const drawnScene = useRef<Scene | null>(null);

  const stopGlide = () => {
    if (glide.current === null) return;
    cancelAnimationFrame(glide.current.frame);
    clearTimeout(glide.current.timer);
    glide.current = null;
  };

  const glideTo = (to: Transform) => {
    stopGlide();
    const from = tRef.current;
    if (reducedMotion()) return setT(to);
    const start = performance.now();
    const step = () => {
      const u = Math.min(1, (performance.now() - start) / GLIDE_MS);
      const e = easeOut(u);
      const k = from.k * (to.k / from.k) ** e;
      const s = Math.abs(to.k - from.k) > 1e-9 ? (k - from.k) / (to.k - from.k) : e;
      setT(u >= 1 ? to : { k, x: from.x + (to.x - from.x) * s, y: from.y + (to.y - from.y) * s });
      if (u < 1 && glide.current !== null) glide.current.frame = requestAnimationFrame(step);
      else stopGlide();
    };
    glide.current = {
      frame: requestAnimationFrame(step),
      timer: setTimeout(() => {
        stopGlide();
        setT(to);
      }, 600),
    };
  };

  // Another place: the old scene grows around the new focus's circle (or shrinks about the
  // middle when it shows none) and fades; the new one then comes in. Without motion, at once.
  useLayoutEffect(() => {
    if (next === scene) return;
    if (next.focus === scene.focus || reducedMotion()) return setScene(next);
    if (change?.phase === "out") return;
    const circle = atRef.current.get(next.focus);
    setChange(
      circle !== undefined
        ? { phase: "out", ox: circle.x, oy: circle.y, to: 2.2, from: 0.86 }
        : { phase: "out", ox: scene.width / 2, oy: scene.height / 2, to: 0.6, from: 1.3 },
    );
  }, [next]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (change === null) return;
    const timer = setTimeout(
      () => {
        if (change.phase === "in") return setChange(null);
        setScene(pending.current);
        setChange({ ...change, phase: "in" });
      },
      change.phase === "out" ? 260 : 300,
    );
    return () => clearTimeout(timer);
  }, [change]);

  // A new place starts at its fit; the same place at the same size keeps its view.
  useLayoutEffect(() => {
    const key = `${scene.focus}|${scene.width}|${scene.height}`;
    if (placeKey.current === key) return;
    placeKey.current = key;
    stopGlide();
    cancelAnimationFrame(frameAsked.current);
    frameAsked.current = 0;
    tRef.current = scene.fit;
    setT(scene.fit);
  }, [scene]);

  useEffect(() => () => stopGlide(), []);

  // Labels are measured again once the page's fonts are ready.
  const [, setFontsReady] = useState(false);
  useEffect(() => {
    let live = true;
    void document.fonts?.ready.then(() => {
      if (!live) return;
      remeasureLabels();
      setFontsReady(true);
    });
    return () => {
      live = false;
    };
  }, []);

  // Zooms and pans from the wheel and the pointer: several in one frame are drawn once.
  const moveTo = (next: Transform) => {
    tRef.current = next;
    if (frameAsked.current !== 0) return;
    frameAsked.current = requestAnimationFrame(() => {
      frameAsked.current = 0;
      setT(tRef.current);
    });
  };
  useEffect(() => () => cancelAnimationFrame(frameAsked.current), []);

  const clamp = (k: number) => Math.min(scene.maxScale, Math.max(scene.fit.k, k));
  const zoomAround = (factor: number, px: number, py: number) => {
    const cur = tRef.current;
    const k = clamp(cur.k * factor);
    const wx = (px - cur.x) / cur.k;
    const wy = (py - cur.y) / cur.k;
    moveTo({ k, x: px - wx * k, y: py - wy * k });
  };

  // The wheel, taken before the page scrolls.
  useEffect(() => {
    const el = stage.current;
    if (el === null) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      stopGlide();
      const box = el.getBoundingClientRect();
      const lines = e.deltaMode !== 0;
      let zoom = e.ctrlKey || lines;
      // A mouse wheel's notch comes as a whole vertical step: 100 px in a browser tab, 44 in the
      // window's web view. A touchpad's scroll comes in fractions or small steps and pans.
      if (!zoom && e.deltaX === 0 && Number.isInteger(e.deltaY) && Math.abs(e.deltaY) >= WHEEL_NOTCH) zoom = true;
      if (zoom) {
        const c = lines ? 0.05 : e.ctrlKey ? 0.01 : 0.002;
        zoomAround(2 ** (-e.deltaY * c), e.clientX - box.left, e.clientY - box.top);
      } else {
        const cur = tRef.current;
        moveTo({ k: cur.k, x: cur.x - e.deltaX, y: cur.y - e.deltaY });
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  });

  // The moves of a drag in move mode not yet handed to the layout, in the scene's units: the held
  // circle's, those of the neighbours it pushed aside and of the circles inside them.
  const [held, setHeld] = useState<Record<string, Offset> | null>(null);
  const moves = useMemo(() => (held === null ? offsets : withMoves(offsets, held)), [offsets, held]);
  // Circles opening or closing are drawn again each frame until their fade is over.
  const [tick, setTick] = useState(0);
  const items = useMemo(
    () => drawnItems(tree, scene, t, moves, { now: performance.now(), instant: reducedMotion() }),
    [tree, scene, t, moves, tick], // eslint-disable-line react-hooks/exhaustive-deps
  );
  useEffect(() => {
    if (!items.fading) return;
    const frame = requestAnimationFrame(() => setTick((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  }, [items]);

  // What is linked to the pinned or hovered item.
  const active = hovered ?? pinned;
  const hot = useMemo(() => {
    if (active === null) return null;
    const set = new Set([active]);
    for (const l of scene.lines) {
      if (l.from === active) set.add(l.to);
      if (l.to === active) set.add(l.from);
    }
    for (const l of tree.links) {
      if (l.from === active) set.add(l.to);
      if (l.to === active) set.add(l.from);
    }
    return set;
  }, [active, scene, tree]);

  const healthMax = useMemo(
    () => Math.max(1, ...items.circles.filter((c) => c.role === "place").map((c) => c.node.br + c.node.am)),
    [items],
  );

  // The canvas, scaled by the device pixel ratio.
  useLayoutEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(scene.width * ratio);
    const h = Math.round(scene.height * ratio);
    if (el.width !== w || el.height !== h) {
      el.width = w;
      el.height = h;
    }
    drawCanvas(ctx, scene, items, t, { mode, hot, active, healthMax }, ratio);
    // The first frame of each scene is marked, for the timings of opening and moving around.
    if (drawnScene.current !== scene) {
      drawnScene.current = scene;
      performance.mark("atlas:scene-drawn");
    }
  });

  const toScreen = (p: { x: number; y: number }) => ({ x: p.x * t.k + t.x, y: p.y * t.k + t.y });
  const W = scene.width;
  const H = scene.height;
  const visible = (x: number, y: number, r: number) => x + r > -40 && y + r > -40 && x - r < W + 40 && y - r < H + 40;

  // Where every drawn item stands on screen, for lines, labels, targets and the keyboard.
  const at = new Map<string, { x: number; y: number; r: number }>();
  for (const c of items.circles) {
    const s = toScreen(c);
    at.set(c.id, { ...s, r: c.role === "port" ? 13 : c.r * t.k });
  }
  for (const chip of scene.chips) at.set(chip.id, { ...toScreen(chip), r: 5 });
  for (const d of items.dots) at.set(d.id, { ...toScreen(d), r: 2.6 });
  atRef.current = at;

  const targets: Target[] = [];
  for (const c of items.circles) {
    const s = at.get(c.id)!;
    if (c.role === "focus" || c.open === 1 || !visible(s.x, s.y, s.r)) continue;
    targets.push({
      id: c.id,
      x: s.x,
      y: s.y,
      r: c.role === "port" ? 13 : Math.max(10, s.r),
      chip: false,
      circle: true,
      closed: c.node.fog || c.node.notHere,
    });
  }
  for (const chip of scene.chips) {
    const s = at.get(chip.id)!;
    if (visible(s.x, s.y, 10)) targets.push({ id: chip.id, x: s.x, y: s.y, r: 12, chip: true, circle: false });
  }
  const dotRadius = (d: DrawnDot) => (d.r ?? 4 / t.k) * t.k;
  for (const d of items.dots) {
    const s = at.get(d.id)!;
    if (!visible(s.x, s.y, 10)) continue;
    const r = dotRadius(d);
    if (r < 4 && d.id !== pinned) continue;
    targets.push({ id: d.id, x: s.x, y: s.y, r: Math.min(10, Math.max(4, r)), chip: false, circle: false });
  }

  const targetsRef = useRef(targets);
  targetsRef.current = targets;
  useImperativeHandle(props.controls, () => ({
    fit: () => glideTo(scene.fit),
    first: () => targetsRef.current[0]?.id ?? null,
    nearest: (from, dx, dy) => nearestInDirection(targetsRef.current, from, dx, dy),
  }));

  // Labels: candidates from what is shown, placed by kind and weight.
  const candidates: LabelCandidate[] = [];
  const focusWs = tree.nodes.get(scene.focus)?.ws ?? null;
  const isHot = (id: string) => hot?.has(id) ?? false;
  for (const chip of scene.chips) {
    const s = at.get(chip.id)!;
    candidates.push({
      id: chip.id,
      kind: "chip",
      text: chip.node.name.length > 24 ? `${chip.node.name.slice(0, 22)}…` : chip.node.name,
      x: s.x + 11,
      ys: [s.y + 4],
      size: 12,
      bold: false,
      anchor: "start",
      weight: 0,
    });
  }
  for (const c of items.circles) {
    const s = at.get(c.id)!;
    if (!visible(s.x, s.y, s.r) || c.role === "focus" || c.alpha < 0.5) continue;
    const weight = s.r + (isHot(c.id) ? 1e7 : 0) + 1e5 * Math.max(0, 9 - c.nest);
    if (c.role === "ring") {
      const top = s.y - s.r;
      candidates.push({
        id: c.id,
        kind: "wsName",
        text: c.node.name,
        x: s.x,
        ys: [top - 26, top - 50],
        size: 19,
        bold: true,
        anchor: "middle",
        weight,
        shorter: shorterForms(c.node.name),
      });
      candidates.push({
        id: `${c.id}:role`,
        kind: "role",
        text: roleLine(tree, c.node, props.owned),
        x: s.x,
        ys: [top - 10],
        size: 10.5,
        bold: false,
        anchor: "middle",
        weight,
        follows: c.id,
      });
      continue;
    }
    if (c.role === "place" && s.r < 22 && !isHot(c.id)) continue;
    if (scene.kind === "root" && c.nest === 0 && s.r < 22) continue;
    const lift = Math.max(s.r, 4) + 6;
    const name = shownName(tree, c.node, focusWs, c.role === "port");
    const alsoOpen = c.open >= 0.5;
    // A place's name stays at its circle: above its top, else just inside it when the circle has
    // room, rather than higher up over whatever lies there. A port keeps its higher places.
    const ys =
      c.role === "port"
        ? [s.y - lift, s.y - lift - 18, s.y - lift - 36]
        : s.r >= 22
          ? [s.y - lift, s.y - s.r + 16]
          : [s.y - lift, s.y - lift - 18];
    candidates.push({
      id: c.id,
      kind: "name",
      text: name,
      x: s.x,
      ys: alsoOpen ? [s.y - s.r - 6] : ys,
      size: 12,
      bold: true,
      anchor: "middle",
      weight,
    });
    if (!alsoOpen && c.role !== "port")
      candidates.push({
        id: `${c.id}:sub`,
        kind: "sub",
        text: subLine(c.node, mode),
        x: s.x,
        ys: [s.y + s.r + 13],
        size: 10.5,
        bold: false,
        anchor: "middle",
        weight,
        needs: c.id,
      });
  }
  for (const d of items.dots) {
    const s = at.get(d.id)!;
    const big = dotRadius(d) >= 9;
    if (!visible(s.x, s.y, 4) || (!big && !isHot(d.id))) continue;
    const links = linksAt(tree, d.id);
    candidates.push({
      id: d.id,
      kind: isHot(d.id) ? "hotNote" : "note",
      text: noteName(d.node.name),
      x: s.x + 5,
      ys: [s.y + 4],
      size: 10.5,
      bold: false,
      anchor: "start",
      weight: links + (isHot(d.id) ? 1e7 : 0),
    });
  }
  const reserved = targets
    .filter((x) => !x.chip && x.r <= 13)
    .map((x) => ({ id: x.id, x: x.x, y: x.y, r: Math.min(x.r, 6) }));
  const labels = placeLabels(candidates, W, reserved);

  // Dragging pans once the pointer has moved 4 px; a click that does not move selects.
  const drag = useRef<{
    x: number;
    y: number;
    t: Transform;
    moved: boolean;
    id: string | null;
    circle: boolean;
  } | null>(null);
  const onPointerDown = (e: React.PointerEvent, id: string | null, circle = false) => {
    if (e.button !== 0) return;
    drag.current = { x: e.clientX, y: e.clientY, t: tRef.current, moved: false, id, circle };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (d === null) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < 4) return;
    if (!d.moved) (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    d.moved = true;
    stopGlide();
    if (props.moving && d.circle && d.id !== null) {
      if (relax.current?.held !== d.id) startRelaxing(d.id);
      relax.current!.sim.drag(dx / d.t.k, dy / d.t.k);
    } else moveTo({ k: d.t.k, x: d.t.x + dx, y: d.t.y + dy });
  };

  // The relaxation of a drag in move mode, run once a frame (a 16 ms timer without frames) from
  // the first move until it settles after the release.
  const relax = useRef<{ sim: Relaxation; held: string | null; frame: () => void; stop: () => void } | null>(null);
  const handOver = (sim: Relaxation) => {
    for (const [id, m] of Object.entries(sim.handOver())) props.onMoved(id, m.dx, m.dy);
  };
  const stopRelaxing = () => {
    const r = relax.current;
    if (r === null) return;
    r.stop();
    relax.current = null;
    handOver(r.sim);
    setHeld(null);
  };
  const startRelaxing = (id: string) => {
    // A drag begun while the last one settles starts from where that one has got to.
    const from = withMoves(offsets, relax.current?.sim.moves() ?? {});
    stopRelaxing();
    const drawn = drawnItems(tree, scene, tRef.current, from, { now: performance.now(), instant: reducedMotion() });
    const sim = new Relaxation(drawn.circles, id, scene.gap ?? 22);
    const byFrames = typeof requestAnimationFrame === "function";
    let pending = 0;
    const run: { sim: Relaxation; held: string | null; frame: () => void; stop: () => void } = {
      sim,
      held: id,
      frame: () => {
        const going = sim.step();
        setHeld(sim.moves());
        if (!going) stopRelaxing();
        else pending = byFrames ? requestAnimationFrame(run.frame) : window.setTimeout(run.frame, 16);
      },
      stop: () => (byFrames ? cancelAnimationFrame(pending) : clearTimeout(pending)),
    };
    relax.current = run;
    pending = byFrames ? requestAnimationFrame(run.frame) : window.setTimeout(run.frame, 16);
  };
  useEffect(() => () => relax.current?.stop(), []);
  // Reset layout drops a relaxation still settling along with every move.
  useEffect(() => {
    if (Object.keys(offsets).length > 0 || relax.current === null || relax.current.held !== null) return;
    relax.current.stop();
    relax.current = null;
    setHeld(null);
  }, [offsets]);

  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    const r = relax.current;
    if (r !== null && r.held !== null) {
      // Let go: the moves so far are kept at once, the neighbours settle from there.
      r.held = null;
      r.sim.release();
      handOver(r.sim);
      setHeld(r.sim.moves());
    } else if (d !== null && !d.moved && d.id !== null) props.onClick(d.id);
  };
  const onBackgroundDoubleClick = (e: React.MouseEvent) => {
    if ((e.target as Element).closest?.("[data-atlas-id]")) return;
    const box = stage.current!.getBoundingClientRect();
    if (tRef.current.k <= 2 * scene.fit.k) glideTo(scene.fit);
    else zoomAround(0.5, e.clientX - box.left, e.clientY - box.top);
  };

  const panel = scene.panel;
  const focusNode = tree.nodes.get(scene.focus);
  return (
    <div
      ref={stage}
      className="atlas-stage"
      tabIndex={0}
      role="application"
      aria-label={props.label}
      aria-describedby="atlas-mode-words"
      onKeyDown={props.onKey}
      onPointerDown={(e) => onPointerDown(e, null)}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerLeave={() => props.onHover(null)}
      onDoubleClick={onBackgroundDoubleClick}
      style={{ width: W, height: H }}
    >
      <div
        className={`atlas-layers${change ? ` atlas-${change.phase}` : ""}`}
        style={
          change
            ? ({
                transformOrigin: `${change.ox}px ${change.oy}px`,
                "--atlas-to": change.to,
                "--atlas-from": change.from,
              } as React.CSSProperties)
            : undefined
        }
      >
        <svg className="atlas-shapes" width={W} height={H} aria-hidden="true">
          <g transform={`translate(${t.x},${t.y}) scale(${t.k})`}>
            {panel ? (
              <rect
                className="atlas-panel"
                x={panel.x}
                y={panel.y}
                width={panel.w}
                height={panel.h}
                rx={16 / t.k}
                style={{ color: focusNode ? colourOf(focusNode) : undefined }}
                vectorEffect="non-scaling-stroke"
              />
            ) : null}
            {items.circles.map((c) => {
              const s = at.get(c.id)!;
              if (!visible(s.x, s.y, s.r)) return null;
              return <CircleShape key={c.id} c={c} k={t.k} faded={hot !== null && !hot.has(c.id)} />;
            })}
            {scene.lines.map((l) => {
              const a = at.get(l.from);
              const b = at.get(l.to);
              if (!a || !b) return null;
              const wa = { x: (a.x - t.x) / t.k, y: (a.y - t.y) / t.k };
              const wb = { x: (b.x - t.x) / t.k, y: (b.y - t.y) / t.k };
              const { d } = curve(wa, wb);
              return (
                <path
                  key={`${l.from}>${l.to}`}
                  className={lineClass(l, mode, active)}
                  d={d}
                  strokeWidth={l.width}
                  vectorEffect="non-scaling-stroke"
                />
              );
            })}
          </g>
        </svg>
        <canvas ref={canvas} className="atlas-dots" style={{ width: W, height: H }} aria-hidden="true" />
        <svg className="atlas-labels" width={W} height={H} aria-hidden="true">
          {active !== null
            ? scene.lines
                .filter((l) => l.from === active || l.to === active)
                .map((l) => {
                  const a = at.get(l.from);
                  const b = at.get(l.to);
                  if (!a || !b) return null;
                  const { lx, ly } = curve(a, b);
                  return (
                    <text key={`n${l.from}>${l.to}`} className="atlas-count" x={lx} y={ly} textAnchor="middle">
                      {count(mode === "reach" ? l.blocked : l.count)}
                    </text>
                  );
                })
            : null}
          {labels.map((l) => (
            <text
              key={`${l.kind}:${l.id}`}
              className={`atlas-label atlas-label-${l.kind}`}
              x={l.x}
              y={l.y}
              fontSize={l.size}
              fontWeight={l.bold ? 700 : 400}
              textAnchor={l.anchor}
            >
              {l.text}
            </text>
          ))}
          {targets.map((x) =>
            x.chip ? (
              <rect
                key={x.id}
                data-atlas-id={x.id}
                className={`atlas-hit${x.id === selected ? " atlas-selected" : ""}`}
                x={x.x - 6}
                y={x.y - 12}
                width={170}
                height={24}
                rx={6}
                onPointerDown={(e) => (e.stopPropagation(), onPointerDown(e, x.id))}
                onPointerEnter={() => props.onHover(x.id)}
                onPointerLeave={() => props.onHover(null)}
                onDoubleClick={(e) => (e.stopPropagation(), props.onEnter(x.id))}
              />
            ) : (
              <circle
                key={x.id}
                data-atlas-id={x.id}
                className={`atlas-hit${x.id === selected ? " atlas-selected" : ""}${x.closed ? " atlas-hit-closed" : ""}`}
                cx={x.x}
                cy={x.y}
                r={x.r}
                onPointerDown={(e) => (e.stopPropagation(), onPointerDown(e, x.id, x.circle))}
                onPointerEnter={() => props.onHover(x.id)}
                onPointerLeave={() => props.onHover(null)}
                onDoubleClick={(e) => (e.stopPropagation(), props.onEnter(x.id))}
              />
            ),
          )}
        </svg>
      </div>
    </div>
  );
});

function CircleShape({ c, k, faded }: { c: DrawnCircle; k: number; faded: boolean }) {
  const closed = c.node.fog || c.node.notHere;
  const cls = ["atlas-circle", `atlas-${c.role}`];
  if (closed) cls.push("atlas-closed");
  if (c.node.guest && (c.role === "ring" || c.role === "focus") && c.node.type === "ws") cls.push("atlas-guest");
  if (faded) cls.push("atlas-faded");
  return (
    <circle
      className={cls.join(" ")}
      cx={c.x}
      cy={c.y}
      r={c.role === "port" ? 13 / k : c.r}
      style={{ color: colourOf(c.node), opacity: c.alpha < 1 ? c.alpha : undefined }}
      vectorEffect="non-scaling-stroke"
    />
  );
}
