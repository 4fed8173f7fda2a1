/**
 * The note editor's state factory: the options a note's editor is built with and the exact list
 * and order of its extensions. Markdown notes get the rich editor; every other editable text file
 * the plain one. Rows that other modules fill are marked where they sit.
 *
 * Where other modules plug in: `blockWidgetSources` (block widgets, with `BlockWidget` as their
 * base and `refreshBlockWidgets` to redraw them), `frontmatterBlock` (the frontmatter's span, which
 * the live preview leaves alone), `refreshLivePreview` (redraws the inline decorations),
 * `ElementWidget` (small inline widgets), `fencedCodeText` and `RENDERED_FENCE_WORDS`.
 */
import { Compartment, EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView, drawSelection, dropCursor, keymap, lineNumbers as lineNumberGutter } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { foldKeymap, indentOnInput, indentUnit } from "@codemirror/language";
import { autocompletion, closeBrackets, closeBracketsKeymap, type CompletionSource } from "@codemirror/autocomplete";
import { searchKeymap } from "@codemirror/search";
import { noteMarkdown } from "./noteMarkdown";
import { typingFilter } from "./typingFilter";
import { lineEndingsFor } from "./lineEndings";
import { cursorBlink } from "./cursorBlink";
import { tripleClickSelectsLine } from "./tripleClick";
import { noteHighlightStyle } from "./noteHighlightStyle";
import { noteTheme } from "./noteTheme";
import { noteFolding, foldChevrons } from "./foldChevrons";
import { blockWidgets } from "./blockWidgets";
import { frontmatterBlock } from "./frontmatterBlock";
import { blockLineClasses } from "./blockLineClasses";
import { hiddenMarks, assetResolver } from "./hiddenMarks";
import { codeCopyButtons } from "./codeCopy";
import { callouts } from "./callouts";
import { noteHighlighting } from "./noteHighlighting";
import { hashtagMarks } from "./hashtagMarks";
import { indentGuides } from "./indentGuides";
import { focusTracking } from "./activeText";
import { frontmatterLines } from "./properties/frontmatterLines";
import { propertiesHeader, type HeaderOptions } from "./properties/header";
import { tableAtomicRanges, tableWidgets } from "./tables/tables";
import { htmlBlockWidgets } from "./html/htmlBlockWidgets";
import { copyAndCut, pasteAndDrop } from "./clipboard/clipboardHandlers";
import type { PictureReader } from "./clipboard/pictureReader";
import { baseEmbedExtension, type BaseEmbeds } from "../bases/baseEmbedExtension";
import { formattingKeymap } from "./commands/formatting";
import { indentKeymap } from "./commands/listIndent";
import { taskCheckboxes, taskKeymap } from "./commands/tasks";
import { SLASH, slashMenu } from "./commands/slashMenu";
import { wikiLinks } from "./links/wikiLinks";
import { LONE_BRACKET, OPEN_LINK, TAG, tagCompletion, wikiLinkCompletion, wikiLinkKeys } from "./links/linkCompletion";
import { fileEmbeds } from "./links/fileEmbeds";
import type { EmbedResolver } from "./links/embedResolver";
import type { TitleIndex } from "./links/titleIndex";

/** The note title and properties header's options. */
export type { HeaderOptions };

/** What a note's editor is built with. */
export interface EditorOptions {
  /** The initial text (the Yjs text's current value). */
  doc: string;
  /** Bound to a Yjs text: the editor's own undo history is then left out. */
  collab?: boolean;
  /** Build the plain-text editor. */
  plainText?: boolean;
  /** The title and properties header; the document then starts with a frontmatter block. */
  header?: HeaderOptions;
  /** The channel's note titles, for wiki-link completion. */
  getTitles?: () => readonly { path: string; title: string }[];
  /** The channel's title index for that completion (one per channel); the editor makes its own when absent. */
  titleIndex?: TitleIndex;
  /** The channel's tags, for tag completion (left out when absent). */
  getTags?: () => readonly { name: string; count: number }[];
  /** Whether line numbers show, and the compartment that switches them. */
  lineNumbers?: { on: boolean; compartment: Compartment };
  /** Follows a wiki-link. */
  onNavigate?: (target: string) => void;
  /** Source of Base embeds; Base embeds are off when absent. */
  baseEmbeds?: BaseEmbeds;
  /** Turns a note-relative picture path into a URL the page can load; identity when absent. */
  resolveAsset?: (path: string) => string;
  /** Resolves `![[…]]` file embeds; file embeds are off when absent. */
  embedFiles?: EmbedResolver;
  /** Reads picture bytes for rich copy. */
  readPicture?: PictureReader;
  /** Stores a pasted or dropped picture and answers its path. */
  saveAttachment?: (bytes: Uint8Array, extension: string) => Promise<string | null>;
  /** Added last (the pane adds the collaborative binding here). */
  extraExtensions?: Extension[];
  /** Called with the whole text after each document change, only when `collab` is false. */
  onChange?: (text: string) => void;
}

/**
 * The search keys of both editors, without Mod-f and Mod-g (and Shift-Mod-g): the window gives those
 * to the search dialog and the atlas. F3 and Shift-F3 still open the find bar.
 */
const searchKeys = searchKeymap.filter((binding) => !/^Mod-[fg]$/.test(binding.key ?? ""));

/**
 * The completion of the rich editor: the slash menu, else wiki-link titles, else tags (when given),
 * as one source. With one source, a key typed in an open list updates it in that key's own update:
 * several would each be asked again a task later before the list shows the key. After `[[` no
 * tags are offered: a tag chosen there would end up inside the link's target.
 *
 * The source is given as the `autocomplete` language data, and only where the text before the
 * position can begin one of its lists (`[`, `[[`, `/`, `#`): a key typed anywhere else leaves completion
 * idle, where a source always given would be asked after every key, a task later, and its "none"
 * would cost a second update of the editor.
 */
function completionData(options: EditorOptions): Extension {
  const sources = [
    slashMenu,
    wikiLinkCompletion(options.getTitles ?? (() => []), options.titleIndex),
    ...(options.getTags ? [tagCompletion(options.getTags)] : []),
  ];
  const triggers = [SLASH, OPEN_LINK, LONE_BRACKET, ...(options.getTags ? [TAG] : [])];
  const source: CompletionSource = async (context) => {
    for (const each of sources) {
      const result = await each(context);
      if (result) return result;
    }
    return null;
  };
  const offered = [{ autocomplete: source }];
  return [
    EditorState.languageData.of((state, pos) => {
      // The stretch of line the sources read (`matchBefore` looks at most 250 characters back).
      const line = state.doc.lineAt(pos);
      const before = state.sliceDoc(Math.max(line.from, pos - 250), pos);
      return triggers.some((trigger) => trigger.test(before)) ? offered : [];
    }),
    // The editor offers completion everywhere, so it says so everywhere: completion alone marks
    // the text only while a source is given, and each change of the mark rewrites the attribute.
    EditorView.contentAttributes.of({ "aria-autocomplete": "list" }),
  ];
}

const lineNumbersRow = (options: EditorOptions): Extension =>
  options.lineNumbers ? options.lineNumbers.compartment.of(options.lineNumbers.on ? lineNumberGutter() : []) : [];

/** Shows or hides the line-number gutter of an editor built with `compartment`, without rebuilding it. */
export const switchLineNumbers = (compartment: Compartment, on: boolean) =>
  compartment.reconfigure(on ? lineNumberGutter() : []);

const onChangeRow = (options: EditorOptions): Extension =>
  !options.collab && options.onChange
    ? EditorView.updateListener.of((update) => {
        if (update.docChanged) options.onChange!(update.state.doc.toString());
      })
    : [];

/** The markdown language of the rich editor, made once: its parser's configuration is the same for every note. */
let markdownSupport: Extension | null = null;

/** The rich editor's extensions, in their fixed order. */
function editorExtensions(options: EditorOptions): Extension[] {
  const own = !options.collab;
  return [
    /* 1 */ own ? history() : [],
    /* 2 */ [drawSelection(), cursorBlink],
    /* 3 */ [typingFilter, lineEndingsFor(options.doc)],
    /* 4 */ tripleClickSelectsLine,
    /* 5 */ dropCursor(),
    /* 6 */ EditorState.allowMultipleSelections.of(true),
    /* 7 */ indentOnInput(),
    /* 8 */ indentUnit.of("  "),
    /* 9 */ EditorView.lineWrapping,
    /* 10 */ closeBrackets(),
    /* 11 */ formattingKeymap,
    /* 12 */ indentKeymap,
    /* 13 */ taskKeymap,
    /* 14 */ keymap.of([
      ...foldKeymap,
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...(own ? historyKeymap : []),
      ...searchKeys,
    ]),
    // The sources answer at once, so typing needs no wait before they are asked again. The list
    // keeps all its options but draws 15 around the chosen one: drawing and measuring all 50 on
    // every key was most of a keystroke's time in a large channel.
    /* 15 */ [
      wikiLinkKeys(autocompletion({ activateOnTypingDelay: 0, maxRenderedOptions: 15 })),
      completionData(options),
    ],
    /* 16 */ (markdownSupport ??= noteMarkdown()),
    /* 17 */ noteHighlighting(noteHighlightStyle),
    /* 18 */ frontmatterLines(),
    /* 19 */ options.header ? propertiesHeader(options.header) : [],
    /* 20 */ blockLineClasses,
    /* 21 */ [
      focusTracking,
      assetResolver.of(options.resolveAsset ?? ((path) => path)),
      blockWidgets,
      tableWidgets({ onNavigate: options.onNavigate }),
      htmlBlockWidgets,
      options.baseEmbeds ? baseEmbedExtension(options.baseEmbeds) : [],
      options.embedFiles ? fileEmbeds(options.embedFiles) : [],
      hiddenMarks,
    ],
    /* 22 */ tableAtomicRanges,
    /* 23 */ taskCheckboxes,
    /* 24 */ codeCopyButtons,
    /* 25 */ pasteAndDrop(options),
    /* 26 */ copyAndCut(options),
    /* 27 */ noteTheme,
    /* 28 */ wikiLinks(options.onNavigate),
    /* 29 */ [callouts, hashtagMarks],
    /* 30 */ [noteFolding, foldChevrons],
    /* 31 */ indentGuides,
    /* 32 */ lineNumbersRow(options),
    /* 33 */ onChangeRow(options),
    /* 34 */ options.extraExtensions ?? [],
  ];
}

/** The plain-text editor's extensions, in their fixed order. */
function plainEditorExtensions(options: EditorOptions): Extension[] {
  const own = !options.collab;
  return [
    own ? history() : [],
    drawSelection(),
    cursorBlink,
    lineEndingsFor(options.doc),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentUnit.of("  "),
    EditorView.lineWrapping,
    keymap.of([...defaultKeymap, ...(own ? historyKeymap : []), ...searchKeys]),
    noteTheme,
    lineNumbersRow(options),
    onChangeRow(options),
    options.extraExtensions ?? [],
  ];
}

/**
 * Builds a note editor's state. With a header the first cursor sits just after the frontmatter
 * block's closing line; otherwise at the start.
 */
export function createEditorState(options: EditorOptions): EditorState {
  const extensions = options.plainText ? plainEditorExtensions(options) : editorExtensions(options);
  const state = EditorState.create({ doc: options.doc, extensions });
  if (!options.header || options.plainText) return state;
  const block = state.facet(frontmatterBlock)(state);
  if (!block) return state;
  return state.update({ selection: EditorSelection.cursor(Math.min(block.to + 1, state.doc.length)) }).state;
}

/** The read-only switch, for the read-only compartment: the read-only facet on and editing off. */
export const readOnlyExtension = (readOnly: boolean): Extension => [
  EditorState.readOnly.of(readOnly),
  EditorView.editable.of(!readOnly),
];
