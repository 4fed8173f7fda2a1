/**
 * What the note pane shows for the open note's path, which files it previews, and how a note's
 * picture sources become addresses the page can load.
 */

/** The pane's views, by the open note's path. */
export type PaneRoute = "empty" | "html" | "preview" | "base" | "editor";

const IMAGE = new Set("png jpg jpeg jfif gif webp svg bmp avif ico heic heif tiff tif".split(" "));
const KEPT_SCHEMES = /^(?:https?|data|blob|asset|mailto):/i;

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};

/** The preview kind of a file name: a picture, a PDF, or none. */
export function previewKind(name: string): "image" | "pdf" | null {
  const extension = extensionOf(name.slice(name.lastIndexOf("/") + 1));
  return IMAGE.has(extension) ? "image" : extension === "pdf" ? "pdf" : null;
}

/** The pane's view for `path` (null: no open note). */
export function paneRoute(path: string | null): PaneRoute {
  if (path === null) return "empty";
  if (/\.html?$/i.test(path)) return "html";
  if (previewKind(path) !== null) return "preview";
  if (/\.base$/i.test(path)) return "base";
  return "editor";
}

/**
 * A picture source of the note at `notePath` as a channel path: a leading "/" means the channel
 * root, empty and "." segments are skipped, ".." drops the last folder. Answers null for a source
 * that is left as it is (empty, or with a scheme the page loads itself).
 */
export function channelPathOf(notePath: string, source: string): string | null {
  if (source === "" || KEPT_SCHEMES.test(source)) return null;
  const folders = source.startsWith("/") ? [] : notePath.split("/").slice(0, -1);
  for (const segment of source.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") folders.pop();
    else folders.push(segment);
  }
  return folders.join("/");
}

/** The editor column's `--editor-measure`. */
export const editorMeasureValue = (measure: string) => (measure === "full" ? "100%" : `${measure}ch`);
