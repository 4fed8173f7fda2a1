/**
 * The knowledge atlas: a dialog over the page that draws the account's workspaces, channels,
 * folders and notes as nested circles with lines for their links, and beside the drawing a list of
 * the same place that the keyboard and screen readers use. It reads the native atlas's view and
 * snapshot, and moves around with the navigation reducer.
 */
import { useEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent } from "react";
import * as commands from "../native/commands";
import {
  liftTo,
  ROOT,
  trailOf,
  treeFromSnapshot,
  treeFromView,
  treeIndex,
  type AtlasNode,
  type AtlasTree,
} from "./atlasTree";
import { count, describePlace, KIND_WORD, linkEntry, MODES, placeAnnouncement, plural, rungLine } from "./atlasWords";
import { AtlasStage, type StageControls } from "./AtlasStage";
import type { AtlasScope } from "./linkChecker";
import { navigate, startNavigation, strongestLinkInto } from "./navigation";
import type { Mode } from "./atlasMode";
import { buildScene, enterable, roleLine } from "./scenes";

export interface AtlasSource {
  view(focus: string | null, filter: AtlasScope): Promise<unknown>;
  snapshot(filter: AtlasScope): Promise<unknown>;
}

export interface AtlasViewProps {
  onClose(): void;
  account: string;
  version: number;
  initialSize?: { width: number; height: number };
  onOpenNote(workspaceId: string, docId: string): void;
  onDownload(channelId: string): void;
  onScope(filter: AtlasScope): void;
  onRequestAccess(channelId: string, name: string, note: string | null): Promise<void>;
  source?: AtlasSource;
  /** The ids of the workspaces the account owns; none when absent. */
  owned?: ReadonlySet<string>;
}

const NONE_OWNED: ReadonlySet<string> = new Set();

const nativeSource = (account: string): AtlasSource => ({
  view: (focus, filter) => commands.atlasView(focus, null, filter, account),
  snapshot: (filter) => commands.atlasSnapshot(null, filter, account),
});

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface NoteLinkRow {
  node: AtlasNode;
  count: number;
}

/** A note's links out and in, strongest first. */
function noteLinks(tree: AtlasTree, id: string): { out: NoteLinkRow[]; in: NoteLinkRow[] } {
  const gather = (pick: (from: string, to: string) => string | null) => {
    const rows = new Map<string, NoteLinkRow>();
    for (const l of tree.links) {
      const other = pick(l.from, l.to);
      const node = other === null ? undefined : tree.nodes.get(other);
      if (node === undefined) continue;
      const row = rows.get(node.id) ?? { node, count: 0 };
      row.count += l.count;
      rows.set(node.id, row);
    }
    return [...rows.values()].sort((a, b) => b.count - a.count || (a.node.name < b.node.name ? -1 : 1));
  };
  return {
    out: gather((from, to) => (from === id ? to : null)),
    in: gather((from, to) => (to === id ? from : null)),
  };
}

export function AtlasView(props: AtlasViewProps) {
  const { account, version, onClose } = props;
  const owned = props.owned ?? NONE_OWNED;
  const source = useMemo(() => props.source ?? nativeSource(account), [props.source, account]);
  const [nav, dispatch] = useReducer(navigate, undefined, startNavigation);
  const [mode, setMode] = useState<Mode>("links");
  const [full, setFull] = useState<AtlasTree | null>(null);
  const [viewTree, setViewTree] = useState<AtlasTree | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [announce, setAnnounce] = useState("");
  const [asking, setAsking] = useState<AtlasNode | null>(null);
  const [size, setSize] = useState(props.initialSize ?? { width: 800, height: 560 });
  const stageBox = useRef<HTMLDivElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const controls = useRef<StageControls>(null);

  // The stage's size, measured at mount and followed.
  useEffect(() => {
    const el = stageBox.current;
    if (el === null) return;
    const measure = () => {
      const box = el.getBoundingClientRect();
      if (box.width > 0 && box.height > 0) setSize({ width: Math.floor(box.width), height: Math.floor(box.height) });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    props.onScope(nav.filter);
  }, [nav.filter]); // eslint-disable-line react-hooks/exhaustive-deps

  // The whole graph, read again whenever what it shows may have changed: one read at a time, and
  // once it ends, another when something changed meanwhile. An answer for another filter or source
  // than the one now asked for is not shown.
  const reads = useRef({ running: false, asked: 0, gone: false, source, filter: nav.filter });
  useEffect(
    () => () => {
      reads.current.gone = true;
    },
    [],
  );
  useEffect(() => {
    const r = reads.current;
    r.asked += 1;
    r.source = source;
    r.filter = nav.filter;
    if (r.running) return;
    r.running = true;
    void (async () => {
      try {
        for (let read = -1; read !== r.asked && !r.gone;) {
          read = r.asked;
          const [from, filter] = [r.source, r.filter];
          // A read that fails keeps the map drawn so far; an answer without nodes has none.
          const answer = await from.snapshot(filter).then(
            (value) => ({ value }),
            (error) => (console.warn("[atlas] the whole map was not read", error), null),
          );
          performance.mark("atlas:snapshot-answered");
          if (!r.gone && answer !== null && from === r.source && filter === r.filter)
            setFull(treeFromSnapshot(answer.value));
        }
      } finally {
        r.running = false;
      }
    })();
  }, [source, nav.filter, version]);

  useEffect(() => {
    let live = true;
    source
      .view(nav.focus, nav.filter)
      .then((answer) => {
        performance.mark("atlas:view-answered");
        if (!live) return;
        setAlert(null);
        setViewTree(treeFromView(answer, nav.filter));
      })
      .catch((error) => live && setAlert(errorText(error)));
    return () => {
      live = false;
    };
  }, [source, nav.focus, nav.filter, version]);

  const tree = full ?? viewTree;
  const focusId =
    tree === null
      ? ROOT
      : full !== null
        ? nav.focus !== null && full.nodes.has(nav.focus)
          ? nav.focus
          : ROOT
        : (tree.focus ?? ROOT);
  const focus = tree?.nodes.get(focusId) ?? null;
  const scene = useMemo(
    () => (tree === null ? null : buildScene(tree, focusId, size.width, size.height, mode)),
    [tree, focusId, size.width, size.height, mode],
  );

  // The place is announced when what it says changes, not each time the map is read again.
  const placeWords = tree !== null && focus !== null ? placeAnnouncement(tree, focus) : "";
  useEffect(() => {
    if (placeWords !== "") setAnnounce(placeWords);
  }, [placeWords]);

  const node = (id: string | null) => (id === null || tree === null ? undefined : tree.nodes.get(id));

  const announceClosed = (n: AtlasNode) => {
    if (n.fog) setAnnounce(`${n.name} is by request. Ask for access to see inside.`);
    else if (n.notHere) setAnnounce(`${n.name} isn't on this computer.`);
  };

  const select = (id: string) => {
    const n = node(id);
    if (n === undefined) return;
    setSelected(id);
    dispatch({ type: "pin", id });
    announceClosed(n);
  };

  /** Follows a link to `target`: a note opens its place with it pinned; a place is gone into. */
  const follow = (target: AtlasNode) => {
    if (target.type === "n")
      dispatch({ type: "go", focus: target.parent === ROOT ? null : target.parent, pinned: target.id });
    else if (enterable(target)) dispatch({ type: "go", focus: target.id });
    else dispatch({ type: "go", focus: target.parent === ROOT ? null : target.parent, pinned: target.id });
    setSelected(target.id);
  };

  const goIn = (id: string) => {
    const n = node(id);
    if (n === undefined || tree === null) return;
    const pinnedNote = node(nav.pinned);
    const inside = n.parent === focusId;
    if (pinnedNote?.type === "n" && !inside && n.id !== focusId) {
      const best = strongestLinkInto(tree, pinnedNote.id, n.id);
      const target = best === null ? undefined : node(best);
      if (target !== undefined) return follow(target);
    }
    if (n.type === "n") return inside ? select(id) : follow(n);
    if (!enterable(n) || n.id === focusId) return select(id);
    dispatch({ type: "go", focus: n.id });
    setSelected(null);
  };

  const up = () => {
    if (focus === null || focus.id === ROOT) return onClose();
    dispatch({
      type: "go",
      focus: focus.parent === ROOT || focus.parent === null ? null : focus.parent,
      pinned: focus.id,
    });
    setSelected(focus.id);
  };

  const onDialogKey = (e: KeyboardEvent) => {
    const typing = (e.target as HTMLElement).closest?.("input, textarea");
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (asking !== null) return setAsking(null);
      if (nav.pinned !== null) return dispatch({ type: "pin", id: null });
      return up();
    }
    if (typing) return;
    if (e.key === "Backspace" || (e.altKey && e.key === "ArrowLeft")) {
      e.preventDefault();
      dispatch({ type: "back" });
    }
  };

  const onStageKey = (e: KeyboardEvent) => {
    const arrows: Record<string, [number, number]> = {
      ArrowLeft: [-1, 0],
      ArrowRight: [1, 0],
      ArrowUp: [0, -1],
      ArrowDown: [0, 1],
    };
    const dir = arrows[e.key];
    if (dir && !e.altKey) {
      e.preventDefault();
      if (nav.moving && selected !== null) {
        dispatch({ type: "nudge", id: selected, dx: dir[0] * 8, dy: dir[1] * 8 });
        return;
      }
      const next = controls.current?.nearest(selected, dir[0], dir[1]) ?? null;
      if (next !== null) {
        setSelected(next);
        setHovered(null);
        const n = node(next);
        if (n) setAnnounce(`${n.name}. ${describePlace(n)}`);
      }
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      const id = selected ?? controls.current?.first() ?? null;
      if (id !== null) goIn(id);
    } else if (e.key === " ") {
      e.preventDefault();
      if (selected !== null) select(selected);
    } else if (e.key === "f" || e.key === "F") {
      e.preventDefault();
      controls.current?.fit();
    }
  };

  // Focus stays inside the dialog; it starts on the stage and goes back where it was on closing.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.querySelector<HTMLElement>("button")?.focus();
    return () => before?.focus?.();
  }, []);
  const drawing = scene !== null;
  useEffect(() => {
    if (drawing) dialog.current?.querySelector<HTMLElement>(".atlas-stage")?.focus();
  }, [drawing]);

  const onTrap = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || dialog.current === null) return;
    const all = [
      ...dialog.current.querySelectorAll<HTMLElement>('button:not([disabled]), a[href], textarea, [tabindex="0"]'),
    ];
    if (all.length === 0) return;
    const first = all[0];
    const last = all[all.length - 1];
    const wrapTo = e.shiftKey
      ? document.activeElement === first
        ? last
        : null
      : document.activeElement === last
        ? first
        : null;
    if (wrapTo === null) return;
    e.preventDefault();
    wrapTo.focus();
  };

  const active = node(hovered ?? nav.pinned ?? selected);
  const pinnedNode = node(nav.pinned);
  const pinnedChannel = pinnedNode?.type === "ch" && (pinnedNode.fog || pinnedNode.notHere) ? pinnedNode : undefined;
  const trail = tree !== null && focus !== null ? trailOf(tree, focus.id).filter((n) => n.id !== ROOT) : [];
  const kids = tree !== null && focus !== null ? focus.kids.map((id) => tree.nodes.get(id)!).filter(Boolean) : [];
  const places = kids.filter((k) => k.type !== "n");
  const notesHere = kids.filter((k) => k.type === "n");
  const placeName = focus === null || focus.id === ROOT ? "All workspaces" : focus.name;
  const moved = Object.keys(nav.offsets).length > 0;

  return (
    <div className="atlas-backdrop">
      <div
        ref={dialog}
        className="atlas-view"
        role="dialog"
        aria-modal="true"
        aria-labelledby="atlas-title"
        onKeyDown={(e) => (onTrap(e), onDialogKey(e))}
      >
        <header className="atlas-head">
          <h2 id="atlas-title">Knowledge atlas</h2>
          <a
            className="atlas-skip"
            href="#atlas-list"
            onClick={(e) => {
              e.preventDefault();
              dialog.current?.querySelector<HTMLElement>("#atlas-list")?.focus();
            }}
          >
            Skip to the list
          </a>
          {focusId === ROOT ? (
            <div className="atlas-group" role="group" aria-label="Show">
              <span aria-hidden="true">Show</span>
              {(["all", "work", "personal"] as const).map((f) => (
                <button
                  key={f}
                  type="button"
                  aria-pressed={nav.filter === f}
                  onClick={() => dispatch({ type: "filter", filter: f })}
                >
                  {f === "all" ? "All" : f === "work" ? "Work" : "Personal"}
                </button>
              ))}
            </div>
          ) : null}
          <div className="atlas-group" role="group" aria-label="What the map shows">
            {MODES.map((m) => (
              <button key={m.mode} type="button" aria-pressed={mode === m.mode} onClick={() => setMode(m.mode)}>
                {m.name}
              </button>
            ))}
          </div>
          <button type="button" aria-pressed={nav.moving} onClick={() => dispatch({ type: "moving", on: !nav.moving })}>
            Move
          </button>
          <button type="button" disabled={!moved} onClick={() => dispatch({ type: "reset" })}>
            Reset layout
          </button>
          {pinnedChannel?.fog ? (
            <button type="button" className="atlas-contextual" onClick={() => setAsking(pinnedChannel)}>
              Request access to {pinnedChannel.name}
            </button>
          ) : null}
          {pinnedChannel?.notHere ? (
            <button type="button" className="atlas-contextual" onClick={() => props.onDownload(pinnedChannel.id)}>
              Download {pinnedChannel.name}
            </button>
          ) : null}
          <button type="button" className="atlas-close" onClick={onClose}>
            Close
          </button>
        </header>
        <nav className="atlas-trail" aria-label="Where you are">
          <ol>
            <li>
              <button
                type="button"
                aria-current={focusId === ROOT ? "location" : undefined}
                onClick={() => dispatch({ type: "go", focus: null })}
              >
                All workspaces
              </button>
            </li>
            {trail.map((n) => (
              <li key={n.id}>
                <button
                  type="button"
                  aria-current={n.id === focusId ? "location" : undefined}
                  onClick={() => dispatch({ type: "go", focus: n.id })}
                >
                  {n.name}
                </button>
              </li>
            ))}
          </ol>
          {focus !== null ? <p className="atlas-rung">{rungLine(focus)}</p> : null}
        </nav>
        {alert !== null ? (
          <p className="atlas-alert" role="alert">
            {alert}
          </p>
        ) : null}
        <div className="atlas-body">
          <div className="atlas-stage-column">
            <div className="atlas-stage-bar">
              <button
                type="button"
                aria-label="Back to where you were"
                disabled={nav.back.length === 0}
                onClick={() => dispatch({ type: "back" })}
              >
                ← Back
              </button>
              <button type="button" title="Fit the place to the stage (F)" onClick={() => controls.current?.fit()}>
                Fit
              </button>
            </div>
            <div ref={stageBox} className="atlas-stage-box">
              {tree !== null && scene !== null ? (
                <AtlasStage
                  tree={tree}
                  scene={scene}
                  mode={mode}
                  pinned={nav.pinned}
                  hovered={hovered}
                  selected={selected}
                  offsets={nav.offsets}
                  owned={owned}
                  moving={nav.moving}
                  onMoved={(id, dx, dy) => dispatch({ type: "nudge", id, dx, dy })}
                  label={`Map of ${placeName}. Arrows move between items, Enter goes in, Space pins, F fits, Escape goes up.`}
                  controls={controls}
                  onHover={setHovered}
                  onClick={select}
                  onEnter={goIn}
                  onKey={onStageKey}
                />
              ) : (
                <p className="atlas-loading" aria-busy="true">
                  Drawing the atlas…
                </p>
              )}
            </div>
            {scene !== null && scene.caption !== "" ? <p className="atlas-caption">{scene.caption}</p> : null}
            <p id="atlas-mode-words" className="visually-hidden">
              {MODES.find((m) => m.mode === mode)!.description}
            </p>
          </div>
          {tree !== null && active !== undefined && active.id !== ROOT ? (
            <Inspector
              tree={tree}
              owned={owned}
              node={active}
              place={focus!}
              pinned={active.id === nav.pinned}
              onFollow={follow}
              onOpen={() => active.ws && props.onOpenNote(active.ws, active.id)}
              onGoIn={() => goIn(active.id)}
              onAsk={() => setAsking(active)}
              onDownload={() => props.onDownload(active.id)}
            />
          ) : null}
        </div>
        <section id="atlas-list" className="atlas-list" aria-label={`${placeName}, as a list`} tabIndex={-1}>
          {places.length > 0 ? (
            <ul className="atlas-places">
              {places.map((p) => (
                <li key={p.id}>
                  <button type="button" aria-describedby={`atlas-d-${p.id}`} onClick={() => goIn(p.id)}>
                    {p.name}
                  </button>
                  <span id={`atlas-d-${p.id}`}>{describePlace(p)}</span>
                </li>
              ))}
            </ul>
          ) : null}
          {notesHere.length > 0 ? (
            <ul className="atlas-notes" aria-label="Notes here">
              {notesHere.map((n) => (
                <li key={n.id}>
                  <button type="button" aria-pressed={nav.pinned === n.id} onClick={() => select(n.id)}>
                    {n.name}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
          {tree !== null && pinnedNode?.type === "n" ? (
            <PinnedNote
              tree={tree}
              note={pinnedNode}
              onOpen={() => pinnedNode.ws && props.onOpenNote(pinnedNode.ws, pinnedNode.id)}
              onFollow={follow}
            />
          ) : null}
        </section>
        <p className="visually-hidden" aria-live="polite">
          {announce}
        </p>
        {asking !== null ? (
          <AskPanel
            channel={asking}
            onCancel={() => setAsking(null)}
            onSend={(note) => props.onRequestAccess(asking.id, asking.name, note)}
          />
        ) : null}
      </div>
    </div>
  );
}

function PinnedNote({
  tree,
  note,
  onOpen,
  onFollow,
}: {
  tree: AtlasTree;
  note: AtlasNode;
  onOpen(): void;
  onFollow(n: AtlasNode): void;
}) {
  const links = noteLinks(tree, note.id);
  const outs = links.out.reduce((s, r) => s + r.count, 0);
  const ins = links.in.reduce((s, r) => s + r.count, 0);
  const extra = [
    note.br > 0 ? `${count(note.br)} broken` : "",
    note.am > 0 ? `${count(note.am)} ambiguous` : "",
    note.cf > 0 ? `${count(note.cf)} unreachable` : "",
    note.unconfirmed > 0 ? `${count(note.unconfirmed)} unchecked` : "",
  ].filter(Boolean);
  return (
    <section className="atlas-pinned" aria-label={`Links of ${note.name}`}>
      <button type="button" onClick={onOpen}>
        Open {note.name}
      </button>
      <p>
        {`${plural(outs, "link")} out, ${plural(ins, "link")} in`}
        {extra.length > 0 ? `, ${extra.join(", ")}` : ""}
      </p>
      {(["out", "in"] as const).map((way) =>
        links[way].length > 0 ? (
          <div key={way}>
            <h3>{way === "out" ? "Links out" : "Links in"}</h3>
            <ul>
              {links[way].map((r) => (
                <li key={r.node.id}>
                  <button type="button" onClick={() => onFollow(r.node)}>
                    {r.node.name}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ) : null,
      )}
    </section>
  );
}

interface InspectorProps {
  tree: AtlasTree;
  owned: ReadonlySet<string>;
  node: AtlasNode;
  place: AtlasNode;
  pinned: boolean;
  onFollow(n: AtlasNode): void;
  onOpen(): void;
  onGoIn(): void;
  onAsk(): void;
  onDownload(): void;
}

function Inspector({ tree, owned, node, place, pinned, onFollow, onOpen, onGoIn, onAsk, onDownload }: InspectorProps) {
  const ws = tree.nodes.get(node.ws ?? "");
  if (node.type === "ch" && node.fog) {
    return (
      <aside className="insp" aria-label={`About ${node.name}`}>
        <p className="insp-kind">Channel in {ws?.name ?? ""} · by request</p>
        <h3>{node.name}</h3>
        <p>You cannot open it. Ask for access; nobody gets in without being given it.</p>
        <button type="button" onClick={onAsk}>
          Ask for access
        </button>
      </aside>
    );
  }
  if (node.type === "ch" && node.notHere) {
    return (
      <aside className="insp" aria-label={`About ${node.name}`}>
        <p className="insp-kind">Channel in {ws?.name ?? ""} · not on this computer</p>
        <h3>{node.name}</h3>
        <p>You can open it once it is on this computer.</p>
        <button type="button" onClick={onDownload}>
          Download it
        </button>
      </aside>
    );
  }
  const channel = tree.nodes.get(node.ch ?? "");
  const where =
    (node.type === "n" || node.type === "f") && channel
      ? ` in ${channel.name}${node.type === "n" && node.path ? ` / ${node.path}` : ""}`
      : "";
  const links = noteLinks(tree, node.id);
  const outs = node.type === "n" ? links.out.reduce((s, r) => s + r.count, 0) : lineCount(tree, node.id, "out");
  const ins = node.type === "n" ? links.in.reduce((s, r) => s + r.count, 0) : lineCount(tree, node.id, "in");
  const list = (rows: NoteLinkRow[]) =>
    rows.slice(0, 6).map((r, i) => (
      <span key={r.node.id}>
        {i > 0 ? ", " : ""}
        <button type="button" className="insp-link" onClick={() => onFollow(r.node)}>
          {linkEntry(tree, r.node, place)}
        </button>
      </span>
    ));
  return (
    <aside className="insp" aria-label={`About ${node.name}`}>
      <p className="insp-kind">
        {KIND_WORD[node.type]}
        {where}
      </p>
      <h3>{node.name}</h3>
      {node.type === "ws" ? <p>Your part: {roleLine(tree, node, owned)}</p> : null}
      {node.type !== "n" ? <p>{plural(node.tot, "note")} you can open</p> : null}
      <p>{`Links out: ${count(outs)} · in: ${count(ins)}`}</p>
      <p>{`Broken: ${count(node.br)} · ambiguous: ${count(node.am)}`}</p>
      {node.unconfirmed > 0 ? <p>Not yet checked: {count(node.unconfirmed)}</p> : null}
      {node.cf > 0 ? (
        <p>
          {node.cf === 1
            ? "1 link here leads somewhere you cannot open. Tavlen shows it as written and nothing behind it."
            : `${count(node.cf)} links here lead somewhere you cannot open. Tavlen shows them as written and nothing behind them.`}
        </p>
      ) : null}
      {node.type === "n" ? (
        <>
          {links.out.length > 0 ? <p>Links to: {list(links.out)}</p> : null}
          {links.in.length > 0 ? <p>Linked from: {list(links.in)}</p> : null}
          {links.out.length + links.in.length > 0 ? (
            <p className="insp-hint">Click a name, or a circle at the edge, to follow the link.</p>
          ) : null}
          {pinned ? (
            <button type="button" onClick={onOpen}>
              Open the note
            </button>
          ) : (
            <p className="insp-hint">Click to select</p>
          )}
        </>
      ) : enterable(node) && node.id !== place.id ? (
        <button type="button" onClick={onGoIn}>
          Go in
        </button>
      ) : (
        <p className="insp-hint">Double-click to go in</p>
      )}
    </aside>
  );
}

/** The links leaving or reaching a place from outside it. */
function lineCount(tree: AtlasTree, id: string, way: "out" | "in"): number {
  const index = treeIndex(tree);
  const place = index.pos.get(id) ?? -1;
  const lift = liftTo(index, [id]);
  let n = 0;
  tree.links.forEach((l, k) => {
    const a = lift(index.from[k]) === place;
    const b = lift(index.to[k]) === place;
    if (way === "out" ? a && !b : b && !a) n += l.count;
  });
  return n;
}

function AskPanel({
  channel,
  onCancel,
  onSend,
}: {
  channel: AtlasNode;
  onCancel(): void;
  onSend(note: string | null): Promise<void>;
}) {
  const [note, setNote] = useState("");
  const [state, setState] = useState<{ busy: boolean; notice: string | null; error: string | null }>({
    busy: false,
    notice: null,
    error: null,
  });
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => box.current?.focus(), []);
  const send = async () => {
    setState({ busy: true, notice: null, error: null });
    try {
      await onSend(note.trim() === "" ? null : note.trim());
      setState({
        busy: false,
        notice: `Asked for access to ${channel.name}. You'll see the answer under You in this workspace.`,
        error: null,
      });
    } catch (error) {
      setState({ busy: false, notice: null, error: errorText(error) });
    }
  };
  return (
    <div className="atlas-ask" role="dialog" aria-labelledby="atlas-ask-words">
      <p id="atlas-ask-words">
        Ask for access to {channel.name}. The people who can give it will see your request, with your note.
      </p>
      <label>
        A note (optional)
        <textarea ref={box} maxLength={280} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      {state.notice ? <p role="status">{state.notice}</p> : null}
      {state.error ? <p role="alert">{state.error}</p> : null}
      <div className="atlas-ask-actions">
        <button type="button" disabled={state.busy || state.notice !== null} onClick={() => void send()}>
          Send request
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
