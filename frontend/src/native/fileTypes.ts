/**
 * Each channel's list of file types: which paths are notes (text) or files, and the page-wide
 * registry from vault key to its current list. The same JSON shape goes to the host through
 * `set_file_types`. Page-wide state, one thread; listener failures are logged and never stop the
 * other listeners.
 */

export interface FileTypeEntry {
  match: string;
  by: "extension" | "name";
  kind: "text" | "file";
  group: string;
  executable: boolean;
}

export interface FileTypeList {
  version: number;
  entries: FileTypeEntry[];
  off?: { match: string; by: "extension" | "name" }[];
}

function group(name: string, kind: "text" | "file", extensions: string[]): FileTypeEntry[] {
  return extensions.map((match) => ({ match, by: "extension", kind, group: name, executable: false }));
}

export const DEFAULT_FILE_TYPES: FileTypeList = {
  version: 0,
  entries: [
    ...group("notes", "text", ["md", "markdown", "mdx", "txt", "html", "htm", "canvas"]),
    ...group("pictures", "file", ["png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "pdf"]),
    ...group("obsidian", "text", ["json", "yaml", "yml", "base"]),
  ],
};

/** Never a note or a file, whatever a list says. */
const REFUSED_EXTENSIONS: ReadonlySet<string> = new Set([
  "exe", "msi", "dll", "com", "scr", "dmg", "pkg", "app", "deb", "rpm", "apk", "ipa", "jar",
  "docm", "xlsm", "pptm", "dotm", "xltm", "potm",
]); // prettier-ignore

/** Nothing inside these folders (nor inside any folder whose name begins with a dot) is classified. */
const SKIPPED_FOLDERS: ReadonlySet<string> = new Set([
  "node_modules", "dist", "build", "target", "vendor", "__pycache__", "venv",
]); // prettier-ignore

const DOT = 46;

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot + 1).toLowerCase();
}

/** A list's entries by name and by lower-case extension, the first of each; lists are never changed once made. */
const lookups = new WeakMap<
  FileTypeEntry[],
  { byName: Map<string, FileTypeEntry>; byExtension: Map<string, FileTypeEntry> }
>();

function lookupOf(list: FileTypeList) {
  let lookup = lookups.get(list.entries);
  if (lookup === undefined) {
    lookup = { byName: new Map(), byExtension: new Map() };
    for (const e of list.entries) {
      const [map, key] = e.by === "name" ? [lookup.byName, e.match] : [lookup.byExtension, e.match.toLowerCase()];
      if (!map.has(key)) map.set(key, e);
    }
    lookups.set(list.entries, lookup);
  }
  return lookup;
}

/** The entry that classifies a channel-relative path, or none. */
export function fileTypeOf(list: FileTypeList, relPath: string): FileTypeEntry | undefined {
  if (relPath.length === 0) return undefined;
  // The segments are read in place: every pass over a channel asks this of each of its paths.
  let start = 0;
  let slash = relPath.indexOf("/");
  while (slash !== -1) {
    if (slash === start || relPath.charCodeAt(start) === DOT) return undefined;
    if (SKIPPED_FOLDERS.has(relPath.slice(start, slash))) return undefined;
    start = slash + 1;
    slash = relPath.indexOf("/", start);
  }
  const name = start === 0 ? relPath : relPath.slice(start);
  if (name === "" || name === "." || name === "..") return undefined;
  const extension = extensionOf(name);
  if (REFUSED_EXTENSIONS.has(extension)) return undefined;
  const lookup = lookupOf(list);
  const byName = lookup.byName.get(name);
  if (byName !== undefined) return byName;
  if (extension === "" || name.startsWith(".")) return undefined;
  return lookup.byExtension.get(extension);
}

/** The path's kind, or none; an Office lock file ("~$…") of a file kind is none. */
export function fileKindOf(list: FileTypeList, path: string): "text" | "file" | undefined {
  const entry = fileTypeOf(list, path);
  if (entry === undefined) return undefined;
  const name = path.slice(path.lastIndexOf("/") + 1);
  if (entry.kind === "file" && name.startsWith("~$")) return undefined;
  return entry.kind;
}

export function isExecutableNote(list: FileTypeList, path: string): boolean {
  return fileTypeOf(list, path)?.executable === true;
}

const BAD_NAME_CHARACTER = /[\u0000-\u001f\u007f<>:"/\\|?*]/; // eslint-disable-line no-control-regex

function isValidFileName(name: string): boolean {
  if (name === "." || name === ".." || name.length === 0 || name.length > 255) return false;
  if (BAD_NAME_CHARACTER.test(name)) return false;
  return !name.endsWith(".") && !name.endsWith(" ");
}

const EXTENSION_MATCH = /^[a-z0-9][a-z0-9_+-]{0,31}$/i;
const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** A checked copy of a file-type list, or none when any part of it is not one. */
export function parseFileTypeList(value: unknown): FileTypeList | undefined {
  if (!isRecord(value) || !Number.isInteger(value.version) || !Array.isArray(value.entries)) return undefined;
  const entries: FileTypeEntry[] = [];
  for (const item of value.entries) {
    if (!isRecord(item)) return undefined;
    const { match, by, kind, group: groupName, executable } = item;
    if (typeof match !== "string" || match.length === 0) return undefined;
    if (by !== "extension" && by !== "name") return undefined;
    if (kind !== "text" && kind !== "file") return undefined;
    if (typeof groupName !== "string" || typeof executable !== "boolean") return undefined;
    if (by === "extension" ? !EXTENSION_MATCH.test(match) : !isValidFileName(match)) return undefined;
    entries.push({ match: by === "extension" ? match.toLowerCase() : match, by, kind, group: groupName, executable });
  }
  const list: FileTypeList = { version: value.version as number, entries };
  if (Array.isArray(value.off)) {
    list.off = value.off
      .filter(
        (o): o is { match: string; by: "extension" | "name" } =>
          isRecord(o) &&
          typeof o.match === "string" &&
          o.match.length > 0 &&
          !o.match.includes("/") &&
          (o.by === "extension" || o.by === "name"),
      )
      .map((o) => ({ match: o.match, by: o.by }));
  }
  return list;
}

type FileTypesListener = (vaultKey: string, list: FileTypeList) => void;

const registry = new Map<string, FileTypeList>();
const listeners = new Set<FileTypesListener>();

function sameList(a: FileTypeList, b: FileTypeList): boolean {
  if (a.version !== b.version || a.entries.length !== b.entries.length) return false;
  return b.entries.every((n) =>
    a.entries.some((o) => o.by === n.by && o.match === n.match && o.kind === n.kind && o.executable === n.executable),
  );
}

/** Stores a channel's list and tells the listeners, unless it equals the stored one. */
export function setVaultFileTypes(vaultKey: string, list: FileTypeList): void {
  const previous = registry.get(vaultKey);
  registry.set(vaultKey, list);
  if (previous !== undefined && sameList(previous, list)) return;
  for (const listener of [...listeners]) {
    try {
      listener(vaultKey, list);
    } catch (error) {
      console.error("[file-types] listener failed:", error);
    }
  }
}

export function fileTypesOf(vaultKey: string | null | undefined): FileTypeList {
  return (vaultKey == null ? undefined : registry.get(vaultKey)) ?? DEFAULT_FILE_TYPES;
}

export function hasVaultFileTypes(vaultKey: string): boolean {
  return registry.has(vaultKey);
}

export function onFileTypesChange(listener: FileTypesListener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
