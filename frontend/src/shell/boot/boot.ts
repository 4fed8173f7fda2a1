/**
 * The page's boot: reopen the last channel when it is bound to a workspace, put it on screen with
 * its tree, then start sign-in (as soon as the tree is in, when a note kept on screen reopens: a
 * synced channel's note waits for its sync). A channel kept on this computer in a local workspace
 * counts as bound. Any failure leaves the page without a channel.
 */
import { clearLastVault, openVault } from "../../native/commands";
import { prepareNameOrder } from "../../rules/treeSort";
import { isVaultMismatch } from "../../native/guard";
import { serverAddress } from "../../server/serverClient";
import type { AppStoreApi } from "../../store/appStore";
import type { OpenVault } from "../../store/appStateTypes";
import { folderOwners, isBoundFolder } from "../../store/boundFolders";
import { keptHere } from "../../store/keptHere";
import { notify } from "../../bridge/notices";
import { reportSession, sessionNoteOf } from "../../store/sessionNotes";
import { paneDrawn } from "../../store/paneDrawing";
import { bootMark } from "../../sync/bootMarks";
import { fetchEditorAhead, fetchTreeAhead } from "../lazyViews";
import { keepNoteOnScreen, noteKeptOnScreen, reopenNoteOnScreen } from "./reloadPlace";
import { keepOpenTabs } from "../tabs/keptTabs";
import { pathOf, startFolderRead, startRead } from "./startReads";

/** How long the titles wait at most for the note kept on screen to open again. */
const NOTE_BEFORE_TITLES_MS = 3000;

const REFUSED_SETTINGS_FOLDER = "keeps its own settings, so it can't be a channel's folder";

export interface BootOptions {
  /** Waits between attempts of `open_vault`. */
  retryMs?: number;
  /** Resolves on the next animation frame. */
  nextFrame?: () => Promise<void>;
  /** The background fleet's release: after the first paint, or after `releaseLateMs`. */
  releaseLateMs?: number;
  releaseAfterPaintMs?: number;
  /**
   * What must be read before the last channel opens (the notes after an update read the recent
   * channels as the profile held them): the boot's own reads go along with it.
   */
  beforeOpen?: Promise<unknown>;
}

function refusalText(error: string): string {
  if (error.includes("holds the folder where")) {
    return "This folder can't be a channel because it holds Tavlen's own settings. Open a folder inside it instead.";
  }
  if (error.includes("is inside the folder where")) {
    return "This folder can't be a channel because it is inside the folder that holds Tavlen's own settings. Open another folder instead.";
  }
  return "This folder can't be a channel because it holds Tavlen's own settings. Open another folder instead.";
}

const textOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

/**
 * Whether the folder is a channel bound to a workspace (or kept here in a local workspace); null
 * when that could not be told, its identity record or the host's answer failing.
 */
async function boundToWorkspace(store: AppStoreApi, path: string): Promise<boolean | null> {
  if (isBoundFolder(store.getState().serverUrl, path)) return true;
  // The host's own answer, asked beside the read of the record (both asked at the start, as soon as
  // the last channel's folder was known).
  const kept = keptHere(path, null, startFolderRead("channelKeptHere", path));
  const stamp = await startFolderRead("peekVaultStamp", path).then(
    (record) => (record ?? {}) as Record<string, unknown>,
    () => null,
  );
  if (typeof stamp?.organizationId === "string" && stamp.organizationId !== "") return true;
  const answer = await kept;
  if (answer === true) return true;
  return stamp === null || answer === null ? null : false;
}

async function openWithRetries(path: string, retryMs: number): Promise<OpenVault | null> {
  for (let attempt = 0; ; attempt++) {
    try {
      return (await openVault(path)) as OpenVault;
    } catch (error) {
      if (isVaultMismatch(error)) throw error;
      const text = textOf(error);
      if (text.includes(REFUSED_SETTINGS_FOLDER)) {
        notify(refusalText(text), "error");
        await clearLastVault().catch((e) => console.warn("could not forget the refused folder", e));
        return null;
      }
      if (attempt >= 3) throw error;
      await new Promise((done) => setTimeout(done, retryMs));
    }
  }
}

/**
 * Steps 2 to 4: answers true when a channel was put on screen. `treeShown` is called once its tree
 * is in the store, before its titles are read; the channel opens once `beforeOpen` is settled.
 */
export async function reopenLastChannel(
  store: AppStoreApi,
  retryMs = 400,
  treeShown?: () => void,
  beforeOpen: Promise<unknown> = Promise.resolve(),
): Promise<boolean> {
  try {
    // Settled before the channel is left off too: what waits on it must not outlive the boot.
    const ready = beforeOpen.catch(() => {});
    const path = pathOf(await startRead("getLastVault"));
    if (path === null) {
      await ready;
      return false;
    }
    fetchTreeAhead();
    // The tree's name order is made while the host opens the channel, not at its first sort.
    if (typeof globalThis.requestIdleCallback === "function") globalThis.requestIdleCallback(prepareNameOrder);
    else setTimeout(prepareNameOrder, 0);
    // Before sign-in: the stored server address, nobody signed in, every stored account unreachable.
    // The note goes beside the folder's check; the opening waits for both.
    const { accounts } = store.parts;
    const noted = startRead("getServerUrl")
      .catch(() => null)
      .then((stored) => {
        const server = stored === null ? accounts.getServerUrl() : serverAddress(stored);
        const held = accounts
          .storedAccounts()
          .filter((a) => a.server === server)
          .map((a) => ({ userId: a.userId, unreachable: true }));
        return reportSession(sessionNoteOf(server, false, held, folderOwners(server)), null);
      });
    // A failed note fails the opening below, where it is awaited; left off, it is let go.
    noted.catch(() => {});
    let bound = await boundToWorkspace(store, path);
    for (let attempt = 1; bound === null && attempt <= 3; attempt++) {
      await new Promise((done) => setTimeout(done, retryMs));
      bound = await boundToWorkspace(store, path);
    }
    // A folder that could not be told is left off this time and stays the one to reopen next time.
    if (bound === null) {
      console.warn("auto-reopen failed: could not tell whether the last folder is a workspace's channel");
      await ready;
      return false;
    }
    if (!bound) {
      await Promise.all([clearLastVault(), ready]);
      return false;
    }
    await Promise.all([noted, ready]);
    const vault = await openWithRetries(path, retryMs);
    if (vault === null) return false;
    const state = store.getState();
    state.setVault(vault);
    // Whether the channel syncs, from the identity record read as it came on screen, beside the tree.
    const synced = state.openedStamp(vault).then((stamp) => {
      const organizationId = ((stamp ?? {}) as Record<string, unknown>).organizationId;
      if (store.getState().vault === vault) {
        store.setState({ openFolderIsSynced: typeof organizationId === "string" && organizationId !== "" });
      }
    });
    await Promise.all([synced, store.getState().refreshTree()]);
    bootMark("tree-ready");
    treeShown?.();
    // The channel's first index-ready may have come first and read the titles already, from the
    // index as its opening left it: a second read of megabytes would tell nothing new.
    if (!store.getState().titlesAskedFor(vault.epoch)) await store.getState().refreshTitles();
    return true;
  } catch (error) {
    console.warn("auto-reopen failed", error);
    return false;
  }
}

/**
 * Settles once the note now opening in the pane has its text on screen (or its opening ended, or
 * `atMostMs` passed); at once with no note open. The pane begins the opening a frame after the store.
 */
async function openNoteDrawn(store: AppStoreApi, frame: () => Promise<void>, atMostMs: number): Promise<void> {
  const path = store.getState().openNote?.path;
  if (path === undefined) return;
  await frame();
  await paneDrawn(path, atMostMs);
}

/** The whole boot sequence; `ended` is called once booting is over (the shell leaves "Loading…"). */
export async function bootSequence(store: AppStoreApi, ended: () => void, options: BootOptions = {}) {
  const { fleet } = store.parts;
  let released = false;
  const release = (reason: string) => {
    if (released) return;
    released = true;
    console.info(`[sync] background bulk runs may start (${reason})`);
    fleet.release(reason);
  };
  fleet.hold();
  const late = setTimeout(() => release("the window did not paint"), options.releaseLateMs ?? 30000);
  // Before the channel comes back, so that its kept tabs come back with it.
  keepOpenTabs(store);
  const frame = options.nextFrame ?? (() => new Promise<void>((done) => requestAnimationFrame(() => done())));
  // The note kept on screen comes back as soon as its channel's tree is shown, its editor's chunk
  // fetched while the channel opens; the titles are read once its text shows (or after a few
  // seconds): read beside its opening, the channel's titles held up the host's answer of its text.
  let reopened = () => {};
  const noteKept = noteKeptOnScreen();
  if (noteKept) {
    fetchEditorAhead();
    const shown = new Promise<void>((done) => (reopened = done));
    setTimeout(() => reopened(), NOTE_BEFORE_TITLES_MS);
    store.getState().holdTitlesUntil(shown);
  }
  let signingIn: Promise<void> | null = null;
  const signIn = () =>
    (signingIn ??= store
      .getState()
      .initAuth()
      .catch((error) => console.warn("auth init failed", error)));
  let keeping = false;
  const keepNote = () => {
    if (keeping) return;
    keeping = true;
    // A channel back on screen is where notes are opened: the editor's chunk comes once its tree
    // has painted, while its titles are read, where it came at the first click and held it up.
    if (!noteKept) void frame().then(fetchEditorAhead);
    // The kept place is read before the store changes, which would clear it with no note open.
    void reopenNoteOnScreen(store)
      .then(() => openNoteDrawn(store, frame, NOTE_BEFORE_TITLES_MS))
      .finally(() => reopened());
    keepNoteOnScreen(store);
    // A synced channel's note waits for its sync, which waits for the sign-in: begun only after
    // the titles, which wait for that note, it came seconds late.
    if (noteKept) void signIn();
  };
  await reopenLastChannel(store, options.retryMs ?? 400, keepNote, options.beforeOpen);
  if (!keeping) {
    keeping = true;
    reopened();
    keepNoteOnScreen(store);
  }
  ended();
  void frame().then(() => {
    bootMark("tree-painted");
    setTimeout(() => {
      clearTimeout(late);
      release("after the first paint");
    }, options.releaseAfterPaintMs ?? 5000);
  });
  await signIn();
  // The sign-in state is known and the channel the start kept or closed is settled.
  bootMark("boot-ended");
}
