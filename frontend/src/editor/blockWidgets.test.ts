import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { forceParsing } from "@codemirror/language";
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
    const spans: string[] = [];
    blockWidgetRanges(v.state).between(
      0,
      v.state.doc.length,
      (from, to) => void spans.push(v.state.doc.sliceString(from, to)),
    );
    expect(spans).toEqual(["```demo\nbody\n```", "***"]);
    expect(v.contentDOM.textContent).toContain("```js");
  });

  it("show the text while the selection is on a widget's lines, unless the source says always", () => {
    // The state alone, focused the way the view focuses it.
    const start = createEditorState({ doc: NOTE, extraExtensions: sources });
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
});
