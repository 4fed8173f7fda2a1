/**
 * The Base embeds of the note editor: a block widget source for `![[….base]]` paragraphs and fenced
 * `base` blocks, and the regeneration count that rises on every Base refresh (and on
 * `regenerateBases`, which the pane sends when the maps preference changes), refilling the embeds
 * in place.
 */
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { ViewPlugin } from "@codemirror/view";
import { blockWidgetRanges, blockWidgetSources, refreshBlockWidgets } from "../editor/blockWidgets";
import { onBaseRefresh } from "./baseData";
import { BaseEmbedWidget } from "./baseEmbed";
import { baseEmbedOf, type BaseSource } from "./baseEmbedTarget";

/** What the editor's `baseEmbeds` option holds. */
export interface BaseEmbeds {
  source: BaseSource;
  /** Follows a wiki-link, for notes opened from an embed when the source has no `open`. */
  follow?: (target: string) => void;
}

/** Raises the regeneration count of every Base embed of the editor. */
export const regenerateBases = StateEffect.define<null>();

const generation = StateField.define<number>({
  create: () => 0,
  update: (count, tr) => (tr.effects.some((e) => e.is(regenerateBases)) ? count + 1 : count),
});

/** Whether the note shows a Base embed (as far as it is parsed). */
function holdsBaseEmbed(state: EditorState): boolean {
  let found = false;
  blockWidgetRanges(state).between(0, state.doc.length, (_from, _to, deco) => {
    found = deco.spec.widget instanceof BaseEmbedWidget;
    return found ? false : undefined;
  });
  return found;
}

// Every saved note refreshes the Bases, the note being typed in too: only a note that shows one
// rebuilds its block widgets, which walks the whole note.
const refreshOnBaseChanges = ViewPlugin.define((view) => {
  const stop = onBaseRefresh(() => {
    if (holdsBaseEmbed(view.state))
      view.dispatch({ effects: [regenerateBases.of(null), refreshBlockWidgets.of(null)] });
  });
  return { destroy: stop };
});

/** The editor extension of Base embeds over `embeds`. */
export function baseEmbedExtension(embeds: BaseEmbeds): Extension {
  return [
    generation,
    refreshOnBaseChanges,
    blockWidgetSources.of({
      nodes: ["Paragraph", "FencedCode"],
      widget(node, state) {
        let target = null;
        if (node.name === "Paragraph") target = baseEmbedOf(state.sliceDoc(node.from, node.to));
        else {
          const info = node.getChild("CodeInfo");
          if (info && state.sliceDoc(info.from, info.to).trim() === "base") {
            const code = node.getChild("CodeText");
            target = { path: null, view: null, text: code ? state.sliceDoc(code.from, code.to) : "" };
          }
        }
        return target ? new BaseEmbedWidget(target, state.field(generation), embeds.source, embeds.follow) : null;
      },
    }),
  ];
}
