/**
 * The link graph of a channel's notes for the Bases: wiki-link text resolved to note paths by their
 * trailing path segments, and the links out of and into each note (the note's links plus the
 * `[[…]]` found in its frontmatter texts).
 */
import type { BaseNote } from "./values";

/** The link graph of one set of notes. */
export interface NoteLinks {
  byPath: Map<string, BaseNote>;
  /** The path of the one note a link text names, or null. */
  resolve(linkText: string): string | null;
  linksFrom(path: string): Set<string>;
  linksTo(path: string): string[];
}

const segmentKey = (s: string) => {
  const k = s.normalize("NFC").toLowerCase();
  return k.endsWith(".md") ? k.slice(0, -3) : k;
};

/** The normalised target segments of a link text ("Folder/Plan.md#Top|shown" → ["folder", "plan"]). */
function linkTargetSegments(linkText: string): string[] {
  let target = linkText;
  const bar = target.indexOf("|");
  if (bar >= 0) target = target.slice(0, bar);
  const hash = target.indexOf("#");
  if (hash >= 0) target = target.slice(0, hash);
  target = target.trim().normalize("NFC").toLowerCase();
  if (target.endsWith(".md")) target = target.slice(0, -3);
  return target
    .split("/")
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

const WIKI = /\[\[([^[\]]+)\]\]/g;

function frontmatterLinks(value: unknown, depth: number, out: string[]): void {
  if (depth > 16) return;
  if (typeof value === "string") {
    for (const m of value.matchAll(WIKI)) out.push(m[1]);
  } else if (Array.isArray(value)) {
    for (const item of value) frontmatterLinks(item, depth + 1, out);
  } else if (value && typeof value === "object") {
    for (const item of Object.values(value)) frontmatterLinks(item, depth + 1, out);
  }
}

/** Builds the link graph of `notes`. The name index and the links are worked out on first use. */
export function noteLinks(notes: BaseNote[]): NoteLinks {
  const byPath = new Map<string, BaseNote>();
  for (const note of notes) byPath.set(note.path, note);
  let names: Map<string, { path: string; segments: string[] }[]> | undefined;
  const byName = () => {
    if (names) return names;
    names = new Map();
    for (const note of notes) {
      const segments = note.path.split("/").map(segmentKey);
      const last = segments[segments.length - 1];
      let list = names.get(last);
      if (!list) names.set(last, (list = []));
      list.push({ path: note.path, segments });
    }
    return names;
  };
  const resolved = new Map<string, string | null>();
  const resolve = (linkText: string): string | null => {
    const known = resolved.get(linkText);
    if (known !== undefined) return known;
    const target = linkTargetSegments(linkText);
    let answer: string | null = null;
    if (target.length > 0) {
      const candidates = (byName().get(target[target.length - 1]) ?? []).filter(
        (c) =>
          c.segments.length >= target.length &&
          target.every((s, i) => c.segments[c.segments.length - target.length + i] === s),
      );
      const exact = candidates.filter((c) => c.segments.length === target.length);
      const chosen = exact.length > 0 ? exact : candidates;
      answer = chosen.length === 1 ? chosen[0].path : null;
    }
    resolved.set(linkText, answer);
    return answer;
  };
  const outgoing = new Map<string, Set<string>>();
  const linksFrom = (path: string): Set<string> => {
    let set = outgoing.get(path);
    if (set) return set;
    set = new Set();
    const note = byPath.get(path);
    if (note) {
      const texts = [...(note.links ?? [])];
      frontmatterLinks(note.frontmatter, 0, texts);
      for (const text of texts) {
        const to = resolve(text);
        if (to !== null) set.add(to);
      }
    }
    outgoing.set(path, set);
    return set;
  };
  let incoming: Map<string, string[]> | undefined;
  const linksTo = (path: string): string[] => {
    if (!incoming) {
      incoming = new Map();
      for (const note of notes) {
        for (const to of linksFrom(note.path)) {
          let list = incoming.get(to);
          if (!list) incoming.set(to, (list = []));
          list.push(note.path);
        }
      }
    }
    return incoming.get(path) ?? [];
  };
  return { byPath, resolve, linksFrom, linksTo };
}
