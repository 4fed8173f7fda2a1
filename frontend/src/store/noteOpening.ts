/**
 * Opening a note of the channel on screen: its meta asked (ahead of the click when its row was
 * pressed), a short wait for a sync about to be ready, a listed note of a channel kept here shown
 * at once by its title entry while the host checks it, other text files checked against the
 * channel's file types and held files refused, the note registered for sync, then put on screen
 * in its tab and revealed once drawn. Also the landing notes of a channel just opened. Calls the
 * host's note reads, the registry, the pane's drawing and the store's reveal and backlinks through
 * `get()`.
 */
import { getNoteMeta, noteExists, noteHeld } from "../native/commands";
import { isVaultMismatch } from "../native/guard";
import { keptHere } from "./keptHere";
import { fileKindOf, fileTypesOf, hasVaultFileTypes } from "../native/fileTypes";
import { isNoteFile } from "../rules/noteTypes";
import { findFolder, type TitleEntry, type TreeNode } from "../rules/treeOrder";
import type { AppState, TreeRoot } from "./appStateTypes";
import { titleLookup } from "./titleLookup";
import { afterNextFrame, paneDrawn } from "./paneDrawing";
import { notify } from "../bridge/notices";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import {
  baseName,
  type ChannelScope,
  MARKDOWN,
  messageOf,
  OPENING_WAIT_MS,
  quoted,
  sleep,
  stemOf,
} from "./channelScope";
import type { NotesMadeHere } from "./noteMaking";

const PICTURE_OR_PDF = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico|pdf)$/i;
const HTML = /\.html?$/i;
/** How long a note's meta asked ahead of its opening stays fit for that opening. */
const META_AHEAD_MS = 2_000;

/** True for a tree node the host marks as held back (not valid text, or too large). */
function heldInTree(tree: TreeRoot | null, path: string): boolean {
  if (tree === null) return false;
  if (tree.held.includes(path)) return true;
  const node = findFolder(tree.children, path) as (TreeNode & { textState?: string }) | undefined;
  return node?.textState === "unknown" || node?.textState === "too-large";
}

/**
 * Opens notes of the channel on screen; `mergeIntoTitles` puts the host's entry of a note opened
 * by its title entry into the titles. Answers the actions and `settled()`, the promise that
 * settles once the latest opening has put its note on screen (or given up).
 */
export function noteOpening(
  ctx: ChannelContext,
  scope: () => ChannelScope,
  { madeHere, namingNew }: NotesMadeHere,
  mergeIntoTitles: (updated: TitleEntry[], removed: string[]) => void,
) {
  const { set, get, screenSync } = ctx;
  const waits = ctx.waits ?? { syncMs: 3000, fileTypesMs: 3000, fileTypesStepMs: 25 };
  const typesNeverLoaded = new Set<string>();
  const registerNoticeShown = new Set<string>();

  /** Settles when the latest opening has put its note on screen (or given up). */
  let openingSettled: Promise<void> = Promise.resolve();

  /**
   * The meta of a note asked ahead of its opening, with when it was asked and the titles then: a
   * note made, moved, renamed or deleted since changes them, and the answer may be another note's.
   */
  let metaAhead: {
    path: string;
    epoch: number | null;
    at: number;
    titles: AppState["titles"];
    meta: Promise<unknown>;
  } | null = null;

  /** Whether the meta asked ahead is for `path` in the channel of `epoch`, over today's titles, and fresh. */
  function aheadFits(path: string, epoch: number | null): boolean {
    const ahead = metaAhead;
    return (
      ahead !== null &&
      ahead.path === path &&
      ahead.epoch === epoch &&
      ahead.titles === get().titles &&
      Date.now() - ahead.at < META_AHEAD_MS
    );
  }

  /** The meta asked ahead for opening `path` in the channel of `epoch`, while fresh (else null); taken once. */
  function takeMetaAhead(path: string, epoch: number | null): Promise<unknown> | null {
    const meta = aheadFits(path, epoch) ? metaAhead!.meta : null;
    metaAhead = null;
    return meta;
  }

  /** The meta the latest opening used, for the pane's readers of it once the note shows. */
  let metaUsed: { path: string; epoch: number | null; meta: Promise<unknown> } | null = null;

  /** How many openings by path were asked: only the latest goes on once it has waited. */
  let openingsAsked = 0;

  /** The latest opening by a title entry, with the host's check of it. */
  let opening: { path: string; id: string; epoch: number | null; checked: Promise<boolean> } | null = null;

  /** Puts `path` on screen as the open note, in its tab. */
  function showOpened(path: string, id: string | null, title: string, markdown: boolean, viewedId = id): void {
    set((st) => ({
      openNote: { path, id, title },
      noteRemoved: false,
      noteRemovedSynced: false,
      noteRemovedByTeammate: null,
      openTabs: st.openTabs.includes(path) ? st.openTabs : [...st.openTabs, path],
    }));
    screenSync.setViewing(path, markdown ? viewedId : null);
  }

  /**
   * The tree shows the note and the backlinks are asked for once its text has had its frame (a
   * reveal asked for meanwhile, as of a new folder to name, stands). While the pane shows the note
   * or builds its editor they wait for its text on screen, and the opening does not wait for them.
   */
  async function afterOpened(s: ChannelScope, path: string): Promise<void> {
    const reveal = get().revealRequest;
    const shown = async () => {
      if (!s.still() || get().openNote?.path !== path) return;
      if (get().revealRequest === reveal) get().requestReveal(path);
      await get().refreshBacklinks();
    };
    await afterNextFrame();
    const drawn = paneDrawn(path, OPENING_WAIT_MS);
    if (drawn === null) return shown();
    // After the frame that draws the note and the one after it, which tells it was painted.
    void drawn
      .then(afterNextFrame)
      .then(afterNextFrame)
      .then(shown)
      .catch((error) => isVaultMismatch(error) || console.warn("[pane] after the opening", error));
  }

  const actions: Pick<
    ChannelActions,
    | "seedLocalVaultIfEmpty"
    | "openWelcomeIfPresent"
    | "askNoteAhead"
    | "openNoteByPath"
    | "openedMeta"
    | "openingChecked"
  > = {
    async seedLocalVaultIfEmpty() {
      const s = scope();
      if (s.vault === null || ctx.seedStarterNotes === undefined) return;
      const tree = get().tree;
      if (tree === null || tree.children.length > 0) return;
      // Only a channel known to be kept here is seeded: one that could not be told gets no notes.
      if ((await keptHere(s.vault.path)) !== true || !s.still()) return;
      const landing = await ctx.seedStarterNotes(s.epoch);
      if (!s.still()) return;
      await get().refreshTree();
      await get().refreshTitles();
      if (landing !== null) await get().openNoteByPath(landing);
    },

    async openWelcomeIfPresent() {
      const s = scope();
      if (s.vault === null || get().openNote !== null) return;
      const there = await noteExists("Welcome.md", s.epoch).catch(() => false);
      if (there && s.still() && get().openNote === null) await get().openNoteByPath("Welcome.md");
    },

    askNoteAhead(path) {
      const s = scope();
      if (s.vault === null) return;
      if (aheadFits(path, s.epoch)) return;
      const meta = getNoteMeta(path, s.epoch);
      meta.catch(() => undefined);
      metaAhead = { path, epoch: s.epoch, at: Date.now(), titles: get().titles, meta };
    },

    async openNoteByPath(path) {
      const s = scope();
      if (s.vault === null) return;
      opening = null;
      // A note asked for while this one waits for the host (Ctrl+Tab again, a click) opens instead.
      const mine = ++openingsAsked;
      const still = () => s.still() && openingsAsked === mine;
      const ownNew = madeHere.delete(path);
      let ahead = takeMetaAhead(path, s.epoch);
      const askMeta = () => {
        const asked = ahead ?? getNoteMeta(path, s.epoch);
        ahead = null;
        return asked.catch((e) => {
          if (isVaultMismatch(e)) throw e;
          return null;
        }) as Promise<{ id?: string; title?: string } | null>;
      };
      // Sync about to be ready: wait for it a little, then open anyway.
      const state = get();
      const aboutToSync =
        !screenSync.isSyncable() &&
        (state.authStatus === "signed-in" || state.authStatus === "unknown") &&
        state.openFolderIsSynced !== false;
      // The meta goes out first, ahead of what the opening's other readers ask at the click: an
      // opening by a title entry waits for it before the pane reads the note.
      const askedFirst = aboutToSync ? null : askMeta();
      askedFirst?.catch(() => {});
      let settle = () => {};
      openingSettled = new Promise((resolve) => (settle = resolve));
      set({ openingNotePath: path });
      // An opening overtaken by another of the same path leaves the path opening for that one.
      const done = () => {
        settle();
        if (get().openingNotePath === path && openingsAsked === mine) set({ openingNotePath: null });
      };
      try {
        if (aboutToSync) {
          await Promise.race([ctx.whenSyncReady(), sleep(waits.syncMs)]);
          if (!still()) return;
          if (!screenSync.isSyncable() && get().authStatus !== "signed-out") {
            console.info(`[sync] opened ${quoted(path)} before sync primed (waited ${waits.syncMs}ms)`);
          }
        }
        const markdown = MARKDOWN.test(path);
        const asked = askedFirst ?? askMeta();
        metaUsed = { path, epoch: s.epoch, meta: asked };
        // A note of a channel kept only here that the title list knows opens at once by its
        // entry, the host's answer checked meanwhile (the pane reads nothing before it comes).
        const listed = markdown && !screenSync.isEnabled() ? titleLookup.at(get().titles, path) : undefined;
        const entry = listed?.id !== "" ? listed : undefined;
        if (entry !== undefined) {
          const checked = asked.then(
            (meta) => String(meta?.id ?? "") === entry.id,
            () => false,
          );
          opening = { path, id: entry.id, epoch: s.epoch, checked };
          showOpened(path, entry.id, entry.title, markdown);
          const meta = await asked;
          if (!s.still() || get().openNote?.path !== path) return;
          const id = meta === null ? null : String(meta.id ?? "") || null;
          const title = meta?.title ?? stemOf(baseName(path));
          if (id !== entry.id) {
            // Gone meanwhile: shown as a note the host does not have, as when the host answers first.
            // Another note at the path now: the pane leaves the entry's opening and opens the host's.
            set({ openNote: { path, id: null, title } });
            if (id !== null) {
              await afterNextFrame();
              if (!s.still() || get().openNote?.path !== path) return;
              mergeIntoTitles([{ id, path, title }], []);
              showOpened(path, id, title, markdown);
            }
          } else if (title !== entry.title) set({ openNote: { path, id, title } });
          await afterOpened(s, path);
          return;
        }
        const meta = await asked;
        if (!still()) return;
        const name = baseName(path);
        const title = meta?.title ?? stemOf(name);
        const otherText = !markdown && !HTML.test(path) && !PICTURE_OR_PDF.test(path);
        if (otherText) {
          if (!isNoteFile(name)) {
            const key = s.vault.key;
            if (!hasVaultFileTypes(key) && !typesNeverLoaded.has(key)) {
              const until = Date.now() + waits.fileTypesMs;
              while (!hasVaultFileTypes(key) && Date.now() < until) await sleep(waits.fileTypesStepMs);
              if (!hasVaultFileTypes(key)) typesNeverLoaded.add(key);
              if (!still()) return;
            }
            if (fileKindOf(fileTypesOf(key), path) !== "text") {
              notify(`${name} is not a type of file this workspace opens.`, "neutral");
              return;
            }
          }
          const inTree = get().tree !== null && findFolder(get().tree!.children, path) !== undefined;
          const held = inTree ? heldInTree(get().tree, path) : (await noteHeld(path, s.epoch)).held;
          if (!still()) return;
          if (held) {
            notify(`${name} is held back (it is not valid text, or it is over 10 MB), so it is not opened.`, "neutral");
            return;
          }
        }
        let registered: string | null = null;
        const registry = screenSync.isEnabled() ? screenSync.registry() : null;
        // A note made here whose title is taking its name is registered once it has it (see
        // `renameNoteFileExact`): registered at its first name, a teammate's computer would get it
        // there and then its rename while its first keys stream in. So is one whose title gave
        // way to a note made next, its name held while the keys typed for it name it.
        const naming =
          ownNew && markdown && (get().pendingTitleFocus?.path === path || registry?.isBeingNamed?.(path) === true);
        if (naming) {
          namingNew.set(path, meta?.id ?? null);
          registry?.holdWhileNamed?.(path);
        }
        if (registry !== null && (markdown || otherText) && !naming) {
          try {
            registered = await registry.registerNote(path, title, meta?.id ?? null, {
              madeHere: ownNew,
              // Opened at a name its file has left (a tab at a folder's old name as the rename
              // lands), it makes no note there for everyone.
              stillThere: () => noteExists(path, s.epoch).catch(() => true),
            });
          } catch (error) {
            console.warn("[sync] registerNote failed", error);
            if (get().syncStatus === "synced" && !registerNoticeShown.has(path)) {
              registerNoticeShown.add(path);
              notify(
                `${quoted(title)} couldn't be registered for sync: ${messageOf(error)}. It's saved on this computer and will be retried.`,
                "error",
              );
            }
          }
          if (!still()) return;
        }
        let id: string | null;
        if (otherText) id = registry?.docIdOf(path) ?? registered ?? `local-text:${path}`;
        else if (markdown) id = registered ?? meta?.id ?? null;
        else id = meta?.id ?? null;
        showOpened(path, id, title, markdown, meta?.id ?? null);
        await afterOpened(s, path);
      } catch (error) {
        if (!isVaultMismatch(error)) throw error;
      } finally {
        done();
      }
    },

    openedMeta(path, epoch) {
      const used = metaUsed;
      if (used === null || used.path !== path || used.epoch !== epoch) return null;
      metaUsed = null;
      return used.meta;
    },

    openingChecked(path, id) {
      const now = opening;
      return now !== null && now.path === path && now.id === id && now.epoch === scope().epoch ? now.checked : null;
    },
  };
  return { actions, settled: () => openingSettled };
}
