/**
 * Where a picture pasted or dropped into a note goes: its place is held from the moment of the
 * paste and moved with every change made while the picture is being saved, so the link lands
 * where the paste was, before anything typed meanwhile, and not where the caret is by then.
 */
import { StateEffect, StateField, type ChangeDesc, type Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

interface Place {
  from: number;
  to: number;
}

const hold = StateEffect.define<{ id: number; places: Place[] }>();
const release = StateEffect.define<number>();

// An empty place keeps before text typed at it; a selected one shrinks away from text typed at
// its edges, so a replaced selection never swallows what was typed beside it.
const mapPlace = ({ from, to }: Place, changes: ChangeDesc): Place => {
  if (from === to) {
    const at = changes.mapPos(from, -1);
    return { from: at, to: at };
  }
  const start = changes.mapPos(from, 1);
  return { from: start, to: Math.max(start, changes.mapPos(to, -1)) };
};

const heldPlaces = StateField.define<ReadonlyMap<number, Place[]>>({
  create: () => new Map(),
  update(held, tr) {
    let next = held;
    if (!tr.changes.empty && held.size > 0) {
      next = new Map([...held].map(([id, places]) => [id, places.map((p) => mapPlace(p, tr.changes))]));
    }
    for (const effect of tr.effects) {
      if (effect.is(hold)) next = new Map(next).set(effect.value.id, effect.value.places);
      else if (effect.is(release) && next.has(effect.value)) {
        const kept = new Map(next);
        kept.delete(effect.value);
        next = kept;
      }
    }
    return next;
  },
});

/** The field the held places live in: part of the paste handlers' extension. */
export const pastePlaces: Extension = heldPlaces;

let lastId = 0;

/** Holds the selection's places now; `put` later inserts `text` there (or only lets go with null). */
export function holdPastePlace(view: EditorView): { put(text: string | null): void } {
  const id = ++lastId;
  const places = view.state.selection.ranges.map((r) => ({ from: r.from, to: r.to }));
  view.dispatch({ effects: hold.of({ id, places }) });
  return {
    put(text) {
      const held = view.state.field(heldPlaces, false)?.get(id);
      if (!held || text === null) {
        if (held) view.dispatch({ effects: release.of(id) });
        return;
      }
      const changes = view.state.changes(held.map((p) => ({ from: p.from, to: p.to, insert: text })));
      // A caret still where the paste was goes after the link, as a paste leaves it; one that
      // moved on (the person typed or clicked meanwhile) is only carried along.
      const main = view.state.selection.main;
      const atPlace = held.some((p) => main.from === p.from && main.to === p.to);
      view.dispatch({
        changes,
        effects: release.of(id),
        ...(atPlace ? { selection: { anchor: changes.mapPos(main.to, 1) } } : {}),
        userEvent: "input.paste",
      });
    },
  };
}
