/**
 * What the Bases views share for drawing: the renderer's options, small element helpers, note links
 * and the clean-ups (maps, observers) run before a host is drawn again.
 */

/** Where map tiles come from: PNG bytes per tile. */
export interface TileSource {
  load(z: number, x: number, y: number): Promise<Uint8Array>;
}

/** What the renderer calls out to. */
export interface RenderOptions {
  /** Opens a note by its channel path. */
  open: (path: string) => void;
  /** A picture's URL from its channel path; without it pictures are not shown. */
  asset?: (path: string) => string;
  /** Map tiles; without them a map lists its places. */
  tiles?: TileSource;
  openExternal: (url: string) => void;
  /** The map preference: "ask", "never" or anything else for always. */
  mapsMode: string;
}

const cleanups = new WeakMap<HTMLElement, (() => void)[]>();

/** Registers work to undo before the host is drawn again (maps, observers). */
export function addCleanup(host: HTMLElement, fn: () => void): void {
  let list = cleanups.get(host);
  if (!list) cleanups.set(host, (list = []));
  list.push(fn);
}

/** Runs and forgets the host's clean-ups. */
export function runCleanups(host: HTMLElement): void {
  const list = cleanups.get(host) ?? [];
  cleanups.delete(host);
  for (const fn of list) fn();
}

/** Makes an element with classes and text. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** An anchor that opens a note, or plain text when there is no note. */
export function noteLink(text: string, path: string | null, opts: RenderOptions, extra = ""): Node {
  if (path === null) return document.createTextNode(text);
  const a = el("a", `cm-base-link${extra}`, text);
  a.href = "#";
  a.dataset.path = path;
  a.addEventListener("click", (event) => {
    event.preventDefault();
    event.stopPropagation();
    opts.open(path);
  });
  return a;
}
