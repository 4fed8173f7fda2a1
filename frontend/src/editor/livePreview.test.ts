import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { forceParsing } from "@codemirror/language";
import { createEditorState } from "./editorSetup";
import { opensOutside } from "./hiddenMarks";
import { calloutKind, calloutMarker } from "./callouts";
import { indentDepth } from "./indentGuides";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** The editor unfocused on `doc`, parsed to the end; nothing is active, so everything renders. */
function rendered(doc: string) {
  view = new EditorView({
    state: createEditorState({ doc, resolveAsset: (path) => `asset://${path}` }),
    parent: document.body,
  });
  forceParsing(view, doc.length, 5000);
  return view.contentDOM;
}
const lines = (dom: HTMLElement) => [...dom.querySelectorAll(".cm-line")].map((l) => l.textContent);

describe("the live preview away from the selection", () => {
  it("hides heading, quote, emphasis, code, comment, highlight and escape marks", () => {
    const dom = rendered("## Head\n> quoted\n*a* **b** ~~c~~ `d` ==e== %%f%% \\*g");
    expect(lines(dom)).toEqual(["Head", " quoted", "a b c d e f *g"]);
  });

  it("draws bullets for -, * and + and keeps numbers and task boxes", () => {
    const dom = rendered("- a\n* b\n+ c\n1. d\n- [ ] task");
    expect(lines(dom)).toEqual(["• a", "• b", "• c", "1. d", " task"]);
    expect(dom.querySelectorAll(".cm-bullet")).toHaveLength(3);
    expect(dom.querySelector(".cm-line:last-child input.cm-task-checkbox")).not.toBeNull();
  });

  it("shows pictures and PDF frames in place of their syntax", () => {
    const dom = rendered("![cat](img/cat.png) ![](doc.PDF)");
    const img = dom.querySelector("img.cm-md-img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("asset://img/cat.png");
    expect(img.alt).toBe("cat");
    const frame = dom.querySelector(".cm-md-pdf iframe.cm-md-pdf-frame") as HTMLIFrameElement;
    expect(frame.getAttribute("src")).toBe("asset://doc.PDF");
    expect(frame.title).toBe("PDF");
  });

  it("marks links with their address and gives web links their outside mark", () => {
    const dom = rendered('[web](https://x.org "t") [mail](mailto:a@b.c) [[Wiki|#no]]');
    const links = [...dom.querySelectorAll(".cm-md-link")] as HTMLElement[];
    expect(links.map((l) => [l.className, l.dataset.href, l.title, l.textContent])).toEqual([
      ["cm-md-link", "https://x.org", "Opens in your browser: https://x.org", "web"],
      ["cm-md-link cm-external", "https://x.org", "Opens in your browser: https://x.org", "↗"],
      ["cm-md-link", "mailto:a@b.c", "", "mail"],
    ]);
    // The wiki-link is left to its own marks: no link mark, no hidden `#`.
    expect(dom.querySelector(".cm-wikilink")?.textContent).toBe("#no");
  });

  it("keeps a line's drawing in place while one types after its links", () => {
    const doc = "See [web](https://x.org). [mail](mailto:a@b.c) ![cat](c.png) `code`";
    const dom = rendered(doc);
    const line = dom.querySelector(".cm-line")!;
    const drawn = new MutationObserver(() => {});
    drawn.observe(line, { childList: true, subtree: true });
    for (const key of "xyz") view!.dispatch({ changes: { from: view!.state.doc.length, insert: key } });
    const removed = drawn.takeRecords().flatMap((r) => [...r.removedNodes].map((n) => n.nodeName));
    drawn.disconnect();
    expect(removed).toEqual([]);
    expect(lines(dom)[0]).toBe("See web↗. mail  codexyz");
  });

  // Markdown may break a picture's text or a link's title over two lines (a teammate's note can);
  // a replacing decoration cannot span a line break, so the picture stays text and the title
  // shows, instead of the editor failing to open the note.
  it.each([
    ["a picture whose text holds a line break", "Text ![alt\ntext](a.png) more", "Text alt"],
    ["a link title over two lines", 'See [a](https://x.y "one\ntwo") here', 'See a "one'],
  ])("shows %s without its replacement", (_name, doc, firstLine) => {
    const dom = rendered(doc);
    expect(dom.querySelector("img.cm-md-img")).toBeNull();
    expect(lines(dom)[0]).toBe(firstLine);
  });

  it("draws callouts by kind, with the type as the label when there is no title", () => {
    const dom = rendered("> [!WARNING]\n> body\n\n> [!custom] Hi\n\n> [!tip]- Folded\n\n> plain");
    const firsts = [...dom.querySelectorAll(".cm-callout-title")] as HTMLElement[];
    // The quote mark is hidden; the space after it stays.
    expect(firsts.map((l) => [l.dataset.callout, l.textContent])).toEqual([
      ["warning", " Warning"],
      ["note", " Hi"],
      ["tip", " Folded"],
    ]);
    expect(dom.querySelectorAll(".cm-callout")).toHaveLength(4);
    expect(firsts[1].querySelector(".cm-callout-label")).toBeNull();
  });

  it("gives block lines their classes", () => {
    const dom = rendered("> q\n> r\n\n```\ncode\n```\n\n---\n");
    const classes = [...dom.querySelectorAll(".cm-line")].map((l) =>
      [...l.classList].filter((c) => c != "cm-line" && c != "cm-activeLine").join(" "),
    );
    expect(classes).toEqual([
      "cm-blockquote",
      "cm-blockquote",
      "",
      "cm-codeblock cm-codeblock-open",
      "cm-codeblock",
      "cm-codeblock cm-codeblock-close",
      "",
      "cm-hr",
      "",
    ]);
    expect(dom.querySelector(".cm-codeblock-open .cm-fence-copy")?.getAttribute("aria-label")).toBe("Copy code");
  });

  it("leaves diagrams, HTML fences and blank code without a copy button", () => {
    const dom = rendered("```mermaid\ngraph\n```\n\n```html\n<b>x</b>\n```\n\n```js\n   \n```\n\n```py\nx\n```");
    expect(dom.querySelectorAll(".cm-fence-copy")).toHaveLength(1);
  });
});

describe("the pieces of the live preview's rules", () => {
  it("opens only web and mail addresses outside", () => {
    const cases: [string, boolean][] = [
      ["https://a.b", true],
      ["HTTP://a.b", true],
      ["mailto:x@y.z", true],
      ["file:///etc/passwd", false],
      ["javascript:alert(1)", false],
      ["note.md", false],
      ["obsidian://open", false],
    ];
    for (const [href, outside] of cases) expect(opensOutside(href), href).toBe(outside);
  });

  it("reads callout markers and kinds", () => {
    expect(calloutMarker("> [!Bug]+ Title here")).toMatchObject({ type: "Bug", title: "Title here", from: 2 });
    expect(calloutMarker("  >[!x-1]")).toMatchObject({ type: "x-1", title: "", titleFrom: 9 });
    expect(calloutMarker("> [!no space")).toBeNull();
    expect(["FAQ", "cite", "Done", "missing", "whatever"].map(calloutKind)).toEqual([
      "warning",
      "quote",
      "tip",
      "danger",
      "note",
    ]);
  });

  it("measures indent depth in units, tabs to the next stop, at most 12", () => {
    expect(indentDepth("    x", 2, 4)).toBe(2);
    expect(indentDepth(" \tx", 2, 4)).toBe(2);
    expect(indentDepth("   x", 2, 4)).toBe(1);
    expect(indentDepth(" ".repeat(40) + "x", 2, 4)).toBe(12);
  });
});
