/**
 * The view plugin shape the live preview's decorations share: a build over the visible ranges,
 * redone when `rebuild` says an update matters.
 */
import { syntaxTree } from "@codemirror/language";
import { ViewPlugin, type DecorationSet, type EditorView, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { changesFocus } from "./activeText";

type Handlers = Parameters<typeof ViewPlugin.fromClass>[1] extends infer O
  ? O extends { eventHandlers?: infer H }
    ? H
    : never
  : never;

/** Document, viewport or syntax tree changed. */
export const textOrViewChanged = (u: ViewUpdate) =>
  u.docChanged || u.viewportChanged || syntaxTree(u.startState) != syntaxTree(u.state);

/** As `textOrViewChanged`, or the selection or the focus changed. */
export const textViewOrSelectionChanged = (u: ViewUpdate) =>
  textOrViewChanged(u) || u.selectionSet || u.focusChanged || u.transactions.some((tr) => changesFocus(tr.effects));

/** A plugin whose decorations `build` makes, rebuilt when `rebuild` holds for an update. */
export function decorationPlugin(
  build: (view: EditorView) => DecorationSet,
  rebuild: (update: ViewUpdate) => boolean,
  eventHandlers?: Handlers,
) {
  return ViewPlugin.fromClass(
    class implements PluginValue {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (rebuild(update)) this.decorations = build(update.view);
      }
    },
    { decorations: (v) => v.decorations, eventHandlers },
  );
}
