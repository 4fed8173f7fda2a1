/**
 * What the host's index lists for the channel on screen: the note titles (read whole, or patched
 * for the paths a change told of, each read stamped so an older answer never puts back what a
 * newer one removed), the tags and the open note's backlinks. Reads during a large run are held
 * by the screen pacing; the reads of every title or tag wait while a note opens. Calls the host's
 * index reads and the title lookup; sets the store's `titles`, `tags` and `backlinks`.
 */
import { getBacklinks, getNoteMeta, listNoteTitles, listTags } from "../native/commands";
import { compareTitles } from "../native/titleColumns";
import { isVaultMismatch } from "../native/guard";
import { mergeTitles, type TitleEntry } from "../rules/treeOrder";
import { afterPaneDraws, paneDrawn } from "./paneDrawing";
import { titleLookup } from "./titleLookup";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import { baseName, type ChannelScope, MARKDOWN, OPENING_WAIT_MS, sleep, stemOf } from "./channelScope";
import type { ScreenPacing } from "./screenPacing";

/** How long after a failed read of a changed note's title it is read once more. */
const TITLE_RETRY_MS = 1_000;

/**
 * The index reads of the channel on screen; `openingSettled` answers the promise that settles
 * once the latest note opening has put its note on screen.
 */
export function channelIndex(
  ctx: ChannelContext,
  scope: () => ChannelScope,
  { pacing, paced }: ScreenPacing,
  openingSettled: () => Promise<void>,
) {
  const { set, get } = ctx;

  /**
   * Settles once no note is opening: the store's opening settled and the pane's text of it drawn
   * (each waited for OPENING_WAIT_MS at most). The host answers a channel's calls one at a time,
   * and a read of every title or tag asked meanwhile held the note's own reads up to a few hundred
   * ms behind it.
   */
  const noOpening = async () => {
    const opening = get().openingNotePath;
    if (opening !== null) {
      await Promise.race([openingSettled(), sleep(OPENING_WAIT_MS)]);
      await afterPaneDraws(opening, OPENING_WAIT_MS);
      return;
    }
    const shown = get().openNote?.path;
    await (shown === undefined ? null : paneDrawn(shown, OPENING_WAIT_MS));
  };

  // The channel whose titles were last asked for (and not refused).
  let titlesEpoch: number | null = null;
  let titlesHeld: Promise<unknown> = Promise.resolve();

  // Each read of the titles takes the next stamp: a patch for the paths it reads, a full read for
  // every path. A path's latest patch, and the latest full read to land, say which reads are the
  // newest; an older read answered after a newer one (a meta read before the note was deleted,
  // merged after its removal) no longer puts back what it told of. Kept for the channel on screen
  // only: another channel's paths are not these.
  let titleStamp = 0;
  let stamps = { epoch: null as number | null, paths: new Map<string, number>(), fullRead: 0 };

  /** The titles' stamps in the channel of `epoch`. */
  function stampsOf(epoch: number | null) {
    if (stamps.epoch !== epoch) stamps = { epoch, paths: new Map(), fullRead: 0 };
    return stamps;
  }

  /**
   * The entries of the full read made at `stamp`, with every path patched since left as it is now;
   * null once a newer full read has landed.
   */
  function withLaterPatches(rows: readonly TitleEntry[], epoch: number | null, stamp: number): TitleEntry[] | null {
    const now = stampsOf(epoch);
    if (stamp < now.fullRead) return null;
    now.fullRead = stamp;
    const later = new Set<string>();
    for (const [path, at] of now.paths) {
      if (at > stamp) later.add(path);
      else now.paths.delete(path);
    }
    if (later.size === 0) return [...rows];
    return [...rows.filter((r) => !later.has(r.path)), ...get().titles.filter((t) => later.has(t.path))];
  }

  async function readTitles(): Promise<void> {
    const s = scope();
    if (s.vault === null) return;
    const stamp = ++titleStamp;
    titlesEpoch = s.epoch;
    await titlesHeld;
    await noOpening();
    if (!s.still()) return;
    let rows: Awaited<ReturnType<typeof listNoteTitles>>;
    try {
      rows = await listNoteTitles();
    } catch (error) {
      // The channel changed or closed while the titles were read: they are the next channel's to read.
      if (isVaultMismatch(error) || !s.still()) return;
      // A failed read asked for nothing: the next asker reads them.
      if (titlesEpoch === s.epoch) titlesEpoch = null;
      throw error;
    }
    if (!s.still()) return;
    const fresh = withLaterPatches(rows, s.epoch, stamp);
    if (fresh === null) return;
    const titles = fresh.sort((a, b) => compareTitles(a, b) || (a.path < b.path ? -1 : 1));
    set({ titles });
    titleLookup.take(titles);
    await get().refreshTags();
  }

  async function patch(changes: Map<string, string>, again = true): Promise<void> {
    const s = scope();
    if (s.vault === null) return;
    const stamp = ++titleStamp;
    const mine = stampsOf(s.epoch);
    for (const path of changes.keys()) mine.paths.set(path, stamp);
    // A note opening meanwhile (the one it leaves saves as the click lands, which tells of its file)
    // has its asks answered first; the metas here are asked once it is on screen, or a while later.
    if (get().openingNotePath !== null) {
      await noOpening();
      if (!s.still()) return;
    }
    const removed: string[] = [];
    const updated: TitleEntry[] = [];
    const failed = new Map<string, string>();
    for (const [path, kind] of changes) {
      if (!MARKDOWN.test(path)) continue;
      if (kind === "removed") {
        removed.push(path);
        continue;
      }
      try {
        const meta = (await getNoteMeta(path, s.epoch)) as { id?: string; title?: string } | null;
        if (!s.still()) return;
        if (meta === null) removed.push(path);
        else updated.push({ id: String(meta.id ?? ""), path, title: meta.title ?? stemOf(baseName(path)) });
      } catch (error) {
        if (isVaultMismatch(error) || !s.still()) return;
        // Only a null answer says the note is gone: a failed ask (the index busy a moment) leaves
        // its entry as it was, and it is asked once more a while later; after that the next change
        // or full read of the titles brings it up to date.
        console.warn(`[titles] could not read ${path}; its entry is kept`, error);
        failed.set(path, kind);
      }
    }
    if (again && failed.size > 0)
      void sleep(TITLE_RETRY_MS)
        .then(() => (s.still() ? patch(failed, false) : undefined))
        .catch((e) => console.warn("[titles] patch failed", e));
    const newest = (path: string) => mine.paths.get(path) === stamp && mine.fullRead < stamp;
    mergeIntoTitles(
      updated.filter((t) => newest(t.path)),
      removed.filter(newest),
    );
  }

  /**
   * Merges changed entries into the titles. An unchanged list leaves the store as it is: nothing
   * that reads the titles is told anew.
   */
  function mergeIntoTitles(updated: TitleEntry[], removed: string[]): void {
    const before = get().titles;
    const titles = mergeTitles(before, updated, removed);
    if (titles === before) return;
    set({ titles });
    titleLookup.merged(before, titles, updated, removed);
  }

  async function readBacklinks(): Promise<void> {
    const s = scope();
    const note = get().openNote;
    if (s.vault === null || note === null || note.id === null) {
      set({ backlinks: [] });
      return;
    }
    let links: unknown[];
    try {
      links = await getBacklinks(note.id);
    } catch {
      links = [];
    }
    if (s.still() && get().openNote?.path === note.path) set({ backlinks: links });
  }

  const actions: Pick<
    ChannelActions,
    "refreshTitles" | "titlesAskedFor" | "holdTitlesUntil" | "refreshTags" | "patchTitles" | "refreshBacklinks"
  > = {
    async refreshTitles(options = {}) {
      if (pacing.on && options.held) {
        pacing.heldAsked = true;
        pacing.titles = "all";
        paced("screen.titles", () => {
          pacing.titles = new Map();
          void readTitles().catch((e) => console.warn("[titles] reload failed", e));
        });
        return;
      }
      await readTitles();
    },

    titlesAskedFor: (epoch) => titlesEpoch === epoch,

    holdTitlesUntil(until) {
      titlesHeld = until.catch(() => {});
    },

    async refreshTags() {
      const s = scope();
      if (s.vault === null) return;
      await noOpening();
      if (!s.still()) return;
      try {
        const tags = await listTags(s.epoch);
        if (s.still()) set({ tags });
      } catch (error) {
        if (!isVaultMismatch(error)) console.warn("[tags] list failed", error);
      }
    },

    async patchTitles(changes) {
      const latest = new Map<string, string>();
      for (const change of changes) if (change.kind !== "tree") latest.set(change.path, change.kind ?? "modified");
      if (pacing.on) {
        pacing.heldAsked = true;
        if (pacing.titles !== "all") for (const [path, kind] of latest) pacing.titles.set(path, kind);
        paced("screen.titles", () => {
          const held = pacing.titles;
          pacing.titles = new Map();
          void (held === "all" ? readTitles() : patch(held)).catch((e) => console.warn("[titles] patch failed", e));
        });
        return;
      }
      await patch(latest);
    },

    async refreshBacklinks(options = {}) {
      if (pacing.on && options.held) {
        pacing.heldAsked = true;
        paced("screen.backlinks", () => void readBacklinks());
        return;
      }
      await readBacklinks();
    },
  };
  return { actions, mergeIntoTitles };
}
