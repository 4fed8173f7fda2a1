/**
 * The slash menu: `/` as the first non-blank character of a line, followed by word characters,
 * offers block snippets; choosing one replaces the `/` and the query with the snippet.
 */
import { EditorSelection } from "@codemirror/state";
import { pickedCompletion, type Completion, type CompletionSource } from "@codemirror/autocomplete";

interface SlashItem {
  label: string;
  detail: string;
  keywords: string;
  text: string;
  caret: number;
  selectionEnd?: number;
}

const FENCE = "```";

/** The menu's items, in the order they are offered. */
const SLASH_ITEMS: readonly SlashItem[] = [
  { label: "Heading 1", detail: "#", keywords: "h1 title", text: "# ", caret: 2 },
  { label: "Heading 2", detail: "##", keywords: "h2", text: "## ", caret: 3 },
  { label: "Heading 3", detail: "###", keywords: "h3", text: "### ", caret: 4 },
  { label: "Bullet list", detail: "-", keywords: "ul unordered", text: "- ", caret: 2 },
  { label: "Numbered list", detail: "1.", keywords: "ol ordered", text: "1. ", caret: 3 },
  { label: "Task", detail: "- [ ]", keywords: "todo checkbox", text: "- [ ] ", caret: 6 },
  { label: "Quote", detail: ">", keywords: "blockquote", text: "> ", caret: 2 },
  { label: "Code block", detail: FENCE, keywords: "fence pre", text: `${FENCE}\n\n${FENCE}`, caret: 4 },
  {
    label: "Diagram",
    detail: "mermaid",
    keywords: "mermaid flowchart chart graph sequence",
    text: `${FENCE}mermaid\nflowchart TD\n  A[Start] --> B[Finish]\n${FENCE}`,
    caret: 11,
  },
  {
    label: "Table",
    detail: "columns",
    keywords: "grid",
    text: "| Column | Column |\n| --- | --- |\n|  |  |",
    caret: 2,
    selectionEnd: 8,
  },
  { label: "Divider", detail: "---", keywords: "hr rule separator", text: "---\n", caret: 4 },
];

const option = (item: SlashItem): Completion => ({
  label: `/${item.label}`,
  detail: item.detail,
  type: "keyword",
  apply(view, completion, from, to) {
    const anchor = from + item.caret;
    view.dispatch({
      changes: { from, to, insert: item.text },
      selection: EditorSelection.single(anchor, from + (item.selectionEnd ?? item.caret)),
      userEvent: "input.complete",
      scrollIntoView: true,
      annotations: pickedCompletion.of(completion),
    });
  },
});

/** The text before the cursor that can begin the slash menu: a `/` and a word. */
export const SLASH = /\/\w*$/;

/** The slash menu's completion source. */
export const slashMenu: CompletionSource = (context) => {
  if (context.state.readOnly) return null;
  const typed = context.matchBefore(SLASH);
  if (!typed) return null;
  const line = context.state.doc.lineAt(typed.from);
  if (line.text.slice(0, typed.from - line.from).trim() !== "") return null;
  const query = typed.text.slice(1).toLowerCase();
  const items = SLASH_ITEMS.filter(
    (item) => query === "" || item.label.toLowerCase().includes(query) || item.keywords.includes(query),
  );
  if (items.length === 0) return null;
  return { from: typed.from, options: items.map(option), filter: false };
};
