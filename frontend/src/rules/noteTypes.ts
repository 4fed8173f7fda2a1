// Which files the editor opens, and in which mode. `noteTypes` is the list the page gives the sync
// server as the kinds of notes it understands.

export const noteTypes: readonly string[] = [
  "md",
  "markdown",
  "mdx",
  "txt",
  "html",
  "htm",
  "canvas",
  "base",
  "json",
  "yaml",
  "yml",
  "css",
  "js",
  "mjs",
  "jsx",
];

const markdownTypes = new Set(["md", "markdown", "mdx"]);

// The lower-cased text after the name's last dot; none for a name whose only dot leads it.
function extensionOf(name: string): string | undefined {
  const base = name.slice(name.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : undefined;
}

export function isNoteFile(name: string): boolean {
  const extension = extensionOf(name);
  return extension !== undefined && noteTypes.includes(extension);
}

export function editorModeOf(name: string): "markdown" | "plain" {
  const extension = extensionOf(name);
  return extension !== undefined && markdownTypes.has(extension) ? "markdown" : "plain";
}
