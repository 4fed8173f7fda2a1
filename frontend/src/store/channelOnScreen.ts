/**
 * The store's actions for the channel on screen: the tree, titles, tags and backlinks, opening,
 * making and renaming notes, the tabs, the sync indicators and the screen pacing that batches them
 * during a large sync run.
 *
 * Every action that awaits the host first takes the channel it works for (its vault scope: key and
 * epoch) and checks after each await that the same channel is still on screen; an answer for a
 * channel that has left is dropped. Host calls carry the epoch as their guard, so the host itself
 * refuses a stale call with "vault-mismatch", which these actions end on silently.
 */
import {
  createNote,
  getBacklinks,
  getNoteMeta,
  listChildren,
  listNoteTitles,
  listTags,
  noteExists,
  noteHeld,
  peekVaultStamp,
  renamePath,
} from "../native/commands";
import { isVaultMismatch } from "../native/guard";
import { keptHere } from "./keptHere";
import { movedPath, tellPathsMoved } from "./pathsMoved";
import { fileKindOf, fileTypesOf, hasVaultFileTypes, type FileTypeList } from "../native/fileTypes";
import { fileTypesOnTheirWay, fileTypesSent, fileTypesSentLast, sendFileTypesOnOpen } from "./fileTypeSending";
import { setCurrentVaultKey } from "../native/vaultKey";
import {
  coloursAdopted,
  markColoursAdopted,
  mergeTeamColours,
  readItemColours,
  readItemOrder,
  writeItemColours,
  writeItemOrder,
} from "../rules/itemColours";
import { nameProblem } from "../rules/nameProblem";
import { isNoteFile } from "../rules/noteTypes";
import {
  loadedFolders,
  findFolder,
  mergeTitles,
  renameInOrder,
  type TitleEntry,
  type TreeNode,
} from "../rules/treeOrder";
import { treeListings } from "../rules/treeListings";
import { channelReset } from "./appState";
import type { AppState, OpenVault, TreeRoot } from "./appStateTypes";
import { MapFace } from "./mapFace";
import { listedOnScreen } from "./boundFolders";
import { recordSyncedAt } from "../sync/storageKeys";
import { finishKeptRewrites, renameWithLinks } from "./keptLinks";
import { titleLookup } from "./titleLookup";
import { afterNextFrame, paneDrawn } from "./paneDrawing";
import { notify } from "../bridge/notices";
import { paceRunner, type PaceRunner } from "../sync/paceRunner";
import type { LastEdit } from "../sync/reconcileListings";
import { storePreference } from "./preferences";
import type { ChannelRegistry, ScreenSync, SyncProgress } from "./syncParts";
import type { RegistryMapChange } from "../sync/screenSyncManager";

export interface ChannelActions {
  setVault(vault: OpenVault | null): void;
  setItemColor(id: string, colour: string | null): void;
  applyVaultColors(colours: Record<string, string>): void;
  setItemOrder(order: Record<string, string[]>): void;
  setTreeSort(sort: string): void;
  refreshTree(folders?: string[] | null, options?: { held?: boolean }): Promise<void>;
  loadChildren(folder: string): Promise<void>;
  refreshTitles(options?: { held?: boolean }): Promise<void>;
  /**
   * Whether a read of the titles was asked for the channel of `epoch` since it opened. (The index
   * rebuild that an opening starts holds the index until it ends, so such a read sees its outcome.)
   */
  titlesAskedFor(epoch: number): boolean;
  /**
   * Reads of the titles asked until `until` settles wait for it: the host answers one channel's
   * calls in turn, and megabytes of titles would hold up the calls of a note opening meanwhile.
   */
  holdTitlesUntil(until: Promise<unknown>): void;
  refreshTags(): Promise<void>;
  patchTitles(changes: { path: string; kind?: string }[]): Promise<void>;
  seedLocalVaultIfEmpty(): Promise<void>;
  openWelcomeIfPresent(): Promise<void>;
  openNoteByPath(path: string): Promise<void>;
  /**
   * Asks for the meta of the note at `path` ahead of its opening (its row or tab pressed): the
   * opening that follows within two seconds takes the answer, once.
   */
  askNoteAhead(path: string): void;
  /**
   * For a note opened by its title entry before the host confirmed it: answers whether the host
   * still has a note at `path` with id `id`. Null for any other opening (its id came from the host).
   */
  openingChecked(path: string, id: string): Promise<boolean> | null;
  createNoteAt(parent: string, name: string): Promise<string | null>;
  /**
   * Makes an untitled note in `parent` and opens it with its title waiting for the keyboard;
   * `made` is told its path first, and answering false opens it without (a note made since is to
   * take the keyboard). Once `wanted` answers false (the person went on to another note meanwhile)
   * the note is made but not opened. Answers the path, or null.
   */
  createNoteIn(parent: string, made?: (path: string) => boolean, wanted?: () => boolean): Promise<string | null>;
  setPendingTitleFocus(path: string | null): void;
  requestReveal(path: string, options?: { edit?: boolean }): void;
  setRevealedPath(path: string | null): void;
  requestSettings(tab: string): void;
  refreshBacklinks(options?: { held?: boolean }): Promise<void>;
  setNoteRemoved(flag: boolean): void;
  renameNoteFile(from: string, to: string): Promise<string | null>;
  renameNoteFileExact(from: string, to: string): Promise<{ at: string; why?: string }>;
  followNoteRename(from: string, to: string): void;
  closeNote(): void;
  closeTab(path: string): void;
  pruneTabs(paths: string[]): void;
  remapTabs(from: string, to: string): void;
  closeOtherTabs(path: string): void;
  closeTabsToRight(path: string): void;
  closeAllTabs(): void;
  setSyncStatus(status: string): void;
  setSyncPending(flag: boolean): void;
  markSynced(): void;
  setSyncProgress(progress: SyncProgress | null): void;
  patchDocSyncState(changes: Record<string, unknown>): void;
  /** Brings `docIdByPath` to the registry's map: anew, or only the paths that changed. */
  patchDocIds(change: RegistryMapChange): void;
  setNoteLastEdited(edited: Record<string, LastEdit>, added: Record<string, number>): void;
}

/** What the channel actions are given by the store. */
export interface ChannelContext {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppState & ChannelActions;
  screenSync: ScreenSync;
  /** Resolves once sync of the channel on screen is ready (or never, while it is off). */
  whenSyncReady(): Promise<void>;
  /** The time the sync waits for before a note opens anyway, and the file types' wait. */
  waits?: { syncMs: number; fileTypesMs: number; fileTypesStepMs: number };
  pacer?: PaceRunner;
  /** Writes the starter notes into an empty channel and answers the note to land on. */
  seedStarterNotes?: (epoch: number | null) => Promise<string | null>;
}

const BUSY_PHASES = new Set(["registering", "uploading", "downloading"]);
const PICTURE_OR_PDF = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico|pdf)$/i;
const MARKDOWN = /\.md$/i;
const HTML = /\.html?$/i;

const isAtOrBelow = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);
const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const stemOf = (name: string) => name.replace(/\.[^.]+$/, "");
const parentOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));
const quoted = (text: string) => `"${text}"`;
const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
/** How long a patch of the titles waits at most for a note opening meanwhile. */
const OPENING_WAIT_MS = 1_000;
/** How long after a failed read of a changed note's title it is read once more. */
const TITLE_RETRY_MS = 1_000;
/** How long a note's meta asked ahead of its opening stays fit for that opening. */
const META_AHEAD_MS = 2_000;

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

const childrenOf = async (folder: string, epoch: number | null, types: FileTypeList | null = null) =>
  (await listChildren(folder, epoch, types)) as unknown as TreeNode[];

function treeRoot(vault: OpenVault, children: TreeNode[], held: string[] = []): TreeRoot {
  return { id: "", name: vault.name || "channel", path: "", isDir: true, children, childrenLoaded: true, held };
}

/** The same channel at the same opening: key and epoch. */
const sameChannel = (a: OpenVault | null, b: OpenVault | null) =>
  a !== null && b !== null && a.key === b.key && a.epoch === b.epoch;

/** True for a tree node the host marks as held back (not valid text, or too large). */
function heldInTree(tree: TreeRoot | null, path: string): boolean {
  if (tree === null) return false;
  if (tree.held.includes(path)) return true;
  const node = findFolder(tree.children, path) as (TreeNode & { textState?: string }) | undefined;
  return node?.textState === "unknown" || node?.textState === "too-large";
}

/** Builds the channel actions over the store's `set` and `get`. */
export function channelActions(ctx: ChannelContext): ChannelActions {
  const { set, get, screenSync } = ctx;
  const waits = ctx.waits ?? { syncMs: 3000, fileTypesMs: 3000, fileTypesStepMs: 25 };
  const pacer = ctx.pacer ?? paceRunner();
  const typesNeverLoaded = new Set<string>();
  const registerNoticeShown = new Set<string>();
  // Notes this page just made, until their opening: no file renamed on disk by another program.
  const madeHere = new Set<string>();
  // Notes made here, not yet registered, whose title is taking their name: path → local index id.
  const namingNew = new Map<string, string | null>();
  let tokens = 0;

  /** Registers the note made here at `path`, the name its title gave it; a failure is retried by the sync's passes. */
  const registerNamed = async (registry: ChannelRegistry, path: string, localId: string | null) => {
    try {
      await registry.registerNote(path, stemOf(baseName(path)), localId, { madeHere: true });
    } catch (error) {
      console.warn("[sync] registerNote failed", error);
    }
  };

  // Screen pacing: on while a large run reports; its held work is reset with the channel.
  const pacing = {
    on: false,
    generation: 0,
    folders: new Set<string>() as Set<string> | "all",
    titles: new Map<string, string>() as Map<string, string> | "all",
    docState: {} as Record<string, unknown>,
    // The registry's map changes held: every entry anew when told so, then the paths changed since.
    docIds: { all: null as (readonly [string, string])[] | null, paths: new Map<string, string | null>() },
    heldAsked: false,
    seq: new Map<string, number>(),
  };
  function resetPacing(): void {
    pacing.on = false;
    pacing.generation += 1;
    pacing.folders = new Set();
    pacing.titles = new Map();
    pacing.docState = {};
    pacing.docIds = { all: null, paths: new Map() };
    pacing.heldAsked = false;
    // The page has one pace runner: only the screen's own held updates are dropped.
    pacer.drop((key) => key.startsWith("screen."));
  }
  /** Hands an update to the pacer under `key`; only the latest applies, and only for this channel. */
  function paced(key: string, apply: () => void): void {
    const seq = (pacing.seq.get(key) ?? 0) + 1;
    pacing.seq.set(key, seq);
    const vault = get().vault;
    const generation = pacing.generation;
    pacer.run(
      key,
      () => {
        if (pacing.seq.get(key) !== seq || generation !== pacing.generation || !sameChannel(get().vault, vault)) return;
        apply();
      },
      true,
    );
  }

  /** The channel an action works for; `still()` tells whether it is still the one on screen. */
  function scope() {
    const vault = get().vault;
    return {
      vault,
      epoch: vault?.epoch ?? null,
      still: () => vault !== null && sameChannel(get().vault, vault),
    };
  }

  /** The host lists by the file types: a changed list, once it is there, asks for the tree again. */
  function relistAfterTypes(): void {
    get()
      .refreshTree()
      .catch((error) => console.warn("[tree] reload after the file types changed failed", error));
  }

  // The top of the tree of the channel coming on screen, asked for before the page draws its layout
  // (which takes a while). The channel's first read of the whole tree takes it, unless a change was
  // reported meanwhile (any other read of the tree drops it) or the file types changed since.
  // A listing that failed is asked for again by the read.
  let topAhead: { vault: OpenVault; types: FileTypeList | null; listing: Promise<Listing | null> } | null = null;
  function readTopAhead(vault: OpenVault): void {
    const types = fileTypesOnTheirWay(vault.key);
    topAhead = { vault, types, listing: listingOf("", vault.epoch, types).catch(() => null) };
  }
  async function takeTopAhead(vault: OpenVault): Promise<Listing | null> {
    const ahead = topAhead;
    topAhead = null;
    if (ahead === null || !sameChannel(ahead.vault, vault)) return null;
    return ahead.types === fileTypesSentLast(vault.key) ? ahead.listing : null;
  }

  // The host answers listings out of order: each is put into the tree by the turn it was asked at.
  const listings = treeListings();
  interface Listing {
    folder: string;
    kids: TreeNode[];
    turn: number;
  }
  async function listingOf(folder: string, epoch: number | null, types: FileTypeList | null = null): Promise<Listing> {
    const turn = listings.ask();
    return { folder, kids: await childrenOf(folder, epoch, types), turn };
  }
  /** The tree on screen with the listings in place, or null when they change nothing. */
  function withListings(answers: Listing[]): TreeNode[] | null {
    const now = get().tree;
    if (now === null) return null;
    let children = now.children;
    for (const { folder, kids, turn } of answers) children = listings.put(children, folder, kids, turn);
    return children === now.children ? null : children;
  }

  async function readFolders(folders: string[] | null): Promise<void> {
    const s = scope();
    if (s.vault === null) return;
    if (folders !== null) topAhead = null;
    // The host lists by the channel's file types: a list still on its way goes along with the
    // listing (the host lists by it at once), else the list sent last has been answered.
    const types = fileTypesOnTheirWay(s.vault.key);
    if (types === null) await fileTypesSent(s.vault.key);
    if (!s.still()) return;
    try {
      if (folders === null) {
        // The whole tree: the top, then every folder loaded, shallowest first. The answers are put
        // into the tree as it is once all are in (a folder opened meanwhile keeps what it loaded).
        const top = (await takeTopAhead(s.vault)) ?? (await listingOf("", s.epoch, types));
        if (!s.still()) return;
        const answers = [top];
        const was = get().tree?.children ?? [];
        const listed = listings.put(was, "", top.kids, top.turn);
        for (const folder of loadedFolders(was)) {
          if (findFolder(listed, folder) === undefined) continue;
          answers.push(await listingOf(folder, s.epoch, types));
          if (!s.still()) return;
        }
        const now = get().tree;
        if (now === null) {
          const first = answers.reduce((tree, a) => listings.put(tree, a.folder, a.kids, a.turn), [] as TreeNode[]);
          set({ tree: treeRoot(s.vault, first) });
          return;
        }
        const children = withListings(answers);
        // A tree that lists as it stood stays the store's very tree.
        const name = s.vault.name || "channel";
        if (children === null && now.name === name) return;
        set({ tree: treeRoot(s.vault, children ?? now.children, now.held) });
        return;
      }
      // Given folders: those loaded (the top always), each put in place as it is answered.
      const start = get().tree;
      if (start === null) return;
      const wanted = [...new Set(folders)]
        .filter((folder) => {
          if (folder === "") return true;
          const node = findFolder(start.children, folder);
          return node !== undefined && node.isDir && node.childrenLoaded === true;
        })
        .sort((a, b) => a.split("/").length - b.split("/").length);
      for (const folder of wanted) {
        const answer = await listingOf(folder, s.epoch, types);
        if (!s.still()) return;
        // A folder that lists as it stood (a note saved in place) leaves the store as it is.
        const children = withListings([answer]);
        if (children !== null) set({ tree: { ...get().tree!, children } });
      }
    } catch (error) {
      if (isVaultMismatch(error) || !s.still()) return;
      throw error;
    }
  }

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
    const titles = fresh.sort((a, b) => (a.title < b.title ? -1 : a.title > b.title ? 1 : a.path < b.path ? -1 : 1));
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
      await Promise.race([openingSettled, sleep(OPENING_WAIT_MS)]);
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
  async function afterOpened(s: ReturnType<typeof scope>, path: string): Promise<void> {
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

  /** Keeps the tabs (and the open note) following a rename of `from` to `to`, dropping duplicates. */
  function remap(from: string, to: string): void {
    const moved = (path: string) => movedPath(path, from, to);
    set((state) => {
      const tabs: string[] = [];
      for (const tab of state.openTabs.map(moved)) if (!tabs.includes(tab)) tabs.push(tab);
      const note = state.openNote;
      const openNote = note && isAtOrBelow(note.path, from) ? { ...note, path: moved(note.path) } : note;
      return { openTabs: tabs, openNote };
    });
    tellPathsMoved(from, to);
  }

  /** The channel on screen reached `synced`: its last sync time here, under its server and id. */
  function recordSynced(): void {
    const state = get();
    const now = Date.now();
    const listed = listedOnScreen(state);
    if (listed !== null) recordSyncedAt(state.serverUrl, listed.id, now);
    set({ lastSyncedAt: now });
  }

  // Colour choices on their way to the server, by channel folder and item path: until the server
  // answers, a team update that does not have them yet leaves them on screen. Colours of items the
  // server did not know yet (not registered) wait, shown here, and go again with each team update.
  const sendingColours = new Map<string, Map<string, { colour: string | null }>>();
  const waitingColours = new Map<string, Map<string, string>>();
  const inFolder = <T>(all: Map<string, Map<string, T>>, folder: string) => {
    const map = all.get(folder) ?? new Map<string, T>();
    all.set(folder, map);
    return map;
  };
  function sendingIn(folder: string): Map<string, string | null> {
    return new Map([...(sendingColours.get(folder) ?? [])].map(([path, sent]) => [path, sent.colour]));
  }
  /** Sends colour choices to the team; one notice when the server refuses any of them. */
  async function sendColours(folder: string, choices: Record<string, string | null>): Promise<void> {
    const send = screenSync.setItemColor;
    if (send === undefined) return;
    const inFlight = inFolder(sendingColours, folder);
    const waiting = inFolder(waitingColours, folder);
    const sent = Object.entries(choices).map(([path, colour]) => {
      const mark = { colour };
      inFlight.set(path, mark);
      return (async () => {
        try {
          const known = await send.call(screenSync, path, colour);
          if (inFlight.get(path) !== mark) return;
          if (!known && colour !== null) waiting.set(path, colour);
          else waiting.delete(path);
        } catch (error) {
          if (inFlight.get(path) === mark) waiting.delete(path);
          throw error;
        } finally {
          if (inFlight.get(path) === mark) inFlight.delete(path);
        }
      })();
    });
    const refused = (await Promise.allSettled(sent)).filter((r) => r.status === "rejected");
    if (refused.length === 0) return;
    console.warn("[sync] item colour not saved for the team", (refused[0] as PromiseRejectedResult).reason);
    if (get().vault?.path === folder) notify("Couldn't save that color for the team", "error");
  }

  const actions: ChannelActions = {
    setVault(vault) {
      const before = get().vault;
      // The host's `vault-opened` repeats the answer an open already put on screen.
      if (before !== null && vault !== null && sameChannel(before, vault)) return;
      const otherFolder = before?.path !== vault?.path;
      setCurrentVaultKey(vault?.key ?? null);
      sendFileTypesOnOpen(vault, relistAfterTypes);
      if (vault !== null) readTopAhead(vault);
      resetPacing();
      const changes: Partial<AppState> = { vault };
      if (otherFolder || vault === null) {
        Object.assign(changes, channelReset(), {
          tree: null,
          titles: [],
          tags: [],
          backlinks: [],
          openNote: null,
          noteRemoved: false,
          noteRemovedSynced: false,
          noteRemovedByTeammate: null,
        });
      }
      if (vault !== null) {
        changes.itemColors = readItemColours(vault.path);
        changes.itemOrder = readItemOrder(vault.path);
      } else {
        changes.itemColors = {};
        changes.itemOrder = {};
      }
      set(changes);
      if (vault !== null && otherFolder) {
        void finishKeptRewrites(vault.path, vault.epoch);
        // Whether the folder is synced: its identity record names a workspace. An opening that
        // knows already (a channel's folder, whose record may still be on its way) has said so.
        peekVaultStamp(vault.path)
          .then((stamp) => {
            if (get().vault !== vault || get().openFolderIsSynced !== null) return;
            const record = (stamp ?? {}) as { organizationId?: unknown };
            set({ openFolderIsSynced: typeof record.organizationId === "string" && record.organizationId !== "" });
          })
          .catch(() => {});
      }
    },

    setItemColor(id, colour) {
      const vault = get().vault;
      if (vault === null) return;
      const next = { ...get().itemColors };
      if (colour === null) delete next[id];
      else next[id] = colour;
      writeItemColours(vault.path, next);
      set({ itemColors: next });
      void sendColours(vault.path, { [id]: colour });
    },

    applyVaultColors(team) {
      const vault = get().vault;
      if (vault === null) return;
      const adopted = coloursAdopted(vault.path);
      const waiting = inFolder(waitingColours, vault.path);
      for (const path of waiting.keys()) if (Object.hasOwn(team, path)) waiting.delete(path);
      const { colours, toSend } = mergeTeamColours(team, {
        local: get().itemColors,
        adopted,
        sending: sendingIn(vault.path),
        waiting,
      });
      writeItemColours(vault.path, colours);
      if (!adopted) markColoursAdopted(vault.path);
      set({ itemColors: colours });
      if (Object.keys(toSend).length > 0) void sendColours(vault.path, toSend);
    },

    setItemOrder(order) {
      const vault = get().vault;
      if (vault === null) return;
      writeItemOrder(vault.path, order);
      set({ itemOrder: order });
    },

    setTreeSort(sort) {
      storePreference("context.treeSort", sort);
      set({ treeSort: sort });
    },

    async refreshTree(folders, options = {}) {
      const mayHold = (folders !== undefined && folders !== null) || options.held === true;
      // A read for reported changes: what was read ahead may miss them.
      if (mayHold) topAhead = null;
      if (pacing.on && mayHold) {
        pacing.heldAsked = true;
        if (folders === undefined || folders === null) pacing.folders = "all";
        else if (pacing.folders !== "all") for (const folder of folders) pacing.folders.add(folder);
        paced("screen.tree", () => {
          const held = pacing.folders;
          pacing.folders = new Set();
          void readFolders(held === "all" ? null : [...held]).catch((e) => console.warn("[tree] reload failed", e));
        });
        return;
      }
      await readFolders(folders ?? null);
    },

    async loadChildren(folder) {
      const s = scope();
      if (s.vault === null || get().tree === null) return;
      try {
        const answer = await listingOf(folder, s.epoch);
        if (!s.still()) return;
        const children = withListings([answer]);
        if (children !== null) set({ tree: { ...get().tree!, children } });
      } catch (error) {
        if (!isVaultMismatch(error) && s.still()) throw error;
      }
    },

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
        // there and then its rename while its first keys stream in.
        const naming = ownNew && markdown && get().pendingTitleFocus?.path === path;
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

    openingChecked(path, id) {
      const now = opening;
      return now !== null && now.path === path && now.id === id && now.epoch === scope().epoch ? now.checked : null;
    },

    async createNoteAt(parent, name) {
      const s = scope();
      if (s.vault === null) return null;
      const state = get();
      if (parent === "" && state.rootFrozen) {
        notify("This channel's top level is locked. Create this inside a folder instead.", "error");
        return null;
      }
      if (listedOnScreen(state)?.access === "view" && state.openFolderIsSynced) {
        notify("You can view this channel but not add notes to it.", "error");
        return null;
      }
      const fileName = /\.md$/i.test(name) ? name : `${name}.md`;
      const problem = nameProblem(fileName);
      if (problem !== undefined) {
        notify(problem, "error");
        return null;
      }
      const segments = parent === "" ? [] : parent.split("/");
      for (let i = 0; i < segments.length; i++) {
        const reason = nameProblem(segments[i]);
        if (reason !== undefined) {
          notify(`Rename the folder ${quoted(segments.slice(0, i + 1).join("/"))} first. ${reason}`, "error");
          return null;
        }
      }
      const path = await createNote(parent, fileName, s.epoch);
      if (!s.still()) return null;
      madeHere.add(path);
      if (screenSync.isEnabled()) screenSync.registry()?.noteMadeHere?.(path);
      await get().refreshTree([parent]);
      await get().refreshTitles();
      await get().openNoteByPath(path);
      return path;
    },

    async createNoteIn(parent, made, wanted) {
      const s = scope();
      if (s.vault === null) return null;
      for (let n = 0; n < 50; n++) {
        const name = n === 0 ? "Untitled.md" : `Untitled ${n}.md`;
        let path: string;
        try {
          path = await createNote(parent, name, s.epoch);
        } catch (error) {
          if (isVaultMismatch(error) || !s.still()) return null;
          if (messageOf(error) === "a note with that name already exists") continue;
          // Not a name taken (the folder read-only, the disk full): the next name would fail alike.
          const at = parent === "" ? name : `${parent}/${name}`;
          notify(`Couldn't create the note ${at}: ${messageOf(error)}`, "error");
          return null;
        }
        if (!s.still()) return null;
        madeHere.add(path);
        if (screenSync.isEnabled()) screenSync.registry()?.noteMadeHere?.(path);
        // Asked before the note opens, so that its editor leaves the keyboard to the title.
        if (made?.(path) !== false) get().setPendingTitleFocus(path);
        await get().refreshTree([parent]);
        await get().refreshTitles();
        // The note the person went on to meanwhile keeps the pane.
        if (wanted?.() !== false) await get().openNoteByPath(path);
        return path;
      }
      return null;
    },

    setPendingTitleFocus(path) {
      set({ pendingTitleFocus: path === null ? null : { path, token: ++tokens } });
    },
    requestReveal(path, options = {}) {
      set({ revealRequest: { path, edit: options.edit === true, token: ++tokens } });
    },
    setRevealedPath(path) {
      set({ revealedPath: path });
    },
    requestSettings(tab) {
      set({ settingsRequest: { tab, token: ++tokens } });
    },

    async refreshBacklinks(options = {}) {
      if (pacing.on && options.held) {
        pacing.heldAsked = true;
        paced("screen.backlinks", () => void readBacklinks());
        return;
      }
      await readBacklinks();
    },

    setNoteRemoved(flag) {
      const { openNote, docIdByPath } = get();
      set({ noteRemoved: flag, noteRemovedSynced: flag && openNote !== null && docIdByPath.has(openNote.path) });
    },

    async renameNoteFile(from, to) {
      const s = scope();
      if (s.vault === null) return null;
      let target: string | null = null;
      const dot = to.lastIndexOf(".");
      const stem = dot > to.lastIndexOf("/") ? to.slice(0, dot) : to;
      const extension = dot > to.lastIndexOf("/") ? to.slice(dot) : "";
      for (let n = 0; n <= 20 && target === null; n++) {
        const candidate = n === 0 ? to : `${stem} ${n}${extension}`;
        if (candidate === from || !(await noteExists(candidate, s.epoch))) target = candidate;
        if (!s.still()) return null;
      }
      if (target === null || target === from) return null;
      const answer = await get().renameNoteFileExact(from, target);
      return answer.at === from ? null : answer.at;
    },

    async renameNoteFileExact(from, to) {
      const s = scope();
      if (s.vault === null) return { at: from, why: "Not renamed." };
      // A sync still starting may be registering the note at the name it leaves: the move goes
      // through its registry, which sends it once the note is registered.
      const live = screenSync.isEnabled() || screenSync.isLive?.() === true;
      const registry = live ? screenSync.registry() : null;
      let why: string | undefined;
      // The order, the tabs and the open note follow the file as soon as it has moved: the rewrite
      // of the links after it may take a while, and a note opened meanwhile leaves the renamed
      // note's tab at a path with no file, which the tabs' follower of files gone from disk drops.
      let followed = false;
      const follow = () => {
        if (followed || !s.still()) return;
        followed = true;
        get().setItemOrder(renameInOrder(get().itemOrder, from, to));
        get().followNoteRename(from, to);
      };
      const named = namingNew.has(from);
      const localId = namingNew.get(from) ?? null;
      namingNew.delete(from);
      // The name it goes to is held as well until the note is registered there.
      if (named) registry?.holdWhileNamed?.(to);
      if (named) registry?.namedNow?.(from);
      if (registry !== null) {
        const moved = await registry.moveNote(from, to);
        if (!s.still()) return { at: from, why: "Not renamed." };
        if (!moved.moved) {
          await get().refreshTree();
          return { at: from, why: moved.why ?? "Not renamed." };
        }
        why = moved.why;
        // Named now: registered at its name before the note opens there, so that it opens synced.
        if (named) await registerNamed(registry, to, localId).finally(() => registry.namedNow?.(to));
        if (!s.still()) return { at: from, why: "Not renamed." };
      } else {
        const disk = async () => {
          await renamePath(from, to, s.epoch);
          follow();
          return true;
        };
        await (get().openFolderIsSynced === false ? renameWithLinks(from, to, s.epoch, disk, s.vault.path) : disk());
        if (!s.still()) return { at: from, why: "Not renamed." };
      }
      follow();
      await get().refreshTree([parentOf(from), parentOf(to)]);
      await get().refreshTitles();
      return { at: to, why };
    },

    followNoteRename(from, to) {
      const open = get().openNote?.path;
      remap(from, to);
      // The open note was not deleted: it moved.
      if (open !== undefined && isAtOrBelow(open, from) && get().noteRemoved)
        set({ noteRemoved: false, noteRemovedSynced: false });
    },
    remapTabs(from, to) {
      remap(from, to);
    },

    closeNote() {
      screenSync.setViewing(null);
      set({ openNote: null, backlinks: [], noteRemoved: false, noteRemovedSynced: false, noteRemovedByTeammate: null });
    },

    closeTab(path) {
      const { openTabs, openNote } = get();
      const index = openTabs.indexOf(path);
      if (index < 0) return;
      const tabs = openTabs.filter((t) => t !== path);
      set({ openTabs: tabs });
      if (openNote?.path !== path) return;
      const next = tabs[Math.min(index, tabs.length - 1)];
      if (next === undefined) get().closeNote();
      else void get().openNoteByPath(next);
    },

    pruneTabs(paths) {
      set((state) => ({ openTabs: state.openTabs.filter((t) => !paths.some((p) => isAtOrBelow(t, p))) }));
    },

    closeOtherTabs(path) {
      set({ openTabs: get().openTabs.includes(path) ? [path] : [] });
      if (get().openNote?.path !== path) void get().openNoteByPath(path);
    },

    closeTabsToRight(path) {
      const { openTabs, openNote } = get();
      const index = openTabs.indexOf(path);
      if (index < 0) return;
      const tabs = openTabs.slice(0, index + 1);
      set({ openTabs: tabs });
      if (openNote !== null && !tabs.includes(openNote.path)) void get().openNoteByPath(path);
    },

    closeAllTabs() {
      set({ openTabs: [] });
      get().closeNote();
    },

    setSyncStatus(status) {
      const old = get().syncStatus;
      if (old !== status) console.info(`[sync] badge status ${old} → ${status}`);
      if (status === "synced") recordSynced();
      set(status === "synced" ? { syncStatus: status } : { syncStatus: status, syncPending: false });
    },

    setSyncPending(flag) {
      set({ syncPending: flag });
    },

    markSynced() {
      recordSynced();
    },

    setSyncProgress(progress) {
      const old = get().syncProgress;
      const busy = progress !== null && BUSY_PHASES.has(progress.phase) && (progress.total ?? 0) > 50;
      const samePhase = old !== null && progress !== null && old.phase === progress.phase;
      if (pacing.on && busy && samePhase) {
        paced("screen.progress", () => set({ syncProgress: progress }));
        return;
      }
      const wasOn = pacing.on;
      if (busy && !wasOn) {
        pacing.on = true;
        pacing.generation += 1;
      }
      pacer.drop((key) => key === "screen.progress");
      if (old?.phase !== progress?.phase) {
        const json = JSON.stringify(progress).slice(0, 160);
        console.info(`[sync] badge progress ${old?.phase ?? "none"} → ${progress?.phase ?? "none"} ${json}`);
      }
      if (progress?.phase === "error" && old?.phase !== "error") set((s) => ({ failedRunToken: s.failedRunToken + 1 }));
      set({ syncProgress: progress });
      if (wasOn && !busy) {
        const reload = pacing.heldAsked;
        pacing.on = false;
        pacing.folders = new Set();
        pacing.titles = new Map();
        pacing.heldAsked = false;
        pacer.drop((key) => key === "screen.tree" || key === "screen.titles");
        void pacer.flush();
        if (reload) {
          void get()
            .refreshTree()
            .then(() => get().refreshTitles())
            .catch((e) => console.warn("[tree] reload after the run failed", e));
        }
      }
    },

    patchDocSyncState(changes) {
      // The states are changed in place: a copy of every note's state per change was too slow. A
      // state told again as it was (a run's end tells every note synced) changes nothing.
      const apply = (patchSet: Record<string, unknown>) =>
        set((state) => {
          const now = state.docSyncState;
          const keys = Object.keys(patchSet).filter((id) =>
            patchSet[id] === null ? now.has(id) : now.get(id) !== patchSet[id] || !now.has(id),
          );
          if (keys.length === 0) return state;
          const after = MapFace.over(now).changed(keys.map((id) => [id, patchSet[id]]));
          return { docSyncState: after, docSyncPatch: { before: now, after, keys } };
        });
      if (pacing.on) {
        Object.assign(pacing.docState, changes);
        paced("screen.docState", () => {
          const held = pacing.docState;
          pacing.docState = {};
          apply(held);
        });
        return;
      }
      for (const docId of Object.keys(changes)) delete pacing.docState[docId];
      apply(changes);
    },

    patchDocIds(change) {
      const apply = (all: readonly (readonly [string, string])[] | null, paths: ReadonlyMap<string, string | null>) =>
        set((state) => {
          if (all !== null) return { docIdByPath: MapFace.of(all).changed(paths), docIdPatch: null };
          const keys = [...paths.keys()];
          const after = MapFace.over(state.docIdByPath).changed(paths);
          return { docIdByPath: after, docIdPatch: { before: state.docIdByPath, after, keys } };
        });
      const held = pacing.docIds;
      if (change.all) {
        held.all = change.entries;
        held.paths.clear();
      } else for (const [path, id] of change.entries) held.paths.set(path, id);
      const run = () => {
        const { all, paths } = pacing.docIds;
        pacing.docIds = { all: null, paths: new Map() };
        if (all !== null || paths.size > 0) apply(all, paths);
      };
      if (pacing.on) paced("screen.docIdByPath", run);
      else run();
    },

    setNoteLastEdited(edited, added) {
      const apply = () => set({ noteLastEdited: edited, noteAddedAt: added });
      if (pacing.on) paced("screen.noteLastEdited", apply);
      else apply();
    },
  };
  return actions;
}
