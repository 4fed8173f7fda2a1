import { autocompletion, CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { markdown } from "@codemirror/lang-markdown";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { UNLINKABLE, wikiLinkCompletion } from "./linkCompletion";
import type { TitledNote } from "./titleIndex";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** Types `typed` into a note, asks the completion, chooses the option labelled `label`. */
function choose(titles: TitledNote[], typed: string, label: string) {
  view = new EditorView({
    state: EditorState.create({ doc: typed, extensions: [markdown(), autocompletion()] }),
    parent: document.body,
  });
  view.dispatch({ selection: { anchor: typed.length } });
  const source = wikiLinkCompletion(() => titles);
  const result = source(new CompletionContext(view.state, typed.length, false)) as CompletionResult;
  const option = result.options.find((o) => o.label === label)!;
  (option.apply as (v: EditorView, o: typeof option, from: number, to: number) => void)(
    view,
    option,
    result.from,
    typed.length,
  );
  return { text: view.state.doc.toString(), detail: option.detail };
}

describe("choosing a note in the [[ list", () => {
  const notes: TitledNote[] = [
    { path: "C# notes.md", title: "C sharp" },
    { path: "d/[Draft] plan.md", title: "[Draft] plan" },
    { path: "Plan.md", title: "Plan" },
    { path: "x/A|b.md", title: "Plan" },
    { path: "Other#1.md", title: "Orphan" },
    { path: "orphan.md", title: "Lonely" },
  ];
  it.each([
    ["a plain name is written as it is", "[[pla", "Plan", "[[Plan]]", undefined],
    ["a name holding # is linked by its title", "[[c#", "C# notes", "[[C sharp]]", "C sharp"],
    ["a name with brackets and no other title writes nothing", "[[draft", "[Draft] plan", "[[draft", UNLINKABLE],
    ["a title that another note shares is not used", "[[a|", "A|b", "[[a|", UNLINKABLE],
    ["a title that another note's file is named is not used", "[[other", "Other#1", "[[other", UNLINKABLE],
  ])("%s", (_name, typed, label, text, detail) => {
    const chosen = choose(notes, typed, label);
    expect(chosen.text).toBe(text);
    if (detail !== undefined) expect(chosen.detail).toBe(detail);
  });
});
