/**
 * The search dialog's logic, apart from React: a query runs a search `delayMs` after its last
 * change; a blank query clears the hits; an answer overtaken by newer typing is dropped, so an
 * older answer never replaces a newer one.
 */

/** A hit as the host's search answers it; `snippet` is HTML with each match in a `mark`. */
export interface SearchHit {
  id: string;
  path: string;
  title: string;
  snippet: string;
}

export interface SearchRunOptions {
  search(query: string): Promise<SearchHit[]>;
  /** Called with the hits of the newest query (an empty list for a blank one). */
  onHits(hits: SearchHit[], query: string): void;
  delayMs?: number;
}

/** A search that follows the typing: `type` each change, `stop` when the dialog closes. */
export interface SearchRun {
  type(query: string): void;
  stop(): void;
}

/** Starts following a query field. */
export function searchRun(options: SearchRunOptions): SearchRun {
  const delay = options.delayMs ?? 180;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let latest = 0;
  let stopped = false;
  const run = (query: string, ticket: number) => {
    options.search(query).then(
      (hits) => {
        if (!stopped && ticket === latest) options.onHits(Array.isArray(hits) ? hits : [], query);
      },
      (error: unknown) => console.warn("search failed", error),
    );
  };
  return {
    type(query) {
      clearTimeout(timer);
      const ticket = ++latest;
      if (query.trim() === "") {
        options.onHits([], query);
        return;
      }
      if (delay <= 0) run(query, ticket);
      else timer = setTimeout(() => run(query, ticket), delay);
    },
    stop() {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

/** A file name as the lists show it: without its folders and without ".md", ".htm" or ".html". */
export function noteFileLabel(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1).replace(/\.(md|html?)$/i, "");
}

/** The index `step` rows away from `index` in a list of `length`, wrapping at both ends. */
export function wrapStep(index: number, step: number, length: number): number {
  if (length === 0) return 0;
  return (((index + step) % length) + length) % length;
}

/** A piece of a snippet: its text, and whether the host marked it as a match. */
export interface SnippetPart {
  text: string;
  marked: boolean;
}

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

function unescaped(html: string): string {
  return html.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] !== "#") return ENTITIES[name.toLowerCase()] ?? whole;
    const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

/**
 * The host's snippet (escaped text with each match in a `mark` element) as text pieces, so that
 * the list shows it without parsing markup: only `mark` is taken as an element.
 */
export function snippetParts(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let marked = false;
  for (const piece of String(snippet).split(/(<\/?mark>)/i)) {
    if (/^<mark>$/i.test(piece)) marked = true;
    else if (/^<\/mark>$/i.test(piece)) marked = false;
    else if (piece !== "") parts.push({ text: unescaped(piece), marked });
  }
  return parts;
}
