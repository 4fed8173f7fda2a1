/**
 * The blank-file rule: a file whose body is empty must not clear a note that holds a real body. The
 * body is the text without a leading metadata block (for markdown paths, or when no path is given),
 * trimmed.
 */
import { editorModeOf } from "../rules/noteTypes";

/** The least body a note must have for the rule to protect it. */
const PROTECTED_BODY = 200;

const METADATA = /^\uFEFF?---[ \t]*(?:\r\n|\n|\r)(?:[^]*?(?:\r\n|\n|\r))?(?:---|\.\.\.)[ \t]*(?:\r\n|\n|\r|$)/;

/** The text without its leading metadata block, trimmed. */
function bodyOf(text: string, path?: string): string {
  const strip = path === undefined || editorModeOf(path) === "markdown";
  return (strip ? text.replace(METADATA, "") : text).trim();
}

/** Whether taking the file's text would blank the note's. */
export function fileWouldBlank(docText: string, fileText: string, path?: string): boolean {
  if (bodyOf(fileText, path) !== "") return false;
  if (bodyOf(docText, path).length >= PROTECTED_BODY) return true;
  return fileText.trim() === "" && docText.trim().length >= PROTECTED_BODY;
}
