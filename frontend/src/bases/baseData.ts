/**
 * What the Bases read from the host, cached for the page per channel epoch: the notes of
 * `list_base_notes`, the channel's `.base` paths from `list_tree`, and reading a Base by the path an
 * embed writes. The Base refresh signal clears both caches 600 ms after the last change that could
 * alter a Base and tells every listener.
 */
import { listBaseNotes, listTree, readNote } from "../native/commands";
import { onFilesChanged, onIndexReady, type FileChange } from "../native/events";
import type { BaseNote } from "./values";

/** How long the refresh waits after the last change, in ms. */
const REFRESH_DELAY_MS = 600;

/** One answer kept per channel epoch; a failed request is dropped so the next use asks again. */
class EpochCache<T> {
  private entry: { epoch: number; value: Promise<T> } | null = null;
  constructor(private readonly ask: () => Promise<T>) {}
  get(epoch: number): Promise<T> {
    if (this.entry?.epoch !== epoch) {
      const entry = { epoch, value: this.ask() };
      this.entry = entry;
      entry.value.catch(() => {
        if (this.entry === entry) this.entry = null;
      });
    }
    return this.entry.value;
  }
  clear(): void {
    this.entry = null;
  }
}

function toBaseNote(row: unknown): BaseNote {
  const r = (row ?? {}) as Record<string, unknown>;
  return {
    path: String(r.path ?? ""),
    frontmatter: r.frontmatter ?? null,
    links: Array.isArray(r.links) ? r.links.map(String) : [],
    tags: Array.isArray(r.tags) ? r.tags.map(String) : [],
    mtime: typeof r.mtime === "number" ? r.mtime * 1000 : undefined,
  };
}

const notesCache = new EpochCache(() => listBaseNotes().then((rows) => rows.map(toBaseNote)));

/** The channel's notes for the Bases, read once per epoch and again after a refresh. */
export function baseNotes(epoch: number): Promise<BaseNote[]> {
  subscribe();
  return notesCache.get(epoch);
}

function filePaths(tree: unknown): string[] {
  const out: string[] = [];
  const stack: unknown[] = Array.isArray(tree) ? [...tree] : [tree];
  while (stack.length) {
    const node = stack.pop() as { path?: unknown; isDir?: unknown; children?: unknown } | null;
    if (!node || typeof node !== "object") continue;
    if (Array.isArray(node.children)) stack.push(...node.children);
    if (node.isDir !== true && typeof node.path === "string" && node.path.toLowerCase().endsWith(".base")) {
      out.push(node.path);
    }
  }
  return out.sort();
}

const pathsCache = new EpochCache(() => listTree().then(filePaths));

/** The channel's `.base` file paths, read once per epoch and again after a refresh. */
function basePaths(epoch: number): Promise<string[]> {
  subscribe();
  return pathsCache.get(epoch);
}

/** Whether a path may name a Base: ends in `.base`, and no segment is empty, `.`, `..` or hidden. */
function isSafeBasePath(path: string): boolean {
  if (!path.toLowerCase().endsWith(".base")) return false;
  return path.split("/").every((s) => s !== "" && s !== "." && s !== ".." && !s.startsWith("."));
}

const key = (p: string) => p.normalize("NFC").toLowerCase();
const stem = (p: string) => {
  const name = p.slice(p.lastIndexOf("/") + 1);
  return key(name.slice(0, -".base".length));
};

/** The text of the Base an embed names, found by its exact path or else among the channel's Bases. */
export async function readBase(written: string, epoch: number): Promise<string | null> {
  const path = written.trim().replace(/^\/+/, "");
  if (!isSafeBasePath(path)) return null;
  try {
    return await readNote(path);
  } catch {
    // Not at that path: look for it among the channel's Bases.
  }
  let paths: string[];
  try {
    paths = await basePaths(epoch);
  } catch {
    return null;
  }
  const want = key(path);
  const bare = !path.includes("/");
  const found = paths
    .filter((p) => isSafeBasePath(p))
    .filter((p) => key(p) === want || key(p).endsWith("/" + want) || (bare && stem(p) === stem(path)))
    .sort((a, b) => a.length - b.length)[0];
  if (found === undefined) return null;
  try {
    return await readNote(found);
  } catch {
    return null;
  }
}

const listeners = new Set<() => void>();
let subscribed = false;
let timer: ReturnType<typeof setTimeout> | undefined;

function changesBases(changes: FileChange[]): boolean {
  return changes.some((c) => c.kind === "tree" || /\.(md|base)$/i.test(c.path ?? ""));
}

function schedule(): void {
  clearTimeout(timer);
  timer = setTimeout(() => {
    notesCache.clear();
    pathsCache.clear();
    for (const listener of [...listeners]) listener();
  }, REFRESH_DELAY_MS);
}

function subscribe(): void {
  if (subscribed) return;
  subscribed = true;
  // Without the host's events the Bases still show; a later use tries to subscribe again.
  const retry = () => void (subscribed = false);
  onFilesChanged((changes) => {
    if (changesBases(changes)) schedule();
  }).catch(retry);
  onIndexReady(() => schedule()).catch(retry);
}

/** Calls `listener` after every Base refresh; answers the function that stops it. */
export function onBaseRefresh(listener: () => void): () => void {
  subscribe();
  listeners.add(listener);
  return () => listeners.delete(listener);
}
