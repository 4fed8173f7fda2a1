/**
 * Links through a rename in a channel kept on this computer. A synced channel keeps old links
 * working through the former paths the server lists; a kept channel has no such record, so the
 * notes whose links reach a renamed note are rewritten to its new name instead. Read before the
 * rename (the index still resolves the old name), written after it, each note guarded by the hash
 * it had when read so an edit made in between is never overwritten. The rewrite is kept in the
 * page's storage until it ends, so one cut off (the page reloaded or closed, the app stopped) is
 * finished when the channel shows again.
 */
import { getBacklinks, getNoteMeta, noteHashes, readNote, resolveWikilink, writeNote } from "../native/commands";
import { isChannelGone, type VaultGuard } from "../native/guard";
import { sha256Hex } from "../bridge/bridgeIo";
import { dismissNotice, notify, updateNotice } from "../bridge/notices";
import { chooseTarget, retargetChoices, retargetLinks, writtenTargets } from "../rules/linkRetarget";

/** A note whose links reach the renamed note: its path, text, hash and the targets that reach it. */
interface LinkingNote {
  path: string;
  text: string;
  hash: string;
  targets: Set<string>;
}

const isMarkdown = (path: string) => /\.md$/i.test(path);

/** How many notes are read or written at once. */
const IN_FLIGHT = 8;
/** More linking notes than this show a notice while their links are rewritten. */
const NOTICE_FROM = 20;
/** The notice's share done is told at most this often. */
const PROGRESS_MS = 250;

/** Runs `work` on every item, `IN_FLIGHT` at a time; answers the results in the items' order. */
async function eachFew<T, R>(items: readonly T[], work: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, items.length) }, worker));
  return results;
}

/** Whether a link written `target` resolves to the note at `path` now; each target asked once. */
function resolvesTo(path: string): (target: string) => Promise<boolean> {
  const asked = new Map<string, Promise<boolean>>();
  return (target) => {
    let answer = asked.get(target);
    if (answer === undefined) {
      answer = resolveWikilink(target).then(
        (found) => found.kind === "note" && found.value.path === path,
        (error: unknown) => (console.warn("[links] a link could not be resolved", error), false),
      );
      asked.set(target, answer);
    }
    return answer;
  };
}

/** The paths of the notes whose links reach the note at `path` now, as the index has them. */
async function linkSources(path: string, guard: VaultGuard): Promise<string[]> {
  if (!isMarkdown(path)) return [];
  const meta = (await getNoteMeta(path, guard)) as { id?: unknown } | null;
  if (typeof meta?.id !== "string") return [];
  const sources = new Set<string>();
  for (const link of await getBacklinks(meta.id)) {
    const source = (link as { path?: unknown }).path;
    if (typeof source === "string") sources.add(source);
  }
  return [...sources];
}

/** A note read again when its text and the host's hash disagree (a save landing as it was read), and the waits before. */
const REREAD_MS = [50, 200];

/** How many times the renamed note's own links are written again over saves that landed meanwhile. */
const SELF_TRIES = 3;

/** What the read found: the notes to rewrite, and those that link here but could not be read whole. */
interface Reaching {
  linking: LinkingNote[];
  unread: string[];
}

/**
 * The notes among `sources` whose links reach the note at `path` now, with the written targets that
 * do. A note is kept only when the text read is the file the host hashed: its write then expects
 * exactly the bytes its edit was made from, so no change made meanwhile can be overwritten (not even
 * one that went and came back). One whose text and hash disagree is hashed and read again, as a
 * save written but not yet indexed leaves it (the open note typed in); one that cannot be read, or
 * still disagrees, is `unread`.
 */
export async function linksReaching(
  path: string,
  sources: string[],
  guard: VaultGuard,
  step?: () => void,
): Promise<Reaching> {
  if (sources.length === 0) return { linking: [], unread: [] };
  const hashes = await noteHashes(sources, guard);
  const reaches = resolvesTo(path);
  const unread: string[] = [];
  const read = await eachFew(sources, async (source, index): Promise<LinkingNote | null> => {
    let hash = hashes[index];
    step?.();
    // No file behind the index's entry: nothing there links anywhere.
    if (typeof hash !== "string") return null;
    let text = await readNote(source, guard).catch((error: unknown) => {
      console.warn("[links] a note linking to a renamed note could not be read", source, error);
      return null;
    });
    for (const ms of REREAD_MS) {
      if (text === null || (await sha256Hex(text)) === hash) break;
      await new Promise((done) => setTimeout(done, ms));
      [hash] = await noteHashes([source], guard);
      if (typeof hash !== "string") return null;
      text = await readNote(source, guard).catch(() => null);
    }
    if (text === null || (await sha256Hex(text)) !== hash) {
      unread.push(source);
      return null;
    }
    const targets = new Set<string>();
    for (const { target } of writtenTargets(text)) if (await reaches(target)) targets.add(target);
    return targets.size > 0 ? { path: source, text, hash, targets } : null;
  });
  return { linking: read.filter((note) => note !== null), unread };
}

/**
 * Points the links of `linking` at the note's new path `to` (it was at `from`), each written as the
 * shortest target that reaches it there. A note changed or gone since it was read is left as it
 * is; answers the paths that could not be rewritten.
 */
export async function pointLinksAt(
  linking: LinkingNote[],
  from: string,
  to: string,
  guard: VaultGuard,
  journal?: RewriteJournal,
  step?: () => void,
): Promise<string[]> {
  const reaches = resolvesTo(to);
  const chosen = new Map<string, string>();
  for (const target of new Set(linking.flatMap((note) => [...note.targets]))) {
    const next = await chooseTarget(retargetChoices(target, from, to), reaches);
    if (next !== null) chosen.set(target, next);
  }
  journal?.keep({ from, to, chosen: [...chosen], notes: linking.map(({ path, hash }) => ({ path, hash })) });
  return rewriteLinks(linking, from, to, chosen, guard, step);
}

/** Writes each of `notes` with its links retargeted by `chosen`, behind the hash it was read with. */
async function rewriteLinks(
  notes: { path: string; text: string; hash: string }[],
  from: string,
  to: string,
  chosen: Map<string, string>,
  guard: VaultGuard,
  step?: () => void,
): Promise<string[]> {
  const missed = await eachFew(notes, async (note): Promise<string | null> => {
    step?.();
    const text = retargetLinks(note.text, chosen);
    if (text === null) return null;
    // A note that links to itself was renamed with it.
    const self = note.path === from;
    const path = self ? to : note.path;
    try {
      // A note deleted or moved away since it was read is not made again at its old path.
      let answer = await writeNote(path, text, guard, note.hash, null, true);
      // The renamed note changed since it was read: it is the note typed in, whose saves go on
      // through its rename. Its own links are pointed at its new name in the text it holds now.
      for (let tries = 0; self && answer === "changed" && tries < SELF_TRIES; tries += 1) {
        const now = await readOrNull(path, guard);
        if (now === null) break;
        const again = retargetLinks(now, chosen);
        if (again === null) return null;
        answer = await writeNote(path, again, guard, await sha256Hex(now), null, true);
      }
      return answer === "written" ? null : path;
    } catch (error) {
      // The channel closed: no note is at fault, and the rest waits for the next showing.
      if (isChannelGone(error)) throw error;
      console.warn("[links] a link to a renamed note was not rewritten", path, error);
      return path;
    }
  });
  return missed.filter((path) => path !== null);
}

/** A rewrite under way: the rename, the targets chosen for the new name, and the notes read for it. */
interface KeptRewrite {
  /** Which rename of the channel it is (renames can overlap). */
  id?: string;
  from: string;
  to: string;
  chosen: [string, string][];
  notes: { path: string; hash: string }[];
}

const JOURNAL_KEY = "context.linkRewrites";

/** Each channel folder's rewrites under way (an older page kept one record per folder). */
function readJournals(): Record<string, KeptRewrite[]> {
  try {
    const parsed = JSON.parse(localStorage.getItem(JOURNAL_KEY) ?? "{}") as unknown;
    if (parsed === null || typeof parsed !== "object") return {};
    const journals: Record<string, KeptRewrite[]> = {};
    for (const [folder, kept] of Object.entries(parsed as Record<string, KeptRewrite | KeptRewrite[]>))
      journals[folder] = (Array.isArray(kept) ? kept : [kept]).map((r) => ({ ...r, id: r.id ?? `${r.from}\n${r.to}` }));
    return journals;
  } catch {
    return {};
  }
}

function writeJournals(journals: Record<string, KeptRewrite[]>): void {
  try {
    if (Object.keys(journals).length === 0) localStorage.removeItem(JOURNAL_KEY);
    else localStorage.setItem(JOURNAL_KEY, JSON.stringify(journals));
  } catch (error) {
    // Storage full: the rewrite runs on, only a cut-off one is not finished later.
    console.warn("[links] the rewrite of links could not be kept for finishing later", error);
  }
}

/** The stored record of one rename's rewrite in a channel. */
interface RewriteJournal {
  keep(rewrite: KeptRewrite): void;
  drop(): void;
}

let journalsMade = 0;
/** The rewrites this page runs now: not cut off, so no finish takes them on. */
const running = new Set<string>();

/** The record of the rewrite `id` (a new one by default) in the channel at `folder`. */
function journalOf(folder: string, id = `${Date.now()}-${++journalsMade}`): RewriteJournal & { id: string } {
  const others = (journals: Record<string, KeptRewrite[]>) => (journals[folder] ?? []).filter((r) => r.id !== id);
  return {
    id,
    keep(rewrite) {
      const journals = readJournals();
      writeJournals({ ...journals, [folder]: [...others(journals), { ...rewrite, id }] });
    },
    drop() {
      const journals = readJournals();
      const left = others(journals);
      if (left.length === (journals[folder]?.length ?? 0)) return;
      if (left.length > 0) journals[folder] = left;
      else delete journals[folder];
      writeJournals(journals);
    },
  };
}

/** Tells that `paths` still link to a renamed note's old name. */
function tellStillLinking(paths: string[]): void {
  if (paths.length === 0) return;
  const notes = paths.length === 1 ? `"${paths[0]}" still links` : `${paths.length} notes still link`;
  notify(`${notes} to the old name: it could not be read whole, or changed while the note was renamed.`, "error");
}

/** A note's text, or null when it cannot be read (a closed channel is no note's fault: it throws). */
const readOrNull = (path: string, guard: VaultGuard) =>
  readNote(path, guard).catch((error: unknown) => {
    if (isChannelGone(error)) throw error;
    return null;
  });

/**
 * Finishes the rewrites of links that were cut off in the channel at `folder`, each on its own:
 * when the note was renamed (nothing at its old path, a file at its new one), each note still as it
 * was read for the rewrite gets its links pointed at the new name; one changed since is left as it
 * is, and when it still links to the old name a line says so.
 */
export async function finishKeptRewrites(folder: string, guard: VaultGuard): Promise<void> {
  for (const rewrite of readJournals()[folder] ?? [])
    if (!running.has(rewrite.id ?? "")) await finishKeptRewrite(folder, rewrite, guard);
}

async function finishKeptRewrite(folder: string, rewrite: KeptRewrite, guard: VaultGuard): Promise<void> {
  const journal = journalOf(folder, rewrite.id);
  const chosen = new Map(rewrite.chosen);
  const pathNow = (path: string) => (path === rewrite.from ? rewrite.to : path);
  try {
    const [at, was] = await noteHashes([rewrite.to, rewrite.from], guard);
    if (typeof at !== "string" || typeof was === "string") return journal.drop();
    const hashes = await noteHashes(
      rewrite.notes.map((note) => pathNow(note.path)),
      guard,
    );
    const read = await eachFew(rewrite.notes, async (note, index) => {
      if (typeof hashes[index] !== "string") return { note, text: null, asRead: false };
      const text = await readOrNull(pathNow(note.path), guard);
      const asRead = hashes[index] === note.hash && text !== null && (await sha256Hex(text)) === note.hash;
      return { note, text, asRead };
    });
    const notes = read.flatMap(({ note, text, asRead }) => (asRead && text !== null ? [{ ...note, text }] : []));
    const missed = await rewriteLinks(notes, rewrite.from, rewrite.to, chosen, guard);
    // Of the notes changed since they were read, those written before the cut-off link to the new
    // name; one whose text still holds a link written to the old name is left linking to it.
    const changed = read
      .filter(({ text, asRead }) => !asRead && text !== null && retargetLinks(text, chosen) !== null)
      .map(({ note }) => pathNow(note.path));
    console.info(`[links] finished a cut-off rewrite of links: ${notes.length - missed.length} notes rewritten`);
    journal.drop();
    tellStillLinking([...changed, ...missed]);
  } catch (error) {
    // The channel went or the host did not answer: the record stays for the next showing.
    console.warn("[links] a cut-off rewrite of links could not be finished", error);
  }
}

/**
 * Runs `move`, the rename of the note `from` to `to` on disk (true when it landed), with the
 * links that reach the note following it. Many linking notes show a notice while they are read
 * and written; with the channel's `folder`, the rewrite is kept until it ends. Answers what
 * `move` answered.
 */
export async function renameWithLinks(
  from: string,
  to: string,
  guard: VaultGuard,
  move: () => Promise<boolean>,
  folder?: string,
): Promise<boolean> {
  let notice: number | null = null;
  // The notice's share done: each linking note read, then each rewritten (counted as many as
  // were read until the reading tells how many link here).
  let words = "";
  let done = 0;
  let read = 0;
  let total = 0;
  let toldAt = 0;
  const step = () => {
    done += 1;
    if (notice === null || Date.now() - toldAt < PROGRESS_MS) return;
    toldAt = Date.now();
    updateNotice(notice, `${words} ${Math.min(99, Math.floor((done / total) * 100))}%`);
  };
  const journal = folder === undefined ? undefined : journalOf(folder);
  if (journal !== undefined) running.add(journal.id);
  try {
    const reaching = await linkSources(from, guard)
      .then((sources) => {
        read = sources.length;
        total = 2 * read;
        words = `Updating the links in ${sources.length} notes…`;
        if (sources.length > NOTICE_FROM) notice = notify(words, "neutral", { ttl: 0 });
        return linksReaching(from, sources, guard, step);
      })
      .catch((error: unknown) => {
        console.warn("[links] the links to a renamed note could not be read", error);
        return null;
      });
    if (!(await move())) return false;
    if (reaching === null) {
      notify("The links to this note could not be read, so they still use its old name.", "error");
      return true;
    }
    total = read + reaching.linking.length;
    let missed: string[];
    try {
      missed = await pointLinksAt(reaching.linking, from, to, guard, journal, step);
    } catch (error) {
      if (!isChannelGone(error)) throw error;
      // The channel closed part-way: its record stays, and the rewrite is finished when it shows again.
      console.info("[links] the channel closed during a rewrite of links; it is finished when the channel shows again");
      return true;
    }
    journal?.drop();
    // A note that links to itself is named where it is now.
    tellStillLinking([...reaching.unread.map((path) => (path === from ? to : path)), ...missed]);
    return true;
  } finally {
    if (journal !== undefined) running.delete(journal.id);
    if (notice !== null) dismissNotice(notice);
  }
}
