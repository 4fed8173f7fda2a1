import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { ensureSyntaxTree, forceParsing } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { createEditorState } from "./editorSetup";
import { BlockWidget, blockWidgetRanges, blockWidgetSources, refreshBlockWidgets } from "./blockWidgets";
import { frontmatterBlock } from "./frontmatterBlock";
import { fencedCodeText } from "./codeCopy";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

class Shown extends BlockWidget {
  constructor(readonly text: string) {
    super();
  }
  eq(other: Shown) {
    return other.text == this.text;
  }
  render() {
    const div = document.createElement("div");
    div.className = "shown";
    div.textContent = this.text;
    return div;
  }
}

const sources = [
  blockWidgetSources.of({
    nodes: ["FencedCode"],
    widget: (node, state) =>
      state.doc.sliceString(node.from, node.from + 7) == "```demo" ? new Shown(fencedCodeText(state, node)) : null,
  }),
  // A rule: a node no module of the editor draws as a block widget of its own.
  blockWidgetSources.of({ nodes: ["HorizontalRule"], always: true, widget: () => new Shown("rule") }),
];

async function mounted(doc: string, extra = sources) {
  view = new EditorView({ state: createEditorState({ doc, extraExtensions: extra }), parent: document.body });
  forceParsing(view, doc.length, 5000);
  view.dispatch({ effects: refreshBlockWidgets.of(null) });
  return view;
}

const shown = (v: EditorView) =>
  [...v.dom.querySelectorAll(".shown")].map((e) => [e.textContent, e.classList.contains("cm-block-inset")]);

describe("block widgets", () => {
  const NOTE = "text\n\n```demo\nbody\n```\n\n```js\nx\n```\n\n***\n";

  it("replace the whole lines of the nodes their sources answer for, with the shared inset", async () => {
    const v = await mounted(NOTE);
    expect(shown(v)).toEqual([
      ["body", true],
      ["rule", true],
    ]);
    const spans: string[][] = [];
    blockWidgetRanges(v.state).between(
      0,
      v.state.doc.length,
      (from, to, d) => void spans.push([v.state.doc.sliceString(from, to), d.spec.node]),
    );
    expect(spans).toEqual([
      ["```demo\nbody\n```", "FencedCode"],
      ["***", "HorizontalRule"],
    ]);
    expect(v.contentDOM.textContent).toContain("```js");
  });

  it("show the text while the selection is on a widget's lines, unless the source says always", () => {
    // The state alone, focused the way the view focuses it, its tree parsed to the end (a state's
    // first parse stops at its time budget, which a loaded machine can reach before the rule).
    const start = parsedTo(createEditorState({ doc: NOTE, extraExtensions: sources }), NOTE.length);
    const focusing = start.facet(EditorView.focusChangeEffect).map((f) => f(start, true)!);
    const focused = start.update({ effects: focusing }).state;
    const texts = (state: typeof start) => {
      const out: string[] = [];
      blockWidgetRanges(state).between(
        0,
        state.doc.length,
        (_f, _t, d) => void out.push((d.spec.widget as Shown).text),
      );
      return out;
    };
    expect(texts(focused)).toEqual(["body", "rule"]);
    const onBody = focused.update({ selection: { anchor: NOTE.indexOf("body") } }).state;
    expect(texts(onBody)).toEqual(["rule"]);
    const away = onBody.update({ selection: { anchor: 0 } }).state;
    expect(texts(away)).toEqual(["body", "rule"]);
    // A move that touches no widget's lines keeps the field as it is.
    const further = away.update({ selection: { anchor: 1 } }).state;
    expect(blockWidgetRanges(further)).toBe(blockWidgetRanges(away));
  });

  it("leave the frontmatter block alone", async () => {
    const doc = "```demo\nin front\n```\nafter\n\n```demo\nbody\n```\n";
    const front = frontmatterBlock.of(() => ({ from: 0, to: 19 }));
    const v = await mounted(doc, [...sources, front]);
    expect(shown(v)).toEqual([["body", true]]);
  });

  /** The widgets of `state` as [from, to, their text]. */
  const widgetsOf = (state: EditorState) => {
    const out: [number, number, string][] = [];
    blockWidgetRanges(state).between(0, state.doc.length, (from, to, d) => {
      out.push([from, to, (d.spec.widget as { text: string }).text]);
    });
    return out;
  };
  /** `state` with its tree parsed to `upto` (the view's parse worker does this in the background). */
  const parsedTo = (state: EditorState, upto: number) => {
    ensureSyntaxTree(state, upto, 5000);
    return state.update({}).state;
  };

  it("follow edits, opened and closed fences and a parse that catches up as a whole rebuild does", () => {
    // Long enough that the tree stops short of the end until the test parses further.
    const blocks = [
      "Text of a paragraph.\n",
      "```demo\ncode\n```\n",
      "***\n",
      "| a | b |\n| - | - |\n| c | d |\n",
      "- a\n  ***\n",
    ];
    const doc = Array.from({ length: 400 }, (_, i) => blocks[i % blocks.length]).join("\n");
    const pieces = ["```demo\n", "```\n", "\n", "***\n", "x", "| e | f |\n", "\n\n", "- "];
    let seed = 7;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    let state = createEditorState({ doc, extraExtensions: sources });
    for (let step = 0; step < 120; step++) {
      const at = random(state.doc.length + 1);
      const change =
        random(3) == 0
          ? { from: at, to: Math.min(state.doc.length, at + random(40)) }
          : { from: at, insert: pieces[random(pieces.length)] };
      state = state.update({ changes: change, userEvent: "input.type" }).state;
      // Now and then the parse goes on a little, or to the end, as the view's worker does.
      if (random(2) == 0) state = parsedTo(state, Math.min(state.doc.length, at + random(5000)));
      if (random(4) == 0) {
        state = parsedTo(state, state.doc.length);
        const whole = parsedTo(
          createEditorState({ doc: state.doc.toString(), extraExtensions: sources }),
          state.doc.length,
        );
        expect(widgetsOf(state), `after step ${step}`).toEqual(widgetsOf(whole));
      }
    }
  });
});
