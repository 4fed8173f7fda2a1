/**
 * `remoteCaretLayer`: a layer above the text with a caret and a name label for every other client
 * whose awareness holds a cursor in this note's text, in addition to y-codemirror's own remote
 * selections. It redraws on document, viewport and geometry changes and on every awareness change
 * of another client, and carries `is-scrolling` while the scroller scrolls.
 */
import { StateEffect, type Extension } from "@codemirror/state";
import { foldedRanges } from "@codemirror/language";
import { EditorView, ViewPlugin, layer, type LayerMarker } from "@codemirror/view";
import * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";

const FALLBACK_COLOUR = "#30bced";
const SCROLL_SETTLE_MS = 120;

/** One remote caret as drawn. */
interface RemoteCaret {
  client: number;
  left: number;
  top: number;
  height: number;
  colour: string;
  name: string;
  flip: boolean;
}

const awarenessChanged = StateEffect.define<null>();

class CaretMarker implements LayerMarker {
  constructor(readonly caret: RemoteCaret) {}

  eq(other: LayerMarker): boolean {
    if (!(other instanceof CaretMarker)) return false;
    const a = this.caret;
    const b = other.caret;
    return (
      a.client === b.client &&
      a.left === b.left &&
      a.top === b.top &&
      a.height === b.height &&
      a.colour === b.colour &&
      a.name === b.name &&
      a.flip === b.flip
    );
  }

  draw(): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-remoteCaret";
    const bar = document.createElement("div");
    bar.className = "cm-remoteCaret-bar";
    const label = document.createElement("div");
    label.className = "cm-remoteCaret-label";
    element.append(bar, label);
    this.place(element);
    return element;
  }

  update(element: HTMLElement, previous: CaretMarker): boolean {
    if (previous.caret.client !== this.caret.client) return false;
    this.place(element);
    return true;
  }

  private place(element: HTMLElement) {
    const { left, top, height, colour, name, flip } = this.caret;
    element.style.transform = `translate(${left}px, ${top}px)`;
    element.style.setProperty("--rc", colour);
    (element.firstElementChild as HTMLElement).style.height = `${height}px`;
    element.lastElementChild!.textContent = name;
    element.classList.toggle("flip", flip);
  }
}

type CaretState = { cursor?: { head?: unknown }; user?: { color?: unknown; name?: unknown } };

/** The remote carets of `awareness` over `ytext` in `view`, sorted by client id. */
function remoteCarets(view: EditorView, ytext: Y.Text, awareness: Awareness): RemoteCaret[] {
  const doc = ytext.doc;
  if (doc === null) return [];
  const box = view.scrollDOM.getBoundingClientRect();
  const originLeft = box.left - view.scrollDOM.scrollLeft * view.scaleX;
  const originTop = box.top - view.scrollDOM.scrollTop * view.scaleY;
  const folded = foldedRanges(view.state);
  const carets: RemoteCaret[] = [];
  for (const [client, raw] of awareness.getStates()) {
    if (client === awareness.clientID) continue;
    const state = raw as CaretState;
    const head = state.cursor?.head;
    if (head === undefined || head === null) continue;
    let at: Y.AbsolutePosition | null;
    try {
      at = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(head), doc);
    } catch {
      continue;
    }
    if (at === null || at.type !== ytext) continue;
    const pos = Math.min(at.index, view.state.doc.length);
    let hidden = false;
    folded.between(pos, pos, (from, to) => {
      if (from < pos && pos < to) hidden = true;
    });
    if (hidden) continue;
    const coords = view.coordsAtPos(pos);
    if (coords === null) continue;
    const top = coords.top - originTop;
    const name = state.user?.name;
    const colour = state.user?.color;
    carets.push({
      client,
      left: coords.left - originLeft,
      top,
      height: coords.bottom - coords.top,
      colour: typeof colour === "string" ? colour : FALLBACK_COLOUR,
      name: typeof name === "string" && name !== "" ? name : "Someone",
      flip: top < 20,
    });
  }
  return carets.sort((a, b) => a.client - b.client);
}

const caretTheme = EditorView.baseTheme({
  ".cm-remoteCaretLayer": { pointerEvents: "none" },
  ".cm-remoteCaret": { position: "absolute", left: 0, top: 0 },
  ".cm-remoteCaret-bar": { width: "2px", marginLeft: "-1px", background: "var(--rc)" },
  ".cm-remoteCaret-label": {
    position: "absolute",
    bottom: "100%",
    left: "-1px",
    padding: "0 4px",
    borderRadius: "3px 3px 3px 0",
    background: "var(--rc)",
    color: "#fff",
    font: "600 11px/16px system-ui, sans-serif",
    whiteSpace: "nowrap",
    transition: "opacity 0.12s",
  },
  ".cm-remoteCaret.flip .cm-remoteCaret-label": { bottom: "auto", top: "100%", borderRadius: "0 3px 3px 3px" },
  ".cm-remoteCaretLayer.is-scrolling .cm-remoteCaret-label": { opacity: 0 },
});

/** The remote caret layer of `ytext` with the note's `awareness`. */
export function remoteCaretLayer(ytext: Y.Text, awareness: Awareness): Extension {
  const watch = ViewPlugin.define((view) => {
    let alive = true;
    const changed = ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }) => {
      if ([...added, ...updated, ...removed].some((client) => client !== awareness.clientID))
        queueMicrotask(() => alive && view.dispatch({ effects: awarenessChanged.of(null) }));
    };
    awareness.on("change", changed);
    return { destroy: () => ((alive = false), awareness.off("change", changed)) };
  });
  let settle: ReturnType<typeof setTimeout> | null = null;
  let onScroll: (() => void) | null = null;
  return [
    watch,
    caretTheme,
    layer({
      above: true,
      class: "cm-remoteCaretLayer",
      update: (update) =>
        update.docChanged ||
        update.viewportChanged ||
        update.geometryChanged ||
        update.transactions.some((tr) => tr.effects.some((e) => e.is(awarenessChanged))),
      markers: (view) => remoteCarets(view, ytext, awareness).map((caret) => new CaretMarker(caret)),
      mount(dom, view) {
        onScroll = () => {
          dom.classList.add("is-scrolling");
          if (settle !== null) clearTimeout(settle);
          settle = setTimeout(() => dom.classList.remove("is-scrolling"), SCROLL_SETTLE_MS);
        };
        view.scrollDOM.addEventListener("scroll", onScroll, { passive: true });
      },
      destroy(_dom, view) {
        if (onScroll !== null) view.scrollDOM.removeEventListener("scroll", onScroll);
        if (settle !== null) clearTimeout(settle);
      },
    }),
  ];
}
