import { afterEach, expect, test, vi } from "vitest";
import { StateEffect } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { forceParsing } from "@codemirror/language";
import { FakeHost } from "../native/testing/fakeHost";
import type { BaseSource } from "./baseEmbedTarget";

let uninstall = () => {};
let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  uninstall();
  vi.useRealTimers();
});

const source: BaseSource = {
  mapsMode: "off",
  thisPath: "Note.md",
  readBase: async () => "views: [{}]",
  notes: async () => [],
  openExternal: () => {},
};

test.each([
  { kind: "without a Base embed", doc: "# Note\n\nSome text.\n", redraws: 0 },
  { kind: "with a Base embed", doc: "# Note\n\n![[Tasks.base]]\n\nSome text.\n", redraws: 1 },
])("a Base refresh redraws a note $kind only if it shows one", async ({ doc, redraws }) => {
  // Fresh modules, so that the Bases subscribe to this test's host.
  vi.resetModules();
  const { FakeHost: FreshHost } = await import("../native/testing/fakeHost");
  const { createEditorState } = await import("../editor/editorSetup");
  const host: FakeHost = new FreshHost({ notes: { "Tasks.base": "views: [{}]" } });
  uninstall = host.install();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  view = new EditorView({ state: createEditorState({ doc, baseEmbeds: { source } }), parent: document.body });
  forceParsing(view, doc.length, 5000);
  await vi.advanceTimersByTimeAsync(0);
  let updates = 0;
  view.dispatch({ effects: StateEffect.appendConfig.of(EditorView.updateListener.of(() => updates++)) });
  updates = 0;
  host.emitFilesChanged(["Note.md"]);
  await vi.advanceTimersByTimeAsync(600);
  expect(updates).toBe(redraws);
});
