/**
 * Links through a rename in a channel kept on this computer. A synced channel keeps old links
 * working through the former paths the server lists; a kept channel has no such record, so the
 * notes whose links reach a renamed note are rewritten to its new name instead. Read before the
 * rename (the index still resolves the old name), written after it, each note guarded by the hash
 * it had when read so an edit made in between is never overwritten.
 */
import { getBacklinks, getNoteMeta, noteHashes, readNote, resolveWikilink, writeNote } from "../native/commands";
import type { VaultGuard } from "../native/guard";
import { notify } from "../bridge/notices";
import { chooseTarget, retargetChoices, retargetLinks, writtenTargets } from "../rules/linkRetarget";

/** A note whose links reach the renamed note: its path, text, hash and the targets that reach it. */
interface LinkingNote {
  path: string;
  text: string;
  hash: string;
  targets: Set<string>;
}

const isMarkdown = (path: string) => /\.md$/i.test(path);

const resolvedPath = (answer: unknown): string | null => {
  const a = (answer ?? {}) as { kind?: unknown; value?: { path?: unknown } };
  return a.kind === "note" && typeof a.value?.path === "string" ? a.value.path : null;
};

/** The notes whose links reach the note at `path` now, with the written targets that do. */
export async function linksReaching(path: string, guard: VaultGuard): Promise<LinkingNote[]> {
  if (!isMarkdown(path)) return [];
  const meta = (await getNoteMeta(path, guard)) as { id?: unknown } | null;
  if (typeof meta?.id !== "string") return [];
  const sources = new Set<string>();
  for (const link of await getBacklinks(meta.id)) {
    const source = (link as { path?: unknown }).path;
    if (typeof source === "string") sources.add(source);
  }
  const resolved = new Map<string, boolean>();
  const reaches = async (target: string) => {
    if (!resolved.has(target)) resolved.set(target, resolvedPath(await resolveWikilink(target)) === path);
    return resolved.get(target)!;
  };
  const notes: LinkingNote[] = [];
  for (const source of sources) {
    const [hash] = await noteHashes([source], guard);
    if (hash === null || hash === undefined) continue;
    const text = await readNote(source, guard);
    const targets = new Set<string>();
    for (const { target } of writtenTargets(text)) if (await reaches(target)) targets.add(target);
    if (targets.size > 0) notes.push({ path: source, text, hash, targets });
  }
  return notes;
}

/**
 * Points the links of `linking` at the note's new path `to` (it was at `from`), each written as the
 * shortest target that reaches it there. A note changed since it was read is left as it is;
 * answers the paths that could not be rewritten.
 */
export async function pointLinksAt(
  linking: LinkingNote[],
  from: string,
  to: string,
  guard: VaultGuard,
): Promise<string[]> {
  const reaches = async (target: string) =>
    resolvedPath(
      await resolveWikilink(target).catch(
        (error: unknown) => (console.warn("[links] a link could not be resolved", error), null),
      ),
    ) === to;
  const chosen = new Map<string, string>();
  for (const target of new Set(linking.flatMap((note) => [...note.targets]))) {
    const next = await chooseTarget(retargetChoices(target, from, to), reaches);
    if (next !== null) chosen.set(target, next);
  }
  const missed: string[] = [];
  for (const note of linking) {
    const text = retargetLinks(note.text, chosen);
    if (text === null) continue;
    // A note that links to itself was renamed with it.
    const path = note.path === from ? to : note.path;
    try {
      if ((await writeNote(path, text, guard, note.hash)) !== "written") missed.push(path);
    } catch (error) {
      console.warn("[links] a link to a renamed note was not rewritten", path, error);
      missed.push(path);
    }
  }
  return missed;
}

/**
 * Runs `move`, the rename of the note `from` to `to` on disk (true when it landed), with the
 * links that reach the note following it. Answers what `move` answered.
 */
export async function renameWithLinks(
  from: string,
  to: string,
  guard: VaultGuard,
  move: () => Promise<boolean>,
): Promise<boolean> {
  const linking = await linksReaching(from, guard).catch((error: unknown) => {
    console.warn("[links] the links to a renamed note could not be read", error);
    return [];
  });
  if (!(await move())) return false;
  const missed = await pointLinksAt(linking, from, to, guard);
  if (missed.length > 0) {
    const notes = missed.length === 1 ? `"${missed[0]}" still links` : `${missed.length} notes still link`;
    notify(`${notes} to the old name: it changed while the note was renamed.`, "error");
  }
  return true;
}
