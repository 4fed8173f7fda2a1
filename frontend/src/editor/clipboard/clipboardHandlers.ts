// The editor's copy, cut, paste and drop handlers, and Mod-Shift-c (copy the raw markdown).
import { EditorSelection, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, keymap } from "@codemirror/view";
import { language } from "@codemirror/language";
import { transport } from "../../native/transport";
import { notify as toast } from "../../bridge/notices";
import { frontmatterBlock } from "../frontmatterBlock";
import { fullTree, rangesInsideCode, serialiseRanges } from "./richCopy";
import { picturePass, type ClipboardWriter, type Notify } from "./picturePass";
import type { PictureReader } from "./pictureReader";
import { rememberedMarkdown, startCopy } from "./lastRichCopy";
import { MARKDOWN_TYPE, pasteAction } from "./pasteText";
import { holdPastePlace, pastePlaces } from "./pastePlace";

/** What the handlers need from the pane. */
export interface ClipboardOptions {
  /** Reads the note's pictures for the picture pass. */
  readPicture?: PictureReader;
  /** Stores a pasted or dropped picture and answers its path from the note. */
  saveAttachment?: (bytes: Uint8Array, extension: string) => Promise<string | null>;
  /** Shows a message; a toast when absent. */
  notify?: Notify;
  /** Whether the picture pass runs: only with the window door's native clipboard unless given. */
  picturePass?: boolean;
  /** The native clipboard writer (`clipboard_write`) unless given. */
  clipboardWriter?: ClipboardWriter;
}

const inTextField = (target: EventTarget | null) =>
  target instanceof Element && target.closest("input, textarea") !== null;

function handleCopy(view: EditorView, event: ClipboardEvent, cut: boolean, options: ClipboardOptions): boolean {
  if (inTextField(event.target) || !event.clipboardData) return false;
  const { state } = view;
  const ranges = state.selection.ranges.filter((r) => !r.empty);
  if (!ranges.length || state.facet(language)?.name !== "markdown") return false;
  const tree = fullTree(state);
  if (rangesInsideCode(tree, ranges)) return false;
  const block = state.facet(frontmatterBlock)(state);
  const skip = block ? Math.min(state.doc.length, block.to + 1) : 0;
  const copy = serialiseRanges(state.doc.toString(), tree, ranges, state.lineBreak, skip);
  const data = event.clipboardData;
  data.clearData();
  data.setData("text/plain", copy.plain);
  data.setData("text/html", copy.html);
  data.setData(MARKDOWN_TYPE, copy.markdown);
  const copyNumber = startCopy();
  const passes = options.picturePass ?? transport().door === "window";
  if (copy.pictures.length && options.readPicture && passes) {
    void picturePass(copy, copyNumber, options.readPicture, options.notify ?? toast, options.clipboardWriter);
  }
  if (cut && !state.readOnly) {
    view.dispatch({
      changes: ranges.map((r) => ({ from: r.from, to: r.to })),
      userEvent: "delete.cut",
      scrollIntoView: true,
    });
  }
  event.preventDefault();
  return true;
}

const PICTURE_EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/bmp": "bmp",
  "image/avif": "avif",
  "application/pdf": "pdf",
};

/** The file extension a picture of MIME type `type` is saved with. */
function pictureExtension(type: string): string {
  return PICTURE_EXTENSIONS[type] ?? ((type.split("/")[1] ?? "").replace(/[^a-z0-9]/gi, "") || "bin");
}

/** A picture or a PDF: the files a note embeds. */
const embeddable = (type: string) => type.startsWith("image/") || type === "application/pdf";

function imageFile(data: DataTransfer): File | null {
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === "file" && embeddable(item.type)) {
      const file = item.getAsFile();
      if (file) return file;
    }
  }
  return Array.from(data.files ?? []).find((f) => embeddable(f.type)) ?? null;
}

async function insertPicture(view: EditorView, file: File, save: NonNullable<ClipboardOptions["saveAttachment"]>) {
  const place = holdPastePlace(view);
  try {
    const path = await save(new Uint8Array(await file.arrayBuffer()), pictureExtension(file.type));
    const name = file.name.replace(/\.[^.]*$/, "");
    place.put(path ? `![${name}](${path})` : null);
  } catch (error) {
    console.error("image embed failed", error);
    place.put(null);
  }
}

function handlePaste(view: EditorView, event: ClipboardEvent, options: ClipboardOptions): boolean {
  const data = event.clipboardData;
  if (view.state.readOnly || !data) return false;
  if (options.saveAttachment) {
    const file = imageFile(data);
    if (file) {
      event.preventDefault();
      void insertPicture(view, file, options.saveAttachment);
      return true;
    }
  }
  const plain = data.getData("text/plain");
  const markdown = data.getData(MARKDOWN_TYPE) || rememberedMarkdown(plain, options.readPicture?.vault ?? null);
  const empty = view.state.selection.ranges.every((r) => r.empty);
  const action = pasteAction({ markdown, plain, html: data.getData("text/html") }, empty);
  if (!action) return false;
  event.preventDefault();
  if ("insert" in action) {
    view.dispatch(view.state.replaceSelection(action.insert), { userEvent: "input.paste", scrollIntoView: true });
  } else {
    const address = action.link;
    view.dispatch(
      view.state.changeByRange((range) => {
        const link = `[${view.state.sliceDoc(range.from, range.to)}](${address})`;
        return {
          changes: { from: range.from, to: range.to, insert: link },
          range: EditorSelection.cursor(range.from + link.length),
        };
      }),
      { userEvent: "input.paste", scrollIntoView: true },
    );
  }
  return true;
}

function handleDrop(view: EditorView, event: DragEvent, options: ClipboardOptions): boolean {
  if (!view.state.facet(EditorView.editable) || view.state.readOnly || !options.saveAttachment || !event.dataTransfer) {
    return false;
  }
  const file = imageFile(event.dataTransfer);
  if (!file) return false;
  event.preventDefault();
  const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
  if (pos !== null) view.dispatch({ selection: EditorSelection.cursor(pos) });
  void insertPicture(view, file, options.saveAttachment);
  return true;
}

/** Copies the raw markdown of the selections as plain text; not handled when nothing is selected. */
function copyRawMarkdown(view: EditorView): boolean {
  const ranges = view.state.selection.ranges.filter((r) => !r.empty);
  if (!ranges.length) return false;
  const text = ranges.map((r) => view.state.sliceDoc(r.from, r.to)).join(view.state.lineBreak);
  navigator.clipboard.writeText(text).catch((error: unknown) => console.error("copy markdown failed", error));
  return true;
}

/**
 * The paste and drop handlers. The drop is heard on the editor's content itself, ahead of the
 * editor's own handling: the file tree's drag and drop cancels every file drop on the window
 * before it reaches the editor, and the editor ignores an event that is already cancelled.
 */
export const pasteAndDrop = (options: ClipboardOptions): Extension => [
  pastePlaces,
  EditorView.domEventHandlers({ paste: (event, view) => handlePaste(view, event, options) }),
  ViewPlugin.define((view) => {
    const onDrop = (event: DragEvent) => void handleDrop(view, event, options);
    view.contentDOM.addEventListener("drop", onDrop, true);
    return { destroy: () => view.contentDOM.removeEventListener("drop", onDrop, true) };
  }),
];

/** The copy and cut handlers and Mod-Shift-c. */
export const copyAndCut = (options: ClipboardOptions): Extension => [
  EditorView.domEventHandlers({
    copy: (event, view) => handleCopy(view, event, false, options),
    cut: (event, view) => handleCopy(view, event, true, options),
  }),
  keymap.of([{ key: "Mod-Shift-c", run: copyRawMarkdown }]),
];
